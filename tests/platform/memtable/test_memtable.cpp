// Memory table: run-time fields, rows, sorting, update suspension and the item model over it.
#include "platform/memtable/MemTable.h"
#include "platform/memtable/MemTableModel.h"
#include "support/ZvmExceptions.h"

#include <gtest/gtest.h>

namespace {

// The text must match the format exactly, otherwise the result is an invalid QDateTime.
QDateTime At(const char* Text) {
    return QDateTime::fromString(QString::fromLatin1(Text), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// A table shaped like a report: a few types, including a span and a moment.
struct MemTableTest : ::testing::Test {
    TMemTable T;
    // Fields can be added only while the table is closed, so Open comes after all four AddField
    // calls.
    void SetUp() override {
        T.AddField(QStringLiteral("ID"), ftInteger);
        T.AddField(QStringLiteral("Fecha"), ftDateTime);
        T.AddField(QStringLiteral("Titulo"), ftString);
        T.AddField(QStringLiteral("DurAire"), ftTime);
        T.Open();
    }
    // Uses field names in other letter cases, which works because lookup ignores case. A null
    // Fecha leaves that field unset, and Dur may be span text, a qint64 of milliseconds or null.
    void Add(int Id, const char* Fecha, const QString& Titulo, const QVariant& Dur = QVariant()) {
        T.Append();
        T.FieldByName(QStringLiteral("id"))->SetAsInteger(Id);
        if (Fecha) T.FieldByName(QStringLiteral("FECHA"))->SetValue(At(Fecha));
        T.FieldByName(QStringLiteral("titulo"))->SetAsString(Titulo);
        T.FieldByName(QStringLiteral("duraire"))->SetValue(Dur);
        T.Post();
    }
    // Leaves the cursor at Eof, as the navigation test checks.
    QList<int> Ids() {
        QList<int> R;
        for (T.First(); !T.Eof(); T.Next())
            R << T.FieldByName(QStringLiteral("ID"))->AsInteger();
        return R;
    }
};

// 30:30:15.25 gives 30 × 3600000 + 30 × 60000 + 15250 = 109815250. Hours may exceed 24, up to 838,
// but minutes must stay below 60. A fraction is a decimal part of a second, so .5 is 500 ms, and
// 0.5 ms rounds to 1.
TEST(SpanText, ParsesMySqlTimeTexts) {
    struct Case {
        const char* Text;
        bool Ok;
        qint64 Ms;
    } Cases[] = {
        {"00:00:30", true, 30000},
        {"-00:00:30.000000", true, -30000},
        {"30:30:15.250000", true, 109815250},
        {"838:59:59", true, 3020399000},
        {"00:00:00.0005", true, 1},
        {"-00:00:00.5", true, -500},
        {"12:60:00", false, 0},
        {"abc", false, 0},
        {"", false, 0},
    };
    for (const Case& C : Cases) {
        qint64 Ms = 0;
        EXPECT_EQ(ParseSpanText(QString::fromLatin1(C.Text), Ms), C.Ok) << C.Text;
        if (C.Ok) {
            EXPECT_EQ(Ms, C.Ms) << C.Text;
        }
    }
    // Whole seconds print without a fraction; otherwise three fraction digits are shown.
    EXPECT_EQ(SpanText(-30000), QStringLiteral("-00:00:30"));
    EXPECT_EQ(SpanText(109815250), QStringLiteral("30:30:15.250"));
}

TEST_F(MemTableTest, FieldsAreFoundIgnoringCaseAndKeepTheirTypes) {
    // FindField returns the same field object as Fields(1). For an unknown name it returns null,
    // while FieldByName throws.
    EXPECT_EQ(T.FindField(QStringLiteral("fEcHa")), T.Fields(1));
    EXPECT_EQ(T.FindField(QStringLiteral("Nada")), nullptr);
    EXPECT_THROW(T.FieldByName(QStringLiteral("Nada")), EDatabaseError);
    EXPECT_EQ(T.FieldDefs().Count(), 4);
    // A string field added without a size gets kDefaultTextSize.
    EXPECT_EQ(T.FieldDefs()[2].Size, kDefaultTextSize);

    // Span text is stored as a qint64 count of milliseconds and read back as text with three
    // fraction digits: -4500 becomes -00:00:04.500.
    Add(7, "2024-03-10 08:00:00", QStringLiteral("Spot"), QStringLiteral("-00:00:04.5"));
    TField* Dur = T.FieldByName(QStringLiteral("DurAire"));
    EXPECT_EQ(Dur->AsSpanMs(), -4500);
    EXPECT_EQ(Dur->Value().metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(Dur->AsString(), QStringLiteral("-00:00:04.500"));
    const QDateTime F = T.FieldByName(QStringLiteral("Fecha"))->AsDateTime();
    // The value comes back as UTC with the same wall-clock text it was given.
    EXPECT_EQ(F.timeSpec(), Qt::UTC);
    EXPECT_EQ(F.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), QStringLiteral("2024-03-10 08:00:00"));
    EXPECT_EQ(T.FieldByName(QStringLiteral("ID"))->AsString(), QStringLiteral("7"));
    // A value of the wrong kind is refused, not stored as garbage.
    T.Edit();
    EXPECT_THROW(T.FieldByName(QStringLiteral("ID"))->SetAsString(QStringLiteral("x")), EConvertError);
    T.Cancel();
}

// The size counts characters, not bytes: five of the six accented letters are kept. An unsized
// string field is cut to 255 characters, while a memo keeps all 300.
TEST_F(MemTableTest, TextIsCutToTheFieldSize) {
    TMemTable Small;
    Small.AddField(QStringLiteral("Corto"), ftString, 5);
    Small.AddField(QStringLiteral("Largo"), ftString);
    Small.AddField(QStringLiteral("Memo"), ftMemo);
    Small.Open();
    Small.Append();
    Small.FieldByName(QStringLiteral("Corto"))->SetAsString(QStringLiteral("áéíóúñ"));
    Small.FieldByName(QStringLiteral("Largo"))->SetAsString(QString(300, QLatin1Char('x')));
    Small.FieldByName(QStringLiteral("Memo"))->SetAsString(QString(300, QLatin1Char('x')));
    Small.Post();
    EXPECT_EQ(Small.FieldByName(QStringLiteral("Corto"))->AsString(), QStringLiteral("áéíóú"));
    EXPECT_EQ(Small.FieldByName(QStringLiteral("Largo"))->AsString().size(), 255);
    EXPECT_EQ(Small.FieldByName(QStringLiteral("Memo"))->AsString().size(), 300);
}

TEST_F(MemTableTest, AppendEditCancelAndNavigation) {
    EXPECT_TRUE(T.Eof());
    // RecNo is 0 on an empty table and counts from 1 otherwise; the second posted row is 2.
    EXPECT_EQ(T.RecNo(), 0);
    Add(1, "2024-03-10 08:00:00", QStringLiteral("a"));
    Add(2, nullptr, QStringLiteral("b"));
    EXPECT_EQ(T.RecNo(), 2); // a posted row becomes current
    EXPECT_TRUE(T.FieldByName(QStringLiteral("Fecha"))->IsNull());
    // A null date time reads back as an invalid QDateTime.
    EXPECT_FALSE(T.FieldByName(QStringLiteral("Fecha"))->AsDateTime().isValid());

    // Writing outside edit state is an error; an edit that is cancelled leaves the row.
    EXPECT_THROW(T.FieldByName(QStringLiteral("Titulo"))->SetAsString(QStringLiteral("z")), EDatabaseError);
    T.First();
    T.Edit();
    T.FieldByName(QStringLiteral("Titulo"))->SetAsString(QStringLiteral("z"));
    EXPECT_EQ(T.FieldByName(QStringLiteral("Titulo"))->AsString(), QStringLiteral("z"));
    T.Cancel();
    EXPECT_EQ(T.FieldByName(QStringLiteral("Titulo"))->AsString(), QStringLiteral("a"));
    // An append that is cancelled adds nothing.
    T.Append();
    T.Cancel();
    EXPECT_EQ(T.RecordCount(), 2);

    EXPECT_EQ(Ids(), (QList<int>{1, 2}));
    EXPECT_TRUE(T.Eof());
    // Locate ignores case in both the field name and the value, so "B" finds "b".
    EXPECT_TRUE(T.Locate(QStringLiteral("titulo"), QStringLiteral("B")));
    EXPECT_EQ(T.RecNo(), 2);
    // Deletes the current row, the one Locate moved to.
    T.Delete();
    EXPECT_EQ(Ids(), (QList<int>{1}));
}

TEST_F(MemTableTest, CloseDiscardsRowsAndKeepsFields) {
    Add(1, "2024-03-10 08:00:00", QStringLiteral("a"));
    T.Close();
    EXPECT_FALSE(T.Active());
    EXPECT_EQ(T.RecordCount(), 0);
    EXPECT_EQ(T.FieldCount(), 4);
    T.Open();
    EXPECT_TRUE(T.IsEmpty());
    // Fields can be added or cleared only while the table is closed.
    EXPECT_THROW(T.ClearFields(), EDatabaseError); // only while closed
    EXPECT_THROW(T.AddField(QStringLiteral("x"), ftInteger), EDatabaseError);
    T.Close();
    T.ClearFields();
    EXPECT_EQ(T.FieldCount(), 0);
    EXPECT_EQ(T.FieldDefs().Count(), 0);
}

TEST_F(MemTableTest, SortIsStableOnSeveralFieldsWithNullFirst) {
    Add(5, "2024-03-10 08:00:05", QStringLiteral("a"));
    Add(-1, "2024-03-10 08:00:00", QStringLiteral("loc"));
    Add(3, "2024-03-10 08:00:00", QStringLiteral("b"));
    Add(4, nullptr, QStringLiteral("c"));
    Add(3, "2024-03-10 08:00:00", QStringLiteral("b2"));
    T.SortOnFields({QStringLiteral("fecha"), QStringLiteral("id")});
    // The null Fecha sorts first, and ties on Fecha are broken by ID: -1, 3, 3, then 5 at
    // 08:00:05.
    EXPECT_EQ(Ids(), (QList<int>{4, -1, 3, 3, 5}));
    T.SetRecNo(4);
    EXPECT_EQ(T.FieldByName(QStringLiteral("Titulo"))->AsString(), QStringLiteral("b2")); // ties keep order
    // The second argument sorts descending. 5 comes first and the null comes last, while the
    // 08:00:00 rows keep their order -1, 3, 3 because the sort is stable.
    T.SortOnFields({QStringLiteral("Fecha")}, true);
    EXPECT_EQ(Ids(), (QList<int>{5, -1, 3, 3, 4}));
    EXPECT_THROW(T.SortOnFields({QStringLiteral("Nada")}), EDatabaseError);
}

TEST_F(MemTableTest, ModelShowsFieldNamesRawValuesAndTextAndWritesThrough) {
    TMemTableModel M(&T);
    Add(9, "2024-03-10 08:00:00", QStringLiteral("Spot"), qint64(30500));
    ASSERT_EQ(M.rowCount(), 1);
    ASSERT_EQ(M.columnCount(), 4);
    // UserRole on the header gives the field name; EditRole on a cell gives the raw value and
    // DisplayRole the text.
    EXPECT_EQ(M.headerData(3, Qt::Horizontal, Qt::UserRole).toString(), QStringLiteral("DurAire"));
    EXPECT_EQ(M.ColumnOf(QStringLiteral("duraire")), 3);
    EXPECT_EQ(M.data(M.index(0, 3), Qt::EditRole).toLongLong(), 30500);
    EXPECT_EQ(M.data(M.index(0, 3), Qt::DisplayRole).toString(), QStringLiteral("00:00:30.500"));
    // Date times are displayed as dd/MM/yyyy hh:mm:ss.
    EXPECT_EQ(M.data(M.index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("10/03/2024 08:00:00"));

    int Changed = 0;
    QObject::connect(&M, &QAbstractItemModel::dataChanged, [&] { ++Changed; });
    // setData edits and posts at once, emitting a single dataChanged and leaving the table in
    // browse state.
    EXPECT_TRUE(M.setData(M.index(0, 0), 0, Qt::EditRole));
    EXPECT_EQ(Changed, 1);
    EXPECT_EQ(T.FieldByName(QStringLiteral("ID"))->AsInteger(), 0); // posted at once
    EXPECT_EQ(T.DataSetState(), TDataSetState::dsBrowse);
    // A value the field cannot take makes setData return false and leaves the stored value
    // unchanged.
    EXPECT_FALSE(M.setData(M.index(0, 0), QStringLiteral("x"), Qt::EditRole));
    EXPECT_EQ(T.FieldByName(QStringLiteral("ID"))->AsInteger(), 0);
}

TEST_F(MemTableTest, SuspendedUpdatesResetTheModelOnceAtTheEnd) {
    TMemTableModel M(&T);
    Add(1, "2024-03-10 08:00:00", QStringLiteral("a"));
    int Resets = 0, Inserts = 0;
    QObject::connect(&M, &QAbstractItemModel::modelReset, [&] { ++Resets; });
    QObject::connect(&M, &QAbstractItemModel::rowsInserted, [&] { ++Inserts; });

    // Suspensions nest: only the EnableControls that matches the first DisableControls ends them.
    T.DisableControls();
    T.DisableControls(); // nested, as a loader inside a report does
    T.Close();
    T.Open();
    for (int I = 0; I < 3; ++I)
        Add(10 + I, "2024-03-10 09:00:00", QStringLiteral("x"));
    T.SortOnFields({QStringLiteral("ID")});
    // Views still see what they were last told, and reading it is safe.
    EXPECT_EQ(M.rowCount(), 1);
    T.EnableControls();
    EXPECT_EQ(Resets, 0);
    T.EnableControls();
    // The whole suspension ends in one modelReset, with no row inserts, however many rows were
    // changed.
    EXPECT_EQ(Resets, 1);
    EXPECT_EQ(Inserts, 0);
    EXPECT_EQ(M.rowCount(), 3);

    // Outside a suspension an append is announced as an insert.
    Add(20, nullptr, QStringLiteral("y"));
    EXPECT_EQ(Inserts, 1);
    EXPECT_EQ(M.rowCount(), 4);

    // Rows removed while suspended: the stale rows read as empty, never crash.
    T.DisableControls();
    T.Close();
    EXPECT_EQ(M.rowCount(), 4);
    // An index past the table's real rows yields an invalid QVariant.
    EXPECT_FALSE(M.data(M.index(3, 0), Qt::EditRole).isValid());
    T.EnableControls();
    // Ending the suspension brings the model's row count down to the empty table's.
    EXPECT_EQ(M.rowCount(), 0);
}

} // namespace
