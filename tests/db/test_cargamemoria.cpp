// Loading query results into memory tables.
#include "platform/memtable/MemTableModel.h"
#include "support/MySqlTestUtil.h"
#include "support/RecordingProgress.h"

namespace {

struct CargaSqlite : ::testing::Test {
    std::unique_ptr<TZConnection> C;
    TMemTable Mem;
    void SetUp() override {
        C = NewSqlite(NewTempDir(QStringLiteral("carga")) + QStringLiteral("/c.db"));
        EjecutaSQL(C.get(),
                   QStringLiteral("CREATE TABLE t (ID INTEGER PRIMARY KEY, Nombre TEXT, Peso REAL)"));
        // The second row has a 300-character name, which is longer than the 255-character text
        // fields the load creates. It also has a NULL Peso, which checks that nulls survive the
        // copy.
        EjecutaSQL(C.get(), QStringLiteral("INSERT INTO t (Nombre, Peso) VALUES ('uno', 1.5), ('%1', NULL)")
                                .arg(QString(300, QLatin1Char('x'))));
    }
    // Returns the memory table's field names in the table's own order, so tests can compare whole
    // structures at once.
    QStringList Names() const { return Mem.FieldNames(); }
};

// The SELECT list puts the columns in a different order from the table's declared order (ID,
// Nombre, Peso). The expected names therefore show that the created structure follows the query.
TEST_F(CargaSqlite, CreatesTheStructureInQueryOrderWithTextOf255) {
    RecordingProgress P;
    // Only this test passes true as the fifth flag together with a RecordingProgress. The calls
    // recorded below show that this load drives one progress.
    CargaMemoria(&Mem, C.get(), QStringLiteral("SELECT Peso, Nombre, ID FROM t ORDER BY ID"),
                 QStringLiteral("Cargando"), true, false, true);
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("Peso"), QStringLiteral("Nombre"), QStringLiteral("ID")}));
    EXPECT_EQ(Mem.FieldByName(QStringLiteral("Nombre"))->DataType(), ftString);
    // SQLite's TEXT column has no declared length, yet the created string field still gets size
    // 255.
    EXPECT_EQ(Mem.FieldByName(QStringLiteral("Nombre"))->Size(), 255);
    EXPECT_EQ(Mem.FieldByName(QStringLiteral("Peso"))->DataType(), ftFloat);
    ASSERT_EQ(Mem.RecordCount(), 2);
    // RecNo counts from 1, so 1 means the cursor was put back on the first row after the copy.
    EXPECT_EQ(Mem.RecNo(), 1); // left on the first row
    EXPECT_EQ(Mem.FieldByName(QStringLiteral("Peso"))->AsFloat(), 1.5);
    Mem.Next();
    // The 300-character value from row two arrives cut to the field's 255 characters.
    EXPECT_EQ(Mem.FieldByName(QStringLiteral("Nombre"))->AsString().size(), 255);
    EXPECT_TRUE(Mem.FieldByName(QStringLiteral("Peso"))->IsNull());
    // Controls are disabled while rows are copied, and they must be enabled again once the load
    // returns.
    EXPECT_FALSE(Mem.ControlsDisabled());

    // One progress: maximum the row count, the caption as label, one step per row, removed.
    QStringList Ops;
    for (const auto& Call : P.Calls)
        Ops << Call.Op;
    EXPECT_EQ(Ops, (QStringList{QStringLiteral("show"), QStringLiteral("inc"), QStringLiteral("inc"),
                                QStringLiteral("remove")}));
    // The first call is the show. Its value is the query's row count, 2 here, and it matches the
    // two "inc" steps that follow.
    EXPECT_EQ(P.Calls.first().Value, 2);
    EXPECT_EQ(P.Calls.first().Label, QStringLiteral("Cargando"));
    EXPECT_FALSE(P.Calls.first().Cancelable);
}

// The second load selects Peso and a lower-case nombre from one row. Names are matched without
// regard to case, so nombre lands in the existing Nombre field. Peso is appended after the fields
// already present, and ID stays in the structure.
TEST_F(CargaSqlite, ReloadKeepsFieldsAddsNewOnesAndDropsOldRows) {
    CargaMemoria(&Mem, C.get(), QStringLiteral("SELECT ID, Nombre FROM t"), QString(), false, false, true);
    TField* Kept = Mem.FieldByName(QStringLiteral("Nombre"));
    CargaMemoria(&Mem, C.get(), QStringLiteral("SELECT Peso, nombre FROM t WHERE ID = 1"), QString(), false,
                 false, true);
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("ID"), QStringLiteral("Nombre"), QStringLiteral("Peso")}));
    // Pointer equality proves that a matching field is reused rather than rebuilt, so pointers
    // held by callers stay valid across a reload.
    EXPECT_EQ(Mem.FieldByName(QStringLiteral("Nombre")), Kept);
    ASSERT_EQ(Mem.RecordCount(), 1);
    // ID is null because the second query has no ID column. The row set was replaced, so the first
    // load's values do not remain.
    EXPECT_TRUE(Mem.FieldByName(QStringLiteral("ID"))->IsNull());
    EXPECT_EQ(Mem.FieldByName(QStringLiteral("Nombre"))->AsString(), QStringLiteral("uno"));

    // With clear fields the structure is the query's alone.
    CargaMemoria(&Mem, C.get(), QStringLiteral("SELECT Peso FROM t"), QString(), false, true, true);
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("Peso")}));
    EXPECT_EQ(Mem.RecordCount(), 2);
}

TEST_F(CargaSqlite, EmptyResultLeavesTheTableOpenAndEmpty) {
    CargaMemoria(&Mem, C.get(), QStringLiteral("SELECT ID, Nombre FROM t"), QString(), false, false, true);
    // A query that matches nothing still goes through the same load path, including the progress
    // flag.
    CargaMemoria(&Mem, C.get(), QStringLiteral("SELECT ID, Nombre FROM t WHERE 1 = 0"), QString(), true,
                 false, true);
    EXPECT_TRUE(Mem.Active());
    EXPECT_TRUE(Mem.IsEmpty());
    // The two fields from the previous load survive, even though no rows arrive to fill them.
    EXPECT_EQ(Mem.FieldCount(), 2);
}

// The table is defined and opened beforehand, with NOMBRE three characters wide and an Extra field
// the query lacks. Because the last flag is false, ID and Peso are skipped and no fields are
// added.
TEST_F(CargaSqlite, FieldsTheTableLacksArePassedOverWithoutCopyStructure) {
    Mem.AddField(QStringLiteral("NOMBRE"), ftString, 3);
    Mem.AddField(QStringLiteral("Extra"), ftInteger);
    Mem.Open();
    CargaMemoria(&Mem, C.get(), QStringLiteral("SELECT ID, Nombre, Peso FROM t ORDER BY ID"), QString(),
                 false, false, false);
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("NOMBRE"), QStringLiteral("Extra")}));
    ASSERT_EQ(Mem.RecordCount(), 2);
    // FieldByName matches "Nombre" to NOMBRE without regard to case. The value "uno" fits the
    // three-character field exactly.
    EXPECT_EQ(Mem.FieldByName(QStringLiteral("Nombre"))->AsString(), QStringLiteral("uno"));
    Mem.Next();
    // The 300 x's are cut to the three characters that NOMBRE allows.
    EXPECT_EQ(Mem.FieldByName(QStringLiteral("Nombre"))->AsString(), QStringLiteral("xxx"));
}

// A first load fills two rows. The failing load then passes true for clear fields, yet the
// structure, the rows, the enabled controls and the model all stay as they were.
TEST_F(CargaSqlite, FailingOpenKeepsThePreviousRowsAndLeavesADump) {
    LogFolder Log;
    RecordingProgress P;
    // The model wraps Mem, so its rowCount shows what an attached view would see after the
    // failure.
    TMemTableModel Model(&Mem);
    CargaMemoria(&Mem, C.get(), QStringLiteral("SELECT ID, Nombre FROM t"), QString(), true, false, true);
    // Clearing the recorded calls means that only the failing load's progress activity is left to
    // inspect.
    P.Calls.clear();
    EXPECT_THROW(CargaMemoria(&Mem, C.get(), QStringLiteral("SELECT ID FROM NoHay"), QStringLiteral("x"),
                              true, true, true),
                 EDatabaseError);
    EXPECT_EQ(Mem.RecordCount(), 2);
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("ID"), QStringLiteral("Nombre")}));
    EXPECT_FALSE(Mem.ControlsDisabled());
    EXPECT_EQ(Model.rowCount(), 2);
    // Exactly one dump is written, by the failed open of the missing table.
    EXPECT_EQ(Log.Dumps().size(), 1);
    EXPECT_EQ(P.Open, 0);
}

// SEC_TO_TIME(109815.25) is 30:30:15.25, longer than a day, and still maps to ftTime. TIMEDIFF
// gives -00:00:30, a negative span. 5000000000 is beyond 32 bits, so it needs ftLargeint. A typed
// NULL keeps its DOUBLE type as ftFloat.
TEST(CargaMySql, TypesOfTheServerBecomeTableTypes) {
    ScratchMySql My(QStringLiteral("h5_carga"));
    // Without a server connection the fixture's Conn is empty, and the test stops here instead of
    // dereferencing it.
    ASSERT_TRUE(My.Conn);
    TMemTable Mem;
    CargaMemoria(&Mem, My.Conn.get(),
                 QStringLiteral("SELECT 1 AS Seleccionado, CAST('2024-03-10 08:00:05' AS DATETIME) AS Fecha, "
                                "TIMEDIFF('2024-03-10 08:00:00', '2024-03-10 08:00:30') AS Neg, "
                                "SEC_TO_TIME(109815.25) AS Largo, CAST(NULL AS DOUBLE) AS Nada, "
                                "CAST(5000000000 AS SIGNED) AS Grande, _utf8mb4'Locución' AS Texto"),
                 QString(), false, false, true);
    struct Case {
        const char* Name;
        TFieldType Type;
    } Types[] = {{"Seleccionado", ftInteger}, {"Fecha", ftDateTime},  {"Neg", ftTime},    {"Largo", ftTime},
                 {"Nada", ftFloat},           {"Grande", ftLargeint}, {"Texto", ftString}};
    for (const Case& K : Types)
        EXPECT_EQ(Mem.FieldByName(QLatin1String(K.Name))->DataType(), K.Type) << K.Name;
    // The span is read in milliseconds, and the sign is kept: -30 s gives -30000.
    EXPECT_EQ(Mem.FieldByName(QStringLiteral("Neg"))->AsSpanMs(), -30000);
    // 109815.25 s times 1000 gives 109815250 ms, so the fraction of a second is kept.
    EXPECT_EQ(Mem.FieldByName(QStringLiteral("Largo"))->AsSpanMs(), 109815250);
    EXPECT_TRUE(Mem.FieldByName(QStringLiteral("Nada"))->IsNull());
    EXPECT_EQ(Mem.FieldByName(QStringLiteral("Grande"))->AsLargeInt(), 5000000000LL);
    EXPECT_EQ(Mem.FieldByName(QStringLiteral("Texto"))->AsString(), QStringLiteral("Locución"));
    const QDateTime F = Mem.FieldByName(QStringLiteral("Fecha"))->AsDateTime();
    // The DATETIME comes back as a UTC QDateTime carrying the server's wall-clock value 08:00:05.
    EXPECT_EQ(F, QDateTime(QDate(2024, 3, 10), QTime(8, 0, 5), Qt::UTC));
}

} // namespace
