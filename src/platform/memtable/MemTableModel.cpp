/*
 * Adapts a TMemTable to Qt's item model by caching the row and column counts last announced to
 * views and turning the table's signals into model notifications. Structure changes and data
 * resets become full model resets through Republish; appended rows become a row insertion when
 * they continue the announced rows, otherwise a reset; a changed row emits dataChanged across
 * every column. Reads and writes go through the table's Cell and SetCell, guarded against columns
 * the table no longer holds.
 */
#include "platform/memtable/MemTableModel.h"

#include <exception>

TMemTableModel::TMemTableModel(TMemTable* Table, QObject* Parent)
    : QAbstractTableModel(Parent), Source(Table) {
    // Without a table the model stays empty: both counts keep their zero defaults and no signal is
    // connected.
    if (!Table) return;
    Rows = Table->RecordCount();
    Cols = Table->FieldCount();
    connect(Table, &TMemTable::StructureChanged, this, &TMemTableModel::Republish);
    connect(Table, &TMemTable::DataReset, this, &TMemTableModel::Republish);
    connect(Table, &TMemTable::RowsAppended, this, &TMemTableModel::OnAppended);
    connect(Table, &TMemTable::RowChanged, this, &TMemTableModel::OnRowChanged);
    connect(Table, &TMemTable::CurrentChanged, this, &TMemTableModel::CurrentRowChanged);
    // Once the table is gone, the counts drop to zero inside a reset so views discard every row
    // and column they were shown.
    connect(Table, &QObject::destroyed, this, [this] {
        beginResetModel();
        Rows = Cols = 0;
        endResetModel();
    });
}

void TMemTableModel::Republish() {
    beginResetModel();
    Rows = Source ? Source->RecordCount() : 0;
    Cols = Source ? Source->FieldCount() : 0;
    endResetModel();
}

void TMemTableModel::OnAppended(int First, int Last) {
    // Rows the views were told of stay; anything unexpected is a reset.
    if (!Source || First != Rows || Source->FieldCount() != Cols || Source->RecordCount() != Last + 1) {
        Republish();
        return;
    }
    beginInsertRows(QModelIndex(), First, Last);
    Rows = Last + 1;
    endInsertRows();
}

void TMemTableModel::OnRowChanged(int Row) {
    // Rows beyond what views were told of are ignored; a later reset republishes them.
    if (Row < 0 || Row >= Rows || Cols == 0) return;
    emit dataChanged(index(Row, 0), index(Row, Cols - 1));
}

int TMemTableModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : Rows;
}
int TMemTableModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : Cols;
}

QVariant TMemTableModel::data(const QModelIndex& Index, int Role) const {
    // Between a suspension and its end the table may hold fewer rows or fields than announced.
    if (!Source || !Index.isValid() || Index.column() >= Source->FieldCount()) return {};
    // EditRole returns the raw value; DisplayRole formats it with FieldValueText according to the
    // field's data type.
    const QVariant& V = Source->Cell(Index.row(), Index.column());
    switch (Role) {
    case Qt::EditRole:
        return V;
    case Qt::DisplayRole:
        return FieldValueText(Source->Fields(Index.column())->DataType(), V);
    default:
        return {};
    }
}

bool TMemTableModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
    if (Role != Qt::EditRole || !Source || !Index.isValid() || Index.row() >= Source->RecordCount() ||
        Index.column() >= Source->FieldCount())
        return false;
    // Any std::exception raised by SetCell, such as a value the field rejects, is reported as a
    // failed edit rather than propagated into the view.
    try {
        Source->SetCell(Index.row(), Index.column(), Value);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

QVariant TMemTableModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal || !Source || Section < 0 || Section >= Source->FieldCount())
        return QAbstractTableModel::headerData(Section, Orientation, Role);
    // Horizontal headers give the field name for both UserRole and DisplayRole; other roles give
    // an empty variant.
    if (Role == Qt::UserRole || Role == Qt::DisplayRole) return Source->Fields(Section)->FieldName();
    return {};
}

Qt::ItemFlags TMemTableModel::flags(const QModelIndex& Index) const {
    if (!Index.isValid()) return Qt::NoItemFlags;
    // Every valid cell is editable.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

int TMemTableModel::ColumnOf(const QString& FieldName) const {
    const TField* F = Source ? Source->FindField(FieldName) : nullptr;
    // The field's Index is taken as its model column; without a table the result is -1.
    return F ? F->Index() : -1;
}
