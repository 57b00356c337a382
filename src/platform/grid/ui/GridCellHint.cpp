/*
 * Shows a tooltip hint for the grid cell under the mouse and takes it down after kGridCellHintMs.
 * All calls share one hint state (timer, shown flag, last source row, column and drawing site)
 * held in a function-local static. ShowGridCellHint accepts only a TDataGridView's viewport as
 * sender and does nothing while the same cell's hint is already up. Otherwise it hides the old
 * tip, records the new cell and asks GridCellHintText for text. That text comes from the first of
 * three sources: a "<field>_HINT" column, an image entry's description, or a field whose type
 * IsMemoLike accepts.
 */
#include "GridCellHint.h"

#include "platform/grid/ui/DataGrid.h"

#include <QApplication>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTimer>
#include <QToolTip>

namespace {

// One hint for the whole program, as one tooltip can be up at a time.
struct THintState {
    // A QPointer reads as null once the timer is deleted, so HintTimer then builds a new one
    // instead of using a dangling pointer.
    QPointer<QTimer> Timer;
    bool Shown = false;
    // A source row, not a view row, so the cell is identified by its record.
    int Row = -1;
    int Column = -1;
    QPointer<QObject> Site;
};

// Created on first use and shared by every grid.
THintState& Hint() {
    static THintState S;
    return S;
}

// Clears only the shown flag; Row, Column and Site keep the last cell until ShowGridCellHint
// overwrites them.
void HideHint() {
    THintState& h = Hint();
    if (h.Timer) h.Timer->stop();
    QToolTip::hideText();
    h.Shown = false;
}

// Built lazily on first use; single-shot, so each start gives one timeout.
QTimer* HintTimer() {
    THintState& h = Hint();
    if (!h.Timer) {
        // Parented to the application so it goes away at shutdown.
        h.Timer = new QTimer(qApp);
        h.Timer->setInterval(kGridCellHintMs);
        h.Timer->setSingleShot(true);
        QObject::connect(h.Timer, &QTimer::timeout, [] {
            QToolTip::hideText();
            QCoreApplication::processEvents();
            Hint().Shown = false;
        });
    }
    return h.Timer;
}

// Any type not listed counts, including ftMemo, ftBlob and ftUnknown.
bool IsMemoLike(TFieldType T) {
    switch (T) {
    case ftString:
    case ftInteger:
    case ftLargeint:
    case ftFloat:
    case ftBoolean:
    case ftDate:
    case ftTime:
    case ftDateTime:
        return false;
    default:
        return true;
    }
}

} // namespace

QString GridCellHintText(const TDataGridView* View, const QPoint& Pos) {
    const QModelIndex idx = View->indexAt(Pos);
    if (!idx.isValid()) return {};
    const TDataGridModel* m = View->Grid()->Model();
    const int sr = m->SourceRow(idx.row());
    const TGridColumn& col = m->Columns().at(idx.column());
    // A column bound to "<field>_HINT" carries the hint of the record's cell.
    const int hintCol = m->ColumnByField(col.FieldName + QStringLiteral("_HINT"));
    // An unbound column never looks up a hint column.
    if (!col.FieldName.isEmpty() && hintCol >= 0) {
        const QVariant v = m->SourceValue(sr, m->Columns().at(hintCol).FieldName);
        return v.isNull() ? QString() : v.toString().trimmed();
    }
    if (col.Kind == TGridColumnKind::Image) {
        const QVariant v = m->SourceValue(sr, col.FieldName);
        // The first entry whose Value equals the cell value and has a description wins.
        for (const auto& im : col.Images)
            if (im.Value == v && !im.Description.isEmpty()) return im.Description.trimmed();
        return {};
    }
    // The field must exist in the source; a computed column with no source field gets no hint.
    if (m->SourceField(col.FieldName) >= 0 && IsMemoLike(m->SourceFieldType(col.FieldName))) {
        const QVariant v = m->SourceValue(sr, col.FieldName);
        return v.isNull() ? QString() : v.toString().trimmed();
    }
    return {};
}

bool GridCellHintShown() {
    return Hint().Shown;
}

void ShowGridCellHint(QObject* Sender, int X, int Y) {
    auto* site = qobject_cast<QWidget*>(Sender);
    auto* view = site ? qobject_cast<TDataGridView*>(site->parentWidget()) : nullptr;
    if (!view || view->viewport() != site) return;
    QTimer* timer = HintTimer();
    THintState& h = Hint();
    const QPoint pos(X, Y);
    const QModelIndex idx = view->indexAt(pos);
    if (!idx.isValid()) {
        HideHint();
        return;
    }
    const int sr = view->Grid()->Model()->SourceRow(idx.row());
    // Same cell with its hint up: returning here avoids redrawing the tip and restarting the
    // timer.
    if (sr == h.Row && idx.column() == h.Column && h.Site == site && h.Shown) return;
    HideHint();
    h.Row = sr;
    h.Column = idx.column();
    h.Site = site;
    const QString text = GridCellHintText(view, pos);
    // With no text the cell is recorded but Shown stays false, so the next move over it tries
    // again.
    if (text.isEmpty()) return;
    QToolTip::showText(site->mapToGlobal(pos), text, site);
    h.Shown = true;
    timer->start();
}
