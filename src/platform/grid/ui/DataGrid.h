#pragma once
// The data grid every list of the program uses: a table over a dataset model (TDataGridModel),
// with a bold header whose sections open a value filter, columns fitted to the width, a footer
// that counts the view rows under one column, tick boxes stored at once, image columns,
// incremental search by typing, and focus control (focused row, top row, focused column).
// The user cannot sort, move columns, insert or delete rows.
#include "platform/grid/DataGridModel.h"

#include <QHeaderView>
#include <QPixmap>
#include <QTableView>
#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;
class TDataGrid;

// The table part; its viewport is the "drawing site" that mouse-move handlers receive.
class TDataGridView : public QTableView {
    Q_OBJECT
public:
    explicit TDataGridView(TDataGrid* Grid);
    TDataGrid* Grid() const { return Owner; }
    QString IncrementalText() const { return SearchText; }
    void ClearIncrementalSearch() { SearchText.clear(); }

signals:
    void CellClicked(int ViewRow, int Column);
    void ViewportMouseMove(QObject* Sender, int X, int Y);

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    bool viewportEvent(QEvent* Event) override;
    void currentChanged(const QModelIndex& Current, const QModelIndex& Previous) override;

private:
    int SearchColumn() const;
    TDataGrid* Owner;
    QString SearchText;
    bool Searching = false;
};

// Header that draws a filter mark on each section and reports clicks on it.
class TDataGridHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TDataGridHeader(QWidget* Parent);
    static constexpr int kMarkWidth = 14;

signals:
    void FilterMarkClicked(int Section, const QPoint& GlobalPos);

protected:
    void paintSection(QPainter* Painter, const QRect& Rect, int LogicalIndex) const override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    bool viewportEvent(QEvent* Event) override;

private:
    int Hover = -1; // section under the mouse: its mark is shown
};

class TDataGrid : public QWidget {
    Q_OBJECT
public:
    explicit TDataGrid(QWidget* Parent = nullptr);

    void SetDataSource(QAbstractItemModel* Source) { GridModel->SetSource(Source); }
    void SetColumns(const QList<TGridColumn>& Columns);
    TDataGridModel* Model() const { return GridModel; }
    TDataGridView* View() const { return Table; }

    // The image list that image columns draw from (by index).
    void SetImages(const QList<QPixmap>& Images);
    const QList<QPixmap>& Images() const { return ImageList; }

    // The footer shows the count of view rows under this column (-1: no footer).
    void SetFooterCountColumn(int Column);
    int FooterCountColumn() const { return FooterColumn; }
    QString FooterText() const;

    void SetHeaderFont(const QFont& Font);
    void SetIncrementalSearch(bool On) { IncSearch = On; }
    bool IncrementalSearch() const { return IncSearch; }
    void SetPopupMenu(QMenu* Menu) { Popup = Menu; }

    // Focus, in view rows and grid columns (-1 when there is none).
    int FocusedRow() const;
    void SetFocusedRow(int ViewRow);
    int FocusedColumn() const;
    void SetFocusedColumn(int Column);
    void FocusFirstColumn() { SetFocusedColumn(0); }
    int TopRow() const;
    void SetTopRow(int ViewRow);
    int FocusedSourceRow() const { return GridModel->SourceRow(FocusedRow()); }

    // Refits the columns to the current width (done on every resize).
    void FitColumns();

signals:
    void CellClick(int ViewRow, int Column);
    // Mouse move over the table's viewport; Sender is the viewport (ShowGridCellHint's sender).
    void MouseMove(QObject* Sender, int X, int Y);

protected:
    void resizeEvent(QResizeEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ShowFilterMenu(int Column, const QPoint& GlobalPos);
    void UpdateFooter();
    void UpdateFilterBar();

    TDataGridModel* GridModel;
    TDataGridView* Table;
    TDataGridHeader* Header;
    QWidget* Footer;
    QLabel* FooterLabel;
    QWidget* FilterBar;
    QLabel* FilterLabel;
    QToolButton* FilterClear;
    QList<QPixmap> ImageList;
    QMenu* Popup = nullptr;
    int FooterColumn = -1;
    bool IncSearch = true;
};
