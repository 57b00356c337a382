// The data grid over a real memory table: view rows and filters, footer count, tick boxes that
// store 1/0 at once, incremental search, focus control, fitted widths and cell hints.
#include "platform/grid/ui/DataGrid.h"
#include "platform/grid/ui/GridCellHint.h"
#include "platform/memtable/MemTable.h"
#include "platform/memtable/MemTableModel.h"

#include <QApplication>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

struct TRow {
    int Sel;
    const char* Clave;
    int Tipo;
    const char* Nota;
    const char* Hint;
};

// Eight rows: keys in two groups, three audio types, a memo note and a per-row hint text.
const TRow kRows[] = {
    {1, "CAFE01", 2, "primera\nnota", "uno"},
    {1, "CAFE02", 1, "", "dos"},
    {0, "LECHE", 2, "", ""},
    {1, "PAN", 4, "", "cuatro"},
    {1, "CAFE03", 2, "", ""},
    {0, "AZUCAR", 1, "", ""},
    {1, "CANELA", 4, "", ""},
    {1, "CAFE04", 2, "", "ocho"},
};

class GridTest : public ::testing::Test {
protected:
    void SetUp() override {
        Table.AddField(QStringLiteral("Seleccionado"), ftInteger);
        Table.AddField(QStringLiteral("Clave"), ftString, 30);
        Table.AddField(QStringLiteral("TipoAudio"), ftInteger);
        Table.AddField(QStringLiteral("Nota"), ftMemo);
        Table.AddField(QStringLiteral("Clave_HINT"), ftString);
        Table.Open();
        for (const TRow& r : kRows) {
            Table.Append();
            Table.FieldByName(QStringLiteral("Seleccionado"))->SetValue(r.Sel);
            Table.FieldByName(QStringLiteral("Clave"))->SetValue(QString::fromUtf8(r.Clave));
            Table.FieldByName(QStringLiteral("TipoAudio"))->SetValue(r.Tipo);
            Table.FieldByName(QStringLiteral("Nota"))->SetValue(QString::fromUtf8(r.Nota));
            if (*r.Hint) Table.FieldByName(QStringLiteral("Clave_HINT"))->SetValue(QString::fromUtf8(r.Hint));
            Table.Post();
        }
        Grid.resize(500, 300);
        Grid.SetDataSource(&Model);
        TGridColumn sel{QStringLiteral("colSel"), QStringLiteral("Seleccionado"), {}, 32};
        sel.Kind = TGridColumnKind::CheckBox;
        sel.Editing = true;
        TGridColumn tipo{QStringLiteral("colTipo"), QStringLiteral("TipoAudio"), {}, 32};
        tipo.Kind = TGridColumnKind::Image;
        tipo.Images = {{2, 0, QStringLiteral("Comerciales")},
                       {1, 1, QStringLiteral("Musica")},
                       {4, 2, QStringLiteral("Voicetrack")}};
        TGridColumn clave{QStringLiteral("colClave"), QStringLiteral("Clave"), QStringLiteral("Clave"), 120};
        TGridColumn nota{QStringLiteral("colNota"), QStringLiteral("Nota"), QStringLiteral("Nota"), 100};
        nota.FillRest = true;
        TGridColumn hint{QStringLiteral("colHint"), QStringLiteral("Clave_HINT"), QStringLiteral("H"), 60};
        Grid.SetColumns({sel, tipo, clave, nota, hint});
        Grid.SetFooterCountColumn(2);
        Grid.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Grid));
    }

    QList<int> Column(const QString& Field) const {
        QList<int> out;
        for (int r = 0; r < Table.RecordCount(); ++r)
            out << Table.Cell(r, Table.FieldByName(Field)->Index()).toInt();
        return out;
    }
    QPoint CellCenter(int ViewRow, int Col) const {
        return Grid.View()->visualRect(Grid.Model()->index(ViewRow, Col)).center();
    }

    TMemTable Table;
    TMemTableModel Model{&Table};
    TDataGrid Grid;
};

TEST_F(GridTest, FiltersDecideTheViewRowsAndTheFooterCountsThem) {
    TDataGridModel* m = Grid.Model();
    EXPECT_EQ(m->ViewRowCount(), 8);
    EXPECT_EQ(Grid.FooterText(), QStringLiteral("8"));

    const struct {
        int Column;
        QStringList Allowed;
        QList<int> SourceRows;
    } cases[] = {
        {2, {QStringLiteral("PAN"), QStringLiteral("LECHE")}, {2, 3}},
        {1, {QStringLiteral("Musica")}, {1, 5}}, // image columns filter by description
        {0, {QStringLiteral("0")}, {2, 5}},      // tick boxes by 1/0
    };
    for (const auto& c : cases) {
        m->ClearFilters();
        m->SetColumnFilter(c.Column, c.Allowed);
        EXPECT_EQ(m->ViewSourceRows(), c.SourceRows) << c.Column;
        EXPECT_EQ(Grid.FooterText(), QString::number(c.SourceRows.size()));
        EXPECT_EQ(Grid.View()->model()->rowCount(), c.SourceRows.size());
        for (int v = 0; v < c.SourceRows.size(); ++v) {
            EXPECT_EQ(m->SourceRow(v), c.SourceRows[v]);
            EXPECT_EQ(m->ViewRow(c.SourceRows[v]), v);
        }
    }
    // Two filters combine; a hidden row maps to no view row.
    m->ClearFilters();
    m->SetColumnFilter(1, {QStringLiteral("Comerciales")});
    m->SetColumnFilter(0, {QStringLiteral("1")});
    EXPECT_EQ(m->ViewSourceRows(), (QList<int>{0, 4, 7}));
    EXPECT_EQ(m->ViewRow(2), -1);
    EXPECT_EQ(m->ViewValue(1, QStringLiteral("Clave")).toString(), QStringLiteral("CAFE03"));

    // Unticking a row in a tick-filtered view hides it at once.
    ASSERT_TRUE(m->ToggleCheck(0, 0));
    EXPECT_EQ(m->ViewSourceRows(), (QList<int>{4, 7}));

    // Rows added to the table show up and are counted when they pass.
    m->ClearFilters();
    Table.Append();
    Table.FieldByName(QStringLiteral("Clave"))->SetValue(QStringLiteral("NUEVO"));
    Table.Post();
    EXPECT_EQ(m->ViewRowCount(), 9);
    EXPECT_EQ(Grid.FooterText(), QStringLiteral("9"));
    EXPECT_EQ(m->DistinctTexts(1), (QStringList{QString(), QStringLiteral("Comerciales"),
                                                QStringLiteral("Musica"), QStringLiteral("Voicetrack")}));
}

TEST_F(GridTest, TickBoxStoresOneOrZeroAtOnce) {
    const QList<int> before = Column(QStringLiteral("Seleccionado"));
    // A click anywhere in the tick cell; the table holds the value without any further step.
    QTest::mouseClick(Grid.View()->viewport(), Qt::LeftButton, {}, CellCenter(0, 0) + QPoint(9, 0));
    EXPECT_EQ(Table.Cell(0, 0).toInt(), 0);
    QTest::mouseClick(Grid.View()->viewport(), Qt::LeftButton, {}, CellCenter(2, 0));
    EXPECT_EQ(Table.Cell(2, 0).toInt(), 1);
    EXPECT_EQ(Table.Cell(2, 0).typeId(), QMetaType::Int);
    // Space on the focused tick cell toggles too; clicks on other columns change nothing.
    Grid.SetFocusedRow(2);
    Grid.FocusFirstColumn();
    QTest::keyClick(Grid.View(), Qt::Key_Space);
    EXPECT_EQ(Table.Cell(2, 0).toInt(), 0);
    QTest::mouseClick(Grid.View()->viewport(), Qt::LeftButton, {}, CellCenter(3, 2));
    EXPECT_EQ(Column(QStringLiteral("Seleccionado")).mid(3), before.mid(3));
    EXPECT_EQ(Grid.Model()->index(3, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(Grid.Model()->index(5, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
}

TEST_F(GridTest, CellClickReportsTheCellAndFocusCanMoveToTheFirstColumn) {
    int row = -1, col = -1;
    QObject::connect(&Grid, &TDataGrid::CellClick, [&](int r, int c) { row = r, col = c; });
    QTest::mouseClick(Grid.View()->viewport(), Qt::LeftButton, {}, CellCenter(4, 2));
    EXPECT_EQ(row, 4);
    EXPECT_EQ(col, 2);
    EXPECT_EQ(Grid.FocusedRow(), 4);
    EXPECT_EQ(Grid.FocusedColumn(), 2);
    Grid.FocusFirstColumn();
    EXPECT_EQ(Grid.FocusedRow(), 4);
    EXPECT_EQ(Grid.FocusedColumn(), 0);
}

TEST_F(GridTest, IncrementalSearchFollowsTheTypedText) {
    Grid.SetFocusedRow(0);
    Grid.SetFocusedColumn(2);
    QTest::keyClicks(Grid.View(), QStringLiteral("pa"));
    EXPECT_EQ(Grid.FocusedRow(), 3);
    EXPECT_EQ(Grid.View()->IncrementalText(), QStringLiteral("pa"));
    // A key that matches nothing is refused; the focus stays.
    QTest::keyClick(Grid.View(), Qt::Key_X);
    EXPECT_EQ(Grid.View()->IncrementalText(), QStringLiteral("pa"));
    EXPECT_EQ(Grid.FocusedRow(), 3);
    // Searching goes on from the focused row and wraps to the top.
    QTest::keyClick(Grid.View(), Qt::Key_Escape);
    QTest::keyClicks(Grid.View(), QStringLiteral("cafe"));
    EXPECT_EQ(Grid.FocusedRow(), 4);
    QTest::keyClick(Grid.View(), Qt::Key_Backspace);
    EXPECT_EQ(Grid.View()->IncrementalText(), QStringLiteral("caf"));
    // From the tick column the search looks at the next text column (Clave).
    Grid.SetFocusedRow(5);
    Grid.FocusFirstColumn();
    QTest::keyClicks(Grid.View(), QStringLiteral("lec"));
    EXPECT_EQ(Grid.FocusedRow(), 2);
    EXPECT_EQ(Grid.FocusedColumn(), 0);
    // Only view rows are searched.
    Grid.Model()->SetColumnFilter(1, {QStringLiteral("Comerciales")});
    Grid.SetFocusedRow(0);
    QTest::keyClick(Grid.View(), Qt::Key_Escape);
    QTest::keyClicks(Grid.View(), QStringLiteral("p"));
    EXPECT_EQ(Grid.FocusedSourceRow(), 0);
    EXPECT_TRUE(Grid.View()->IncrementalText().isEmpty());
}

TEST_F(GridTest, TopRowAndFocusedRowCanBeRestored) {
    Grid.resize(500, 90); // room for about three rows
    QApplication::processEvents();
    Grid.SetTopRow(4);
    Grid.SetFocusedRow(5);
    EXPECT_EQ(Grid.TopRow(), 4);
    EXPECT_EQ(Grid.FocusedRow(), 5);
    Grid.SetTopRow(0);
    EXPECT_EQ(Grid.TopRow(), 0);
    EXPECT_EQ(Grid.View()->rowAt(0), 0);
}

TEST(GridWidths, ColumnsFillTheWidth) {
    const struct {
        QList<int> Widths;
        QList<bool> Fixed, Rest;
        int Available;
        QList<int> Expected;
    } cases[] = {
        // Room to spare: the rest column takes it.
        {{32, 100, 50}, {true, false, false}, {false, false, true}, 400, {32, 100, 268}},
        // Too narrow: fixed columns keep their width, the rest gets its minimum, others shrink.
        {{32, 200, 200, 10},
         {true, false, false, false},
         {false, false, false, true},
         332,
         {32, 120, 120, 60}},
        // No rest column: the scalable ones shrink to fit exactly.
        {{32, 100, 300}, {true, false, false}, {false, false, false}, 232, {32, 50, 150}},
        // No rest column and room to spare: widths stay as designed.
        {{40, 60}, {false, false}, {false, false}, 500, {40, 60}},
    };
    for (const auto& c : cases) {
        const QList<int> w = TDataGridModel::FitWidths(c.Widths, c.Fixed, c.Rest, c.Available);
        EXPECT_EQ(w, c.Expected) << c.Available;
    }
}

TEST_F(GridTest, ColumnsAreFittedToTheGridWidth) {
    QApplication::processEvents();
    int total = 0;
    for (int i = 0; i < Grid.Model()->columnCount(); ++i)
        total += Grid.View()->horizontalHeader()->sectionSize(i);
    EXPECT_EQ(total, Grid.View()->viewport()->width());
    EXPECT_EQ(Grid.View()->horizontalHeader()->sectionSize(0), 32);
    EXPECT_FALSE(Grid.View()->isSortingEnabled());
    EXPECT_FALSE(Grid.View()->horizontalHeader()->sectionsMovable());
}

TEST_F(GridTest, CellHintsFollowTheRules) {
    TDataGridView* v = Grid.View();
    const struct {
        int Row, Col;
        QString Hint;
    } cases[] = {
        {0, 2, QStringLiteral("uno")},           // Clave has a Clave_HINT column
        {4, 2, QString()},                       // ... which is null for this record
        {3, 1, QStringLiteral("Voicetrack")},    // image description
        {0, 3, QStringLiteral("primera\nnota")}, // memo field
        {1, 3, QString()},                       // empty memo
        {0, 4, QString()},                       // a plain text column
        {0, 0, QString()},                       // integer tick box
    };
    for (const auto& c : cases)
        EXPECT_EQ(GridCellHintText(v, CellCenter(c.Row, c.Col)), c.Hint) << c.Row << c.Col;

    ShowGridCellHint(v->viewport(), CellCenter(3, 1).x(), CellCenter(3, 1).y());
    EXPECT_TRUE(GridCellHintShown());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Voicetrack"));
    // Moving within the same cell keeps the hint; a cell without a hint hides it.
    ShowGridCellHint(v->viewport(), CellCenter(3, 1).x() + 1, CellCenter(3, 1).y());
    EXPECT_TRUE(GridCellHintShown());
    ShowGridCellHint(v->viewport(), CellCenter(3, 4).x(), CellCenter(3, 4).y());
    EXPECT_FALSE(GridCellHintShown());
    // Outside the data cells: nothing.
    ShowGridCellHint(v->viewport(), 5, v->viewport()->height() - 2);
    EXPECT_FALSE(GridCellHintShown());
    // A sender that is not a grid's drawing site is ignored.
    ShowGridCellHint(&Grid, CellCenter(3, 1).x(), CellCenter(3, 1).y());
    EXPECT_FALSE(GridCellHintShown());
    // The hint goes away by itself after 2.5 s.
    ShowGridCellHint(v->viewport(), CellCenter(0, 2).x(), CellCenter(0, 2).y());
    ASSERT_TRUE(GridCellHintShown());
    QTest::qWait(kGridCellHintMs / 2);
    EXPECT_TRUE(GridCellHintShown());
    EXPECT_TRUE(QTest::qWaitFor([] { return !GridCellHintShown(); }, 5000));
}

// The header's filter mark opens the column's values; choosing one filters to it, "(Todos)" clears.
TEST_F(GridTest, HeaderMarkFiltersByAChosenValue) {
    QHeaderView* h = Grid.View()->horizontalHeader();
    const QPoint marca(h->sectionViewportPosition(2) + h->sectionSize(2) - TDataGridHeader::kMarkWidth / 2,
                       h->height() / 2);
    auto elige = [&](const QString& Texto) {
        QStringList vistas;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* a : menu->actions()) {
                vistas << a->text();
                if (a->text() == Texto) a->trigger();
            }
            menu->close();
        });
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, marca);
        return vistas;
    };
    const QStringList vistas = elige(QStringLiteral("PAN"));
    EXPECT_TRUE(vistas.contains(QStringLiteral("(Todos)")));
    EXPECT_TRUE(vistas.contains(QStringLiteral("CAFE01")));
    EXPECT_EQ(Grid.Model()->ViewSourceRows(), QList<int>{3});
    EXPECT_TRUE(Grid.Model()->FilterDescription().contains(QStringLiteral("PAN")));
    elige(QStringLiteral("LECHE"));
    EXPECT_EQ(Grid.Model()->ViewSourceRows(), (QList<int>{2, 3}));
    elige(QStringLiteral("(Todos)"));
    EXPECT_EQ(Grid.Model()->ViewRowCount(), 8);
    EXPECT_FALSE(Grid.Model()->HasFilters());
}

} // namespace
