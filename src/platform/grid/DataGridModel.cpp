/*
 * Presents a source item model as a table whose columns come from TGridColumn entries matched to
 * source columns by field name, and whose rows are the source rows passing per-column value
 * filters. ColSource maps each grid column to a source column through the source's UserRole header
 * texts, while ViewRows and ViewOf map view rows to source rows and back. Structural changes in
 * the source, a new column set or a filter change rebuild these maps through a full model reset,
 * while plain data changes only repaint unless they touch a filtered column. Cells are shown as
 * text, check boxes or image indexes by column kind, and only check boxes are edited, writing 1 or
 * 0 back to the source. It also supplies distinct texts for building filters, incremental search
 * and a static column-width fitter.
 */
#include "DataGridModel.h"

#include "platform/memtable/MemTableModel.h"

#include <QCollator>
#include <QDateTime>
#include <algorithm>

TDataGridModel::TDataGridModel(QObject* Parent) : QAbstractTableModel(Parent) {}

// Drops the connections to the previous source before connecting the new one, so a replaced source
// no longer triggers rebuilds here.
void TDataGridModel::SetSource(QAbstractItemModel* Source) {
    for (const auto& c : SrcConnections)
        disconnect(c);
    SrcConnections.clear();
    Src = Source;
    if (Src) {
        // Row changes only refilter, while resets, column and header changes also remap field
        // names to source columns, since those can move or rename columns.
        auto rebuild = [this] { Rebuild(); };
        auto remap = [this] {
            RebuildColumnsMap();
            Rebuild();
        };
        SrcConnections << connect(Src, &QAbstractItemModel::modelReset, this, remap)
                       << connect(Src, &QAbstractItemModel::layoutChanged, this, rebuild)
                       << connect(Src, &QAbstractItemModel::rowsInserted, this, rebuild)
                       << connect(Src, &QAbstractItemModel::rowsRemoved, this, rebuild)
                       << connect(Src, &QAbstractItemModel::rowsMoved, this, rebuild)
                       << connect(Src, &QAbstractItemModel::columnsInserted, this, remap)
                       << connect(Src, &QAbstractItemModel::columnsRemoved, this, remap)
                       << connect(Src, &QAbstractItemModel::headerDataChanged, this, remap)
                       << connect(Src, &QAbstractItemModel::dataChanged, this,
                                  &TDataGridModel::OnSourceDataChanged)
                       << connect(Src, &QObject::destroyed, this, [this] {
                              // On destruction the stored connections are forgotten and both maps
                              // rebuilt.
                              SrcConnections.clear();
                              RebuildColumnsMap();
                              Rebuild();
                          });
    }
    // Builds the maps at once so a new source shows without waiting for a signal.
    RebuildColumnsMap();
    Rebuild();
}

void TDataGridModel::SetColumns(const QList<TGridColumn>& Columns) {
    beginResetModel();
    Cols = Columns;
    // Filters are keyed by column index, so a new column set clears them.
    Filters.clear();
    endResetModel();
    RebuildColumnsMap();
    Rebuild();
}

int TDataGridModel::ColumnByName(const QString& Name) const {
    for (int i = 0; i < Cols.size(); ++i)
        if (Cols[i].Name.compare(Name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int TDataGridModel::ColumnByField(const QString& FieldName) const {
    for (int i = 0; i < Cols.size(); ++i)
        if (Cols[i].FieldName.compare(FieldName, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int TDataGridModel::SourceField(const QString& FieldName) const {
    // Finds the source column whose UserRole horizontal header equals the field name, ignoring
    // case; an empty name matches nothing.
    if (!Src || FieldName.isEmpty()) return -1;
    const int n = Src->columnCount();
    for (int c = 0; c < n; ++c)
        if (Src->headerData(c, Qt::Horizontal, Qt::UserRole)
                .toString()
                .compare(FieldName, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

TFieldType TDataGridModel::SourceFieldType(const QString& FieldName) const {
    // A TMemTableModel source with a table answers from the table's field definition; otherwise
    // the type is taken from the first non-null value in the column, and ftUnknown when every
    // value is null.
    if (auto* mm = qobject_cast<TMemTableModel*>(Src.data()); mm && mm->Table()) {
        const TField* f = mm->Table()->FindField(FieldName);
        return f ? f->DataType() : ftUnknown;
    }
    const int c = SourceField(FieldName);
    if (c < 0) return ftUnknown;
    for (int r = 0; r < Src->rowCount(); ++r) {
        const QVariant v = Src->index(r, c).data(Qt::EditRole);
        if (!v.isValid() || v.isNull()) continue;
        return FieldTypeOfMetaType(v.typeId());
    }
    return ftUnknown;
}

QVariant TDataGridModel::SourceValue(int SourceRow, const QString& FieldName) const {
    const int c = SourceField(FieldName);
    // Out-of-range rows and unknown fields give an invalid QVariant.
    if (c < 0 || SourceRow < 0 || SourceRow >= Src->rowCount()) return {};
    return Src->index(SourceRow, c).data(Qt::EditRole);
}

QString TDataGridModel::DisplayText(int SourceRow, int Column) const {
    // Text by kind: check boxes give "1" or "0", image columns the description of the first image
    // entry equal to the cell, others the column's GetDisplayText callback if set or else the
    // source's display text; filters and incremental search compare against this text.
    if (!Src || Column < 0 || Column >= Cols.size()) return {};
    const int sc = ColSource.value(Column, -1);
    if (sc < 0 || SourceRow < 0 || SourceRow >= Src->rowCount()) return {};
    const TGridColumn& col = Cols[Column];
    const QModelIndex si = Src->index(SourceRow, sc);
    if (col.Kind == TGridColumnKind::CheckBox)
        return IsTicked(si.data(Qt::EditRole)) ? QStringLiteral("1") : QStringLiteral("0");
    if (col.Kind == TGridColumnKind::Image) {
        const QVariant v = si.data(Qt::EditRole);
        for (const auto& im : col.Images)
            if (im.Value == v) return im.Description;
        return {};
    }
    if (col.GetDisplayText) return col.GetDisplayText(si.data(Qt::EditRole), SourceRow);
    return si.data(Qt::DisplayRole).toString();
}

int TDataGridModel::SourceRow(int ViewRow) const {
    // SourceRow and ViewRow translate between the two numberings; rows out of range, and source
    // rows hidden by filters, give -1.
    return ViewRow >= 0 && ViewRow < ViewRows.size() ? ViewRows[ViewRow] : -1;
}

int TDataGridModel::ViewRow(int SourceRow) const {
    return SourceRow >= 0 && SourceRow < ViewOf.size() ? ViewOf[SourceRow] : -1;
}

QVariant TDataGridModel::ViewValue(int ViewRow, const QString& FieldName) const {
    return SourceValue(SourceRow(ViewRow), FieldName);
}

void TDataGridModel::SetColumnFilter(int Column, const QStringList& Allowed) {
    if (Column < 0 || Column >= Cols.size()) return;
    // Allowed texts are compared with DisplayText exactly, so an empty list hides every row.
    Filters[Column] = QSet<QString>(Allowed.begin(), Allowed.end());
    Rebuild();
}

void TDataGridModel::ClearColumnFilter(int Column) {
    // Rebuilds only when a filter was actually removed.
    if (Filters.remove(Column)) Rebuild();
}

void TDataGridModel::ClearFilters() {
    if (Filters.isEmpty()) return;
    Filters.clear();
    Rebuild();
}

QStringList TDataGridModel::ColumnFilter(int Column) const {
    const auto it = Filters.constFind(Column);
    if (it == Filters.constEnd()) return {};
    QStringList l(it->begin(), it->end());
    // Sorted because the stored set has no order.
    l.sort();
    return l;
}

QString TDataGridModel::FilterDescription() const {
    // Joins each filter as its caption followed by en and the allowed values, in column order,
    // with y between filters, falling back to the field name without a caption; e.g. two filters
    // read "Name en (a, b) y Other en (c)".
    QList<int> cols = Filters.keys();
    std::sort(cols.begin(), cols.end());
    QStringList parts;
    for (int c : cols) {
        const QString name = Cols[c].Caption.isEmpty() ? Cols[c].FieldName : Cols[c].Caption;
        parts << QStringLiteral("%1 en (%2)").arg(name, ColumnFilter(c).join(QStringLiteral(", ")));
    }
    return parts.join(QStringLiteral(" y "));
}

QStringList TDataGridModel::DistinctTexts(int Column) const {
    // Collects the texts of every source row, filtered out or not, and sorts them with numeric
    // collation so "2" comes before "10".
    QSet<QString> seen;
    const int n = Src ? Src->rowCount() : 0;
    for (int r = 0; r < n; ++r)
        seen.insert(DisplayText(r, Column));
    QStringList l(seen.begin(), seen.end());
    QCollator coll;
    coll.setNumericMode(true);
    std::sort(l.begin(), l.end(), [&](const QString& a, const QString& b) { return coll.compare(a, b) < 0; });
    return l;
}

int TDataGridModel::FindIncremental(int Column, const QString& Text, int From) const {
    // Searches view rows for text starting with Text, ignoring case, from From and wrapping
    // around; e.g. with 5 rows and From 3 it checks 3, 4, 0, 1, 2 and returns the view row found
    // or -1.
    const int n = ViewRowCount();
    if (Text.isEmpty() || n == 0 || Column < 0 || Column >= Cols.size()) return -1;
    // An out-of-range start falls back to row 0.
    if (From < 0 || From >= n) From = 0;
    for (int k = 0; k < n; ++k) {
        const int v = (From + k) % n;
        if (DisplayText(ViewRows[v], Column).startsWith(Text, Qt::CaseInsensitive)) return v;
    }
    return -1;
}

bool TDataGridModel::IsTicked(const QVariant& Value) {
    // Numbers are ticked when nonzero, values that don't convert to a number fall back to
    // QVariant::toBool, and null or invalid values are unticked.
    if (!Value.isValid() || Value.isNull()) return false;
    bool ok = false;
    const qlonglong n = Value.toLongLong(&ok);
    return ok ? n != 0 : Value.toBool();
}

bool TDataGridModel::ToggleCheck(int ViewRow, int Column) {
    if (Column < 0 || Column >= Cols.size() || !Cols[Column].Editing ||
        Cols[Column].Kind != TGridColumnKind::CheckBox)
        return false;
    const QModelIndex i = index(ViewRow, Column);
    if (!i.isValid()) return false;
    const bool now = IsTicked(data(i, Qt::EditRole));
    // Goes through setData so the same checks and write-back apply as for a click in the view.
    return setData(i, now ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

int TDataGridModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : ViewRowCount();
}

int TDataGridModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : int(Cols.size());
}

QVariant TDataGridModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid() || !Src) return {};
    const int sr = SourceRow(Index.row());
    const int c = Index.column();
    if (sr < 0 || c < 0 || c >= Cols.size()) return {};
    const TGridColumn& col = Cols[c];
    const int sc = ColSource.value(c, -1);
    // SourceRowRole and ImageIndexRole are the model's own roles; DisplayRole gives text only for
    // Text columns, so check box and image columns are drawn from their own roles.
    switch (Role) {
    case SourceRowRole:
        return sr;
    case Qt::EditRole:
        return sc < 0 ? QVariant() : Src->index(sr, sc).data(Qt::EditRole);
    case Qt::DisplayRole:
        return col.Kind == TGridColumnKind::Text ? QVariant(DisplayText(sr, c)) : QVariant();
    case Qt::CheckStateRole:
        if (col.Kind != TGridColumnKind::CheckBox || sc < 0) return {};
        return IsTicked(Src->index(sr, sc).data(Qt::EditRole)) ? Qt::Checked : Qt::Unchecked;
    case ImageIndexRole: {
        // -1 means no image, both for other column kinds and for values missing from the column's
        // image list.
        if (col.Kind != TGridColumnKind::Image || sc < 0) return -1;
        const QVariant v = Src->index(sr, sc).data(Qt::EditRole);
        for (const auto& im : col.Images)
            if (im.Value == v) return im.ImageIndex;
        return -1;
    }
    case Qt::TextAlignmentRole:
        return int(col.Alignment);
    default:
        return {};
    }
}

bool TDataGridModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
    // Only check state changes are accepted.
    if (!Index.isValid() || !Src || Role != Qt::CheckStateRole) return false;
    const int c = Index.column();
    const TGridColumn& col = Cols[c];
    const int sc = ColSource.value(c, -1);
    const int sr = SourceRow(Index.row());
    if (col.Kind != TGridColumnKind::CheckBox || !col.Editing || sc < 0 || sr < 0) return false;
    // Qt::Checked ticks; Unchecked and PartiallyChecked both untick.
    const bool tick = Value.toInt() == Qt::Checked;
    // The dataset receives 1 or 0 at once; its dataChanged reaches us and repaints the cell.
    return Src->setData(Src->index(sr, sc), tick ? 1 : 0, Qt::EditRole);
}

Qt::ItemFlags TDataGridModel::flags(const QModelIndex& Index) const {
    if (!Index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const TGridColumn& col = Cols[Index.column()];
    // Editable check box cells are user-checkable; no cell is editable as text.
    if (col.Kind == TGridColumnKind::CheckBox && col.Editing) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant TDataGridModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal || Section < 0 || Section >= Cols.size()) return {};
    if (Role == Qt::DisplayRole) return Cols[Section].Caption;
    // Gives the field name under UserRole, the same role SourceField reads from a source.
    if (Role == Qt::UserRole) return Cols[Section].FieldName;
    return {};
}

QList<int> TDataGridModel::FitWidths(const QList<int>& Widths, const QList<bool>& Fixed,
                                     const QList<bool>& Rest, int Available, int MinRest, int MinWidth) {
    // Fixed columns keep their width, scalable ones shrink in proportion when they don't fit but
    // not below MinWidth, and rest columns share what is left; missing Fixed or Rest entries count
    // as false. E.g. 100 fixed, 200 and 100 scalable, one rest column, Available 400, MinRest 50:
    // room 250, scalables become 166 and 83, used 349, the rest column gets 51.
    const int n = int(Widths.size());
    QList<int> out(Widths);
    int fixedSum = 0, scalableSum = 0, restCount = 0;
    for (int i = 0; i < n; ++i) {
        if (Rest.value(i))
            ++restCount;
        else if (Fixed.value(i))
            fixedSum += Widths[i];
        else
            scalableSum += Widths[i];
    }
    const int restMin = restCount * MinRest;
    int room = Available - fixedSum - restMin; // for the scalable columns
    double scale = 1.0;
    // Scalable columns only shrink; with no room at all they all drop to MinWidth.
    if (scalableSum > 0 && room < scalableSum) scale = double(std::max(room, 0)) / scalableSum;
    int used = fixedSum;
    for (int i = 0; i < n; ++i) {
        if (Rest.value(i) || Fixed.value(i)) continue;
        out[i] = std::max(MinWidth, int(Widths[i] * scale));
        used += out[i];
    }
    if (restCount > 0) {
        // Rest columns get whatever the others left but at least restMin together, so the total
        // can exceed Available.
        const int left = std::max(Available - used, restMin);
        int given = 0, k = 0;
        for (int i = 0; i < n; ++i) {
            if (!Rest.value(i)) continue;
            ++k;
            // The last rest column takes the rounding remainder so the total is exact.
            out[i] = k == restCount ? left - given : left / restCount;
            given += out[i];
        }
    } else if (scale < 1.0) {
        // Rounding down left a few pixels: give them to the last scalable column.
        for (int i = n - 1; i >= 0; --i)
            if (!Fixed.value(i)) {
                out[i] += std::max(0, Available - used);
                break;
            }
    }
    return out;
}

void TDataGridModel::RebuildColumnsMap() {
    // One entry per grid column in order; -1 for a field the source lacks, which leaves that
    // column's cells empty.
    ColSource.clear();
    for (const auto& c : Cols)
        ColSource << SourceField(c.FieldName);
}

bool TDataGridModel::PassesFilters(int SourceRow) const {
    // A row passes only if its text in every filtered column is among that column's allowed texts.
    for (auto it = Filters.constBegin(); it != Filters.constEnd(); ++it)
        if (!it->contains(DisplayText(SourceRow, it.key()))) return false;
    return true;
}

void TDataGridModel::Rebuild() {
    // Recomputes the view rows from scratch inside a model reset, then ViewRowsChanged tells
    // listeners that rows were remapped.
    beginResetModel();
    ViewRows.clear();
    const int n = Src ? Src->rowCount() : 0;
    // One entry per source row; -1 marks rows hidden by filters.
    ViewOf = QList<int>(n, -1);
    for (int r = 0; r < n; ++r)
        if (PassesFilters(r)) {
            ViewOf[r] = int(ViewRows.size());
            ViewRows << r;
        }
    endResetModel();
    emit ViewRowsChanged();
}

void TDataGridModel::OnSourceDataChanged(const QModelIndex& TopLeft, const QModelIndex& BottomRight) {
    // A change in a filtered column may show or hide rows; anything else only repaints.
    for (auto it = Filters.constBegin(); it != Filters.constEnd(); ++it) {
        // The filter's grid column is translated to its source column before comparing with the
        // changed range.
        const int sc = ColSource.value(it.key(), -1);
        if (sc >= TopLeft.column() && sc <= BottomRight.column()) {
            Rebuild();
            return;
        }
    }
    int first = -1, last = -1;
    // Changed source rows are mapped to view rows, and the span from the lowest to the highest
    // visible one is repainted across all columns; hidden rows are ignored.
    for (int r = TopLeft.row(); r <= BottomRight.row(); ++r) {
        const int v = ViewRow(r);
        if (v < 0) continue;
        if (first < 0 || v < first) first = v;
        if (v > last) last = v;
    }
    // Nothing is emitted when every changed row is hidden or there are no columns.
    if (first >= 0 && !Cols.isEmpty()) emit dataChanged(index(first, 0), index(last, int(Cols.size()) - 1));
}
