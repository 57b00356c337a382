/*
 * The widget side of the data grid: a table view, a header and a delegate that draw a
 * TDataGridModel, plus a footer label with the view row count and a bar describing the active
 * filters. TDataGrid owns the model and wires the parts together. A click on a header's filter
 * mark opens a menu of the column's distinct texts, and picking one sets or clears that column's
 * filter on the model. The model's ViewRowsChanged then refreshes the footer, the filter bar and
 * the header marks. Column widths are recomputed by FitWidths whenever the columns change or the
 * widget or its viewport is resized.
 */
#include "DataGrid.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Tick boxes and pictures are drawn centred in their cells; a click anywhere in a tick cell
// toggles it (the dataset stores the value at once).
class TDataGridDelegate : public QStyledItemDelegate {
public:
    // Grid gives access to the column kinds and the image list at paint time; as parent it also
    // owns the delegate.
    explicit TDataGridDelegate(TDataGrid* Grid) : QStyledItemDelegate(Grid), Grid(Grid) {}

    // Text columns paint as usual. Tick and picture columns first draw the plain cell background
    // and selection, then their content centred in the cell.
    void paint(QPainter* P, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        const auto& cols = Grid->Model()->Columns();
        const TGridColumnKind kind = cols.value(Index.column()).Kind;
        if (kind == TGridColumnKind::Text) {
            QStyledItemDelegate::paint(P, Option, Index);
            return;
        }
        // Background and selection as for any cell, then our centred content.
        QStyleOptionViewItem opt(Option);
        initStyleOption(&opt, Index);
        // The style would otherwise draw its own indicator, icon and text at the left of the cell,
        // on top of the centred content.
        opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        opt.features &= ~QStyleOptionViewItem::HasDecoration;
        opt.text.clear();
        const QWidget* w = Option.widget;
        // Options without a widget fall back to the application style.
        QStyle* style = w ? w->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, P, w);
        if (kind == TGridColumnKind::CheckBox) {
            QStyleOptionButton box;
            box.state = QStyle::State_Enabled;
            box.state |=
                Index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
            // The indicator keeps the style's own size; moveCenter then centres that rectangle on
            // the cell.
            const QSize sz(style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w),
                           style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, w));
            box.rect = QRect(QPoint(0, 0), sz);
            box.rect.moveCenter(Option.rect.center());
            style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, P, w);
        } else {
            const int i = Index.data(TDataGridModel::ImageIndexRole).toInt();
            // An index of -1 (no image item matches the value) or one past the image list draws
            // nothing.
            if (i >= 0 && i < Grid->Images().size()) {
                QPixmap pm = Grid->Images()[i];
                // The picture is at most 16 px and 2 px shorter than the row. With the default 20
                // px rows the side is min(18, 16) = 16, so a 32 px picture is scaled to 16 px,
                // keeping its aspect ratio.
                const int side = std::min(Option.rect.height() - 2, 16);
                if (pm.height() > side)
                    pm = pm.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                // deviceIndependentSize gives a high-density pixmap its logical size, so it is not
                // drawn enlarged.
                QRect r(QPoint(0, 0), pm.deviceIndependentSize().toSize());
                r.moveCenter(Option.rect.center());
                P->drawPixmap(r, pm);
            }
        }
    }

    bool editorEvent(QEvent* Event, QAbstractItemModel* Model, const QStyleOptionViewItem& Option,
                     const QModelIndex& Index) override {
        if (!(Index.flags() & Qt::ItemIsUserCheckable))
            return QStyledItemDelegate::editorEvent(Event, Model, Option, Index);
        if (Event->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(Event);
            // A release outside the cell (a drag that left it) or with another button does
            // nothing.
            if (me->button() != Qt::LeftButton || !Option.rect.contains(me->position().toPoint()))
                return false;
            const bool ticked = Index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            // The toggle goes through the model's setData with CheckStateRole; its return value
            // tells the view whether the event was used.
            return Model->setData(Index, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        }
        // The press still moves the focus to the cell; only the release toggles.
        return false;
    }

private:
    TDataGrid* Grid;
};

} // namespace

// ---------------------------------------------------------------------------------------------
TDataGridView::TDataGridView(TDataGrid* Grid) : QTableView(Grid), Owner(Grid) {
    // Tracking delivers MouseMove to viewportEvent even with no button held, which feeds
    // ViewportMouseMove.
    setMouseTracking(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // No editors ever open: tick boxes change only through the delegate's click handling and the
    // Space key.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // FitColumns sizes the columns to the viewport width, so no horizontal scrolling is needed.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrap(false);
    setTabKeyNavigation(false);
    verticalHeader()->hide();
}

// Starts at the current column (0 when there is none) and wraps. For kinds [CheckBox, Text, Image]
// with column 2 current, it tries 2, 0, 1 and returns 1.
int TDataGridView::SearchColumn() const {
    // Tick and picture columns hold no text: search the next text column instead.
    const auto& cols = Owner->Model()->Columns();
    const int start = std::max(currentIndex().column(), 0);
    for (int k = 0; k < cols.size(); ++k) {
        const int c = (start + k) % int(cols.size());
        if (cols[c].Kind == TGridColumnKind::Text) return c;
    }
    return -1;
}

void TDataGridView::keyPressEvent(QKeyEvent* Event) {
    TDataGridModel* m = Owner->Model();
    const QModelIndex cur = currentIndex();
    // Space toggles only while no search text is typed, so a space can still be part of a search.
    if (Event->key() == Qt::Key_Space && cur.isValid() && (cur.flags() & Qt::ItemIsUserCheckable) &&
        SearchText.isEmpty()) {
        m->ToggleCheck(cur.row(), cur.column());
        return;
    }
    if (Owner->IncrementalSearch()) {
        QString next = SearchText;
        // Escape only clears a pending search; with none, it reaches QTableView.
        if (Event->key() == Qt::Key_Escape && !SearchText.isEmpty()) {
            SearchText.clear();
            return;
        }
        if (Event->key() == Qt::Key_Backspace && !SearchText.isEmpty())
            next.chop(1);
        else if (!Event->text().isEmpty() && Event->text().at(0).isPrint() &&
                 !(Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            next += Event->text();
        // Keys that leave the text unchanged, such as the arrow keys, fall through to normal
        // navigation.
        if (next != SearchText) {
            const int col = SearchColumn();
            // The search starts at the current row, so typing a longer prefix stays on the found
            // row while it still matches. An emptied text is accepted without moving.
            const int row = next.isEmpty() ? -1 : m->FindIncremental(col, next, std::max(cur.row(), 0));
            if (next.isEmpty() || row >= 0) {
                SearchText = next;
                if (row >= 0) {
                    // Searching stops currentChanged from clearing the text during this move.
                    Searching = true;
                    setCurrentIndex(m->index(row, cur.isValid() ? cur.column() : col));
                    scrollTo(currentIndex());
                    Searching = false;
                }
            }
            // A key that matches nothing is refused, so the text always names the found row.
            return;
        }
    }
    QTableView::keyPressEvent(Event);
}

void TDataGridView::currentChanged(const QModelIndex& Current, const QModelIndex& Previous) {
    QTableView::currentChanged(Current, Previous);
    // Any row change not made by the search, such as a click or an arrow key, drops the search
    // text, so the next typing starts fresh.
    if (!Searching && Current.row() != Previous.row()) SearchText.clear();
}

void TDataGridView::mouseReleaseEvent(QMouseEvent* Event) {
    // The cell is taken before the base handler runs; CellClicked is emitted after it, when the
    // current index has already moved.
    const QModelIndex at = indexAt(Event->position().toPoint());
    QTableView::mouseReleaseEvent(Event);
    if (at.isValid() && Event->button() == Qt::LeftButton) emit CellClicked(at.row(), at.column());
}

bool TDataGridView::viewportEvent(QEvent* Event) {
    if (Event->type() == QEvent::MouseMove) {
        const QPoint p = static_cast<QMouseEvent*>(Event)->position().toPoint();
        // Coordinates are relative to the viewport, which is passed along with them.
        emit ViewportMouseMove(viewport(), p.x(), p.y());
    }
    return QTableView::viewportEvent(Event);
}

// ---------------------------------------------------------------------------------------------
TDataGridHeader::TDataGridHeader(QWidget* Parent) : QHeaderView(Qt::Horizontal, Parent) {
    setSectionsMovable(false);
    // Section clicks are off; mousePressEvent handles only the filter mark.
    setSectionsClickable(false);
    setSortIndicatorShown(false);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setMouseTracking(true);
}

void TDataGridHeader::mouseMoveEvent(QMouseEvent* Event) {
    // logicalIndexAt gives -1 past the last section. The header repaints only when the hovered
    // section changes.
    const int s = logicalIndexAt(Event->position().toPoint().x());
    if (s != Hover) {
        Hover = s;
        viewport()->update();
    }
    QHeaderView::mouseMoveEvent(Event);
}

bool TDataGridHeader::viewportEvent(QEvent* Event) {
    // Leaving the header hides the hover triangle.
    if (Event->type() == QEvent::Leave && Hover >= 0) {
        Hover = -1;
        viewport()->update();
    }
    return QHeaderView::viewportEvent(Event);
}

void TDataGridHeader::paintSection(QPainter* Painter, const QRect& Rect, int LogicalIndex) const {
    // The style leaves the painter clipped to nothing after a section; draw ours on a clean state.
    Painter->save();
    QHeaderView::paintSection(Painter, Rect, LogicalIndex);
    Painter->restore();
    // Sections narrower than two marks get no triangle.
    if (Rect.width() < 2 * kMarkWidth) return;
    // Any other model counts as not filtered.
    auto* m = qobject_cast<TDataGridModel*>(model());
    const bool filtered = m && m->IsFiltered(LogicalIndex);
    // A small down triangle where the column's filter opens: shown under the mouse, and in colour
    // while a filter is set.
    if (!filtered && LogicalIndex != Hover) return;
    Painter->save();
    Painter->setClipRect(Rect);
    Painter->setRenderHint(QPainter::Antialiasing);
    // The triangle is centred in the rightmost kMarkWidth pixels, 1 px below the middle, and is 7
    // px wide and 4.5 px high.
    const QPointF c(Rect.right() - kMarkWidth / 2.0, Rect.center().y() + 1);
    const QPolygonF tri({c + QPointF(-3.5, -2), c + QPointF(3.5, -2), c + QPointF(0, 2.5)});
    Painter->setPen(QPen(filtered ? QColor(0, 90, 200) : QColor(150, 150, 150), 1));
    Painter->setBrush(filtered ? QColor(0, 90, 200) : QColor(150, 150, 150));
    Painter->drawPolygon(tri);
    Painter->restore();
}

// A left press within the last kMarkWidth pixels of a section opens its filter and is not passed
// on. For a section at 100 that is 80 wide, right is 180, and the menu is anchored at the
// section's bottom-left, (100, height()), mapped to global coordinates.
void TDataGridHeader::mousePressEvent(QMouseEvent* Event) {
    const int x = Event->position().toPoint().x();
    const int section = logicalIndexAt(x);
    if (section >= 0 && Event->button() == Qt::LeftButton) {
        const int right = sectionViewportPosition(section) + sectionSize(section);
        if (x >= right - kMarkWidth) {
            emit FilterMarkClicked(section, mapToGlobal(QPoint(right - sectionSize(section), height())));
            return;
        }
    }
    QHeaderView::mousePressEvent(Event);
}

// ---------------------------------------------------------------------------------------------
TDataGrid::TDataGrid(QWidget* Parent) : QWidget(Parent) {
    GridModel = new TDataGridModel(this);
    Table = new TDataGridView(this);
    // The header is made with the table as its parent and then replaces the table's own header.
    Header = new TDataGridHeader(Table);
    Table->setHorizontalHeader(Header);
    Table->setModel(GridModel);
    Table->setItemDelegate(new TDataGridDelegate(this));
    // A 20 px row matches the 16 px picture cap in the delegate.
    Table->verticalHeader()->setDefaultSectionSize(20);
    // The viewport can change width without the grid resizing, for example when the vertical
    // scroll bar appears, so its resizes also refit the columns.
    Table->viewport()->installEventFilter(this);

    FilterBar = new QWidget(this);
    FilterLabel = new QLabel(FilterBar);
    FilterClear = new QToolButton(FilterBar);
    FilterClear->setText(QStringLiteral("Quitar filtro"));
    auto* fl = new QHBoxLayout(FilterBar);
    fl->setContentsMargins(4, 2, 4, 2);
    fl->addWidget(FilterClear);
    fl->addWidget(FilterLabel, 1);
    FilterBar->hide();

    Footer = new QWidget(this);
    Footer->setFixedHeight(20);
    Footer->setAutoFillBackground(true);
    Footer->setBackgroundRole(QPalette::Button);
    FooterLabel = new QLabel(Footer);
    Footer->hide();

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(Table, 1);
    lay->addWidget(Footer);
    // The table takes all spare height; the footer and the filter bar sit below it at their own
    // heights.
    lay->addWidget(FilterBar);

    connect(Table, &TDataGridView::CellClicked, this, &TDataGrid::CellClick);
    connect(Table, &TDataGridView::ViewportMouseMove, this, &TDataGrid::MouseMove);
    connect(Header, &TDataGridHeader::FilterMarkClicked, this, &TDataGrid::ShowFilterMenu);
    // Resizing sections moves the footer label so it stays under its column.
    connect(Header, &QHeaderView::sectionResized, this, [this] { UpdateFooter(); });
    connect(GridModel, &TDataGridModel::ViewRowsChanged, this, [this] {
        UpdateFooter();
        UpdateFilterBar();
        Header->viewport()->update();
    });
    // Clearing the filters goes through the model, whose ViewRowsChanged then updates the bar.
    connect(FilterClear, &QToolButton::clicked, GridModel, &TDataGridModel::ClearFilters);
    Table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Table, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        const QModelIndex i = Table->indexAt(p);
        // The menu appears only when one is set and the click is on a cell. That cell becomes
        // current first, so the menu's actions see its row.
        if (!Popup || !i.isValid()) return;
        Table->setCurrentIndex(i);
        Popup->exec(Table->viewport()->mapToGlobal(p));
    });
}

void TDataGrid::SetColumns(const QList<TGridColumn>& Columns) {
    GridModel->SetColumns(Columns);
    FitColumns();
    UpdateFooter();
}

void TDataGrid::SetImages(const QList<QPixmap>& Images) {
    ImageList = Images;
    Table->viewport()->update();
}

void TDataGrid::SetFooterCountColumn(int Column) {
    FooterColumn = Column;
    Footer->setVisible(Column >= 0);
    UpdateFooter();
}

QString TDataGrid::FooterText() const {
    // The count is of the view rows, so it drops as filters hide rows.
    return FooterColumn >= 0 ? QString::number(GridModel->ViewRowCount()) : QString();
}

void TDataGrid::SetHeaderFont(const QFont& Font) {
    Header->setFont(Font);
    FooterLabel->setFont(Font);
}

int TDataGrid::FocusedRow() const {
    return Table->currentIndex().isValid() ? Table->currentIndex().row() : -1;
}

void TDataGrid::SetFocusedRow(int ViewRow) {
    // Rows out of range are ignored; the current column is kept, or column 0 when there is none.
    if (ViewRow < 0 || ViewRow >= GridModel->ViewRowCount()) return;
    const int col = std::max(FocusedColumn(), 0);
    Table->setCurrentIndex(GridModel->index(ViewRow, col));
}

int TDataGrid::FocusedColumn() const {
    return Table->currentIndex().isValid() ? Table->currentIndex().column() : -1;
}

void TDataGrid::SetFocusedColumn(int Column) {
    if (Column < 0 || Column >= GridModel->columnCount()) return;
    const int row = FocusedRow();
    if (row < 0) return;
    // NoUpdate moves the current cell without changing the row selection; nothing happens without
    // a focused row.
    Table->selectionModel()->setCurrentIndex(GridModel->index(row, Column), QItemSelectionModel::NoUpdate);
}

int TDataGrid::TopRow() const {
    if (GridModel->ViewRowCount() == 0) return -1;
    // Because the view scrolls per item, the scroll bar value is the index of the top view row.
    return Table->verticalScrollBar()->value();
}

void TDataGrid::SetTopRow(int ViewRow) {
    if (ViewRow < 0) return;
    Table->verticalScrollBar()->setValue(ViewRow);
}

void TDataGrid::FitColumns() {
    const auto& cols = GridModel->Columns();
    QList<int> w;
    QList<bool> fixed, rest;
    for (const auto& c : cols) {
        w << c.Width;
        // Tick and picture columns keep their design width; only text columns shrink or fill.
        fixed << (c.Kind != TGridColumnKind::Text);
        rest << c.FillRest;
    }
    // Only the viewport width is used, which excludes the vertical scroll bar.
    const QList<int> fit = TDataGridModel::FitWidths(w, fixed, rest, Table->viewport()->width());
    for (int i = 0; i < fit.size(); ++i)
        Header->resizeSection(i, fit[i]);
    UpdateFooter();
}

void TDataGrid::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    FitColumns();
}

bool TDataGrid::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == Table->viewport() && Event->type() == QEvent::Resize) FitColumns();
    return QWidget::eventFilter(Watched, Event);
}

void TDataGrid::UpdateFooter() {
    // Without a valid footer column the label is left as it was.
    if (FooterColumn < 0 || FooterColumn >= GridModel->columnCount()) return;
    FooterLabel->setText(FooterText());
    // Under the chosen column, as the header places it.
    const int x =
        Table->viewport()->mapTo(this, QPoint(Header->sectionViewportPosition(FooterColumn), 0)).x();
    FooterLabel->setGeometry(x + 3, 0, std::max(Header->sectionSize(FooterColumn) - 6, 10), Footer->height());
}

void TDataGrid::UpdateFilterBar() {
    FilterBar->setVisible(GridModel->HasFilters());
    FilterLabel->setText(GridModel->FilterDescription());
}

void TDataGrid::ShowFilterMenu(int Column, const QPoint& GlobalPos) {
    QMenu menu(this);
    QAction* all = menu.addAction(QStringLiteral("(Todos)"));
    menu.addSeparator();
    const QStringList current = GridModel->ColumnFilter(Column);
    const QStringList texts = GridModel->DistinctTexts(Column);
    for (const QString& t : texts) {
        QAction* a = menu.addAction(t.isEmpty() ? QStringLiteral("(Vacíos)") : t);
        // An empty text is shown as "(Vacíos)", but the action's data keeps the empty string, so
        // filtering on it still works.
        a->setData(t);
        a->setCheckable(true);
        a->setChecked(current.contains(t));
    }
    QAction* chosen = nullptr;
    // exec is modal, so chosen is set before it returns. Closing the menu without picking anything
    // changes nothing.
    connect(&menu, &QMenu::triggered, &menu, [&](QAction* a) { chosen = a; });
    menu.exec(GlobalPos);
    if (!chosen) return;
    if (chosen == all) {
        GridModel->ClearColumnFilter(Column);
        return;
    }
    // Without a filter a value filters to itself; with one, it joins or leaves the filter.
    QStringList next = current;
    const QString t = chosen->data().toString();
    if (next.contains(t))
        next.removeAll(t);
    else
        next << t;
    if (next.isEmpty())
        GridModel->ClearColumnFilter(Column);
    else
        GridModel->SetColumnFilter(Column, next);
}
