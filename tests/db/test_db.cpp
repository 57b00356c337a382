// Connections, query objects, statement helpers and select-list text work, against a real SQLite
// file and the throwaway MariaDB server.
#include "support/MySqlTestUtil.h"

#include <QRegularExpression>

namespace {

// A refused connection returns no object instead of throwing. Each attempt writes a numbered log
// line carrying the EDatabaseError text.
TEST(NuevaConeccion, RefusedHostGivesNoneAfterElevenLoggedAttempts) {
    LogFolder Log;
    // Port 1 on the loopback refuses at once.
    auto C = NuevaConeccion(QStringLiteral("127.0.0.1:1"), QStringLiteral("MySQL"), QStringLiteral("zuvema"),
                            QStringLiteral("x"));
    EXPECT_EQ(C, nullptr);
    // The capture group takes the attempt number, so the test can check the attempt sequence and
    // not just the number of matching lines.
    const QRegularExpression Re(QStringLiteral(
        "ZvmDBUtils\\.NuevaConeccion: Error al conectarse\\((\\d+)\\) -> EDatabaseError: .+$"));
    QList<int> Numbers;
    for (const QString& L : Log.LogLines())
        if (auto M = Re.match(L); M.hasMatch()) Numbers << M.captured(1).toInt();
    // The attempts must be numbered 0 to 10 in log order, with none missing or repeated, which
    // makes eleven in all.
    EXPECT_EQ(Numbers, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// TestDbHost supplies a host with a port, and no database is named. DATABASE() then reports mysql,
// and the lower-case "d" still finds the alias D.
TEST(NuevaConeccion, HostWithPortAndDatabaseMySqlConnect) {
    auto C =
        NuevaConeccion(TestDbHost(), QStringLiteral("MySQL"), QStringLiteral("zuvema"), TestDbPassword());
    ASSERT_NE(C, nullptr);
    EXPECT_TRUE(C->Connected());
    // The protocol comes back as "mysql-5" although the type was passed as "MySQL".
    EXPECT_EQ(C->Protocol(), QStringLiteral("mysql-5"));
    EXPECT_EQ(AbrirQry(C.get(), QStringLiteral("SELECT DATABASE() AS D"))
                  ->FieldByName(QStringLiteral("d"))
                  ->AsString(),
              QStringLiteral("mysql"));
}

TEST(TZVMZQuery, FailingOpenAndExecuteLeaveADumpAndRaise) {
    LogFolder Log;
    const QString Dir = NewTempDir(QStringLiteral("sqlite"));
    auto C = NewSqlite(Dir + QStringLiteral("/x.db"));
    // The SQL uses bare newlines, so the dump check below can show that they are written out as
    // CRLF.
    const QString Bad = QStringLiteral("SELECT *\nFROM NoHay\nWHERE 1 = 1");

    EXPECT_THROW(AbrirQry(C.get(), Bad), EDatabaseError);
    ASSERT_EQ(Log.Dumps().size(), 1);
    const QString Dump = Log.Read(QStringLiteral("DEBUG/") + Log.Dumps().first());
    // The dump begins with the statement itself. The exception class and its message, which names
    // the missing table, follow it.
    EXPECT_TRUE(Dump.startsWith(QStringLiteral("SELECT *\r\nFROM NoHay\r\nWHERE 1 = 1")))
        << Dump.toStdString();
    EXPECT_TRUE(Dump.contains(QStringLiteral("EDatabaseError"))) << Dump.toStdString();
    EXPECT_TRUE(Dump.contains(QStringLiteral("NoHay"))) << Dump.toStdString();

    // Without the pause, the second dump could get the first one's name, and the count would stay
    // at 1.
    QThread::msleep(2); // dumps are named by the millisecond
    EXPECT_THROW(EjecutaSQL(C.get(), QStringLiteral("DELETE FROM NoHay")), EDatabaseError);
    EXPECT_EQ(Log.Dumps().size(), 2);

    // A plain library query raises without a dump.
    TZQuery Plain;
    Plain.SetConnection(C.get());
    Plain.SetSQLText(QStringLiteral("DELETE FROM NoHay"));
    // TZQuery is used directly, without the AbrirQry or EjecutaSQL wrappers, so the dump count
    // must not rise.
    EXPECT_THROW(Plain.ExecSQL(), EDatabaseError);
    EXPECT_EQ(Log.Dumps().size(), 2);
}

TEST(TZVMZQuery, ReadsRowsFieldsAndCountsOnSqlite) {
    const QString Dir = NewTempDir(QStringLiteral("sqlite"));
    auto C = NewSqlite(Dir + QStringLiteral("/x.db"));
    EjecutaSQL(C.get(), QStringLiteral("CREATE TABLE Estaciones (ID INTEGER PRIMARY KEY, Nombre TEXT)"));
    for (const char* N : {"Uno", "Dos", "Tres"})
        EjecutaSQL(C.get(),
                   QStringLiteral("INSERT INTO Estaciones (Nombre) VALUES ('%1')").arg(QLatin1String(N)));
    auto Q = AbrirQry(
        C.get(),
        QStringLiteral("SELECT ID, Cast(Nombre as char(50)) as Nombre\nFROM Estaciones\nORDER BY Nombre"));
    // RecordCount is already 3 right after the open, before any row has been walked.
    EXPECT_EQ(Q->RecordCount(), 3);
    QStringList Names;
    for (; !Q->Eof(); Q->Next())
        Names << Q->FieldByName(QStringLiteral("NOMBRE"))->AsString();
    // ORDER BY Nombre sorts alphabetically, giving Dos, Tres, Uno rather than insertion order.
    EXPECT_EQ(Names, (QStringList{QStringLiteral("Dos"), QStringLiteral("Tres"), QStringLiteral("Uno")}));
    // First rewinds the query after Eof, so the same query can be read again without reopening it.
    Q->First();
    EXPECT_FALSE(Q->Eof());
    EXPECT_EQ(Q->FieldByName(QStringLiteral("Nombre"))->AsString(), QStringLiteral("Dos"));

    // A bound value is stored unchanged, quotes and backslashes included.
    const QString Folder = QStringLiteral("\\\\srv\\O'Brien\\");
    auto U = NuevoQry(C.get());
    U->SetSQLText(QStringLiteral("UPDATE Estaciones SET Nombre = :N WHERE ID = 1"));
    // The parameter is named without the colon used in the SQL text.
    U->SetParam(QStringLiteral("N"), Folder);
    U->ExecSQL();
    EXPECT_EQ(AbrirQry(C.get(), QStringLiteral("SELECT Nombre FROM Estaciones WHERE ID = 1"))
                  ->Fields(0)
                  ->AsString(),
              Folder);
}

TEST(TZVMZQuery, ClosesWhenItsConnectionDisconnectsOrGoes) {
    const QString Dir = NewTempDir(QStringLiteral("sqlite"));
    auto C = NewSqlite(Dir + QStringLiteral("/x.db"));
    auto Q = AbrirQry(C.get(), QStringLiteral("SELECT 1 AS x"));
    // Disconnecting the connection closes every query opened on it.
    C->Disconnect();
    EXPECT_FALSE(Q->Active());
    Q->Open(); // connects again on demand
    EXPECT_TRUE(C->Connected());
    EXPECT_EQ(Q->FieldByName(QStringLiteral("X"))->AsInteger(), 1);
    // Destroying the connection closes the query and clears its Connection pointer. The next Open
    // then has no connection to use and throws.
    C.reset();
    EXPECT_FALSE(Q->Active());
    EXPECT_EQ(Q->Connection(), nullptr);
    EXPECT_THROW(Q->Open(), EDatabaseError);
}

// Against MySQL, the second insert returns 2. Rows affected would be 1, so 1 and 2 are the new
// auto_increment ids. Leading spaces and newlines do not stop an INSERT from being recognised.
TEST(EjecutaSQL, ResultsOnMySqlAndSqlite) {
    ScratchMySql My(QStringLiteral("h5_ejecuta"));
    ASSERT_TRUE(My.Conn);
    TZConnection* C = My.Conn.get();
    EXPECT_EQ(EjecutaSQL(C, QStringLiteral("CREATE TABLE t (id int auto_increment primary key, v int)")), -1);
    const qint64 First = EjecutaSQL(C, QStringLiteral("   insert into t (v) values (1)"));
    EXPECT_EQ(First, 1);
    EXPECT_EQ(EjecutaSQL(C, QStringLiteral("\n insert into t (v) values (1)")), 2);
    struct Case {
        const char* Sql;
        qint64 Result;
    } Cases[] = {
        {"UPDATE t SET v = 5 WHERE id = 99", 0}, // matches nothing
        {"update t set v = 1 where id = 1", 0},  // matches, changes nothing
        {"UPDATE t SET v = 2", 2},
        {"DELETE FROM t WHERE id = 2", 1},
        {"REPLACE INTO t (id, v) VALUES (1, 9)", -1},
        {"CREATE TABLE u (x int)", -1},
    };
    for (const Case& K : Cases)
        EXPECT_EQ(EjecutaSQL(C, QString::fromLatin1(K.Sql)), K.Result) << K.Sql;

    // The statement is saved to the file before it runs.
    const QString File = NewTempDir(QStringLiteral("sql")) + QStringLiteral("/s.sql");
    // The third argument is a file path. The statement is written there even though running it
    // then throws.
    EXPECT_THROW(EjecutaSQL(C, QStringLiteral("INSERT INTO nohay VALUES (1)"), File), EDatabaseError);
    QFile F(File);
    ASSERT_TRUE(F.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(F.readAll()).trimmed(), QStringLiteral("INSERT INTO nohay VALUES (1)"));

    // On SQLite every statement returns -1, inserts and updates included.
    const QString Dir = NewTempDir(QStringLiteral("sqlite"));
    auto S = NewSqlite(Dir + QStringLiteral("/x.db"));
    EXPECT_EQ(EjecutaSQL(S.get(), QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v int)")), -1);
    EXPECT_EQ(EjecutaSQL(S.get(), QStringLiteral("insert into t (v) values (1)")), -1);
    EXPECT_EQ(EjecutaSQL(S.get(), QStringLiteral("UPDATE t SET v = 2")), -1);
}

// The AfterConnect counter and two CONNECTION_ID reads show whether VerificaConeccion reconnects.
// The second call differs only in the letter case of the database and user names.
TEST(VerificaConeccion, SameSettingsTwiceConnectOnce) {
    TZConnection C;
    int Connects = 0;
    QObject::connect(&C, &TZConnection::AfterConnect, [&] { ++Connects; });
    QString Errors;
    const QString Host = TestDbHost();
    ASSERT_TRUE(VerificaConeccion(&C, Host, QStringLiteral("mysql"), QStringLiteral("zuvema"),
                                  TestDbPassword(), Errors))
        << Errors.toStdString();
    const qint64 Id1 = AbrirQry(&C, QStringLiteral("SELECT CONNECTION_ID() AS I"))->Fields(0)->AsLargeInt();
    EXPECT_TRUE(VerificaConeccion(&C, Host, QStringLiteral("MYSQL"), QStringLiteral("ZUVEMA"),
                                  TestDbPassword(), Errors));
    const qint64 Id2 = AbrirQry(&C, QStringLiteral("SELECT CONNECTION_ID() AS I"))->Fields(0)->AsLargeInt();
    EXPECT_EQ(Connects, 1);
    EXPECT_EQ(Id1, Id2);
    EXPECT_TRUE(Errors.isEmpty());

    // A password that differs (letter case counts) reconnects, and its failure is reported.
    Errors = QStringLiteral("antes");
    EXPECT_FALSE(VerificaConeccion(&C, Host, QStringLiteral("mysql"), QStringLiteral("zuvema"),
                                   TestDbPassword().toUpper(), Errors));
    EXPECT_TRUE(Errors.startsWith(QStringLiteral("antes\n\r"))) << Errors.toStdString();
    // "antes\n\r" is 7 characters, so a size above 7 means a message was actually appended.
    EXPECT_GT(Errors.size(), 7);
    // The failed reconnect leaves the connection disconnected, not still on the old session.
    EXPECT_FALSE(C.Connected());
}

TEST(CreaBaseDatos, StatementCollationAndErrors) {
    LogFolder Log;
    // With debug mode on, CreaBaseDatos writes each statement to DEBUG/CreateDatabase_<name>.sql,
    // and the checks below read those files.
    SetDebugMode(true);
    ScratchMySql My(QStringLiteral("h5_crea"));
    ASSERT_TRUE(My.Conn);
    TZConnection* C = My.Conn.get();
    // The preset text shows that a successful call clears Errors.
    QString Errors = QStringLiteral("viejo");
    EXPECT_TRUE(CreaBaseDatos(C, QStringLiteral("h5_crea_a"), Errors));
    EXPECT_TRUE(Errors.isEmpty());
    EXPECT_EQ(Log.Read(QStringLiteral("DEBUG/CreateDatabase_h5_crea_a.sql")).trimmed(),
              QStringLiteral("CREATE DATABASE IF NOT EXISTS h5_crea_a"));
    // Existence is checked with the name in upper case, so the lookup ignores case.
    EXPECT_TRUE(ExisteBaseDatos(C, QStringLiteral("H5_CREA_A")));

    // The optional fourth argument becomes a COLLATE clause at the end of the statement.
    EXPECT_TRUE(CreaBaseDatos(C, QStringLiteral("h5_crea_b"), Errors, QStringLiteral("utf8mb4_bin")));
    EXPECT_EQ(Log.Read(QStringLiteral("DEBUG/CreateDatabase_h5_crea_b.sql")).trimmed(),
              QStringLiteral("CREATE DATABASE IF NOT EXISTS h5_crea_b COLLATE utf8mb4_bin"));
    EXPECT_EQ(AbrirQry(C, QStringLiteral("SELECT DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA "
                                         "WHERE SCHEMA_NAME = 'h5_crea_b'"))
                  ->Fields(0)
                  ->AsString(),
              QStringLiteral("utf8mb4_bin"));

    // An unknown collation makes the call fail. Errors starts with the exception class, and the
    // debug file holds the statement, a blank line and then the class, separated by CRLF.
    EXPECT_FALSE(CreaBaseDatos(C, QStringLiteral("h5_crea_c"), Errors, QStringLiteral("no_such_collation")));
    EXPECT_TRUE(Errors.startsWith(QStringLiteral("EDatabaseError: "))) << Errors.toStdString();
    const QStringList Lines =
        Log.Read(QStringLiteral("DEBUG/CreateDatabase_h5_crea_c.sql")).split(QStringLiteral("\r\n"));
    ASSERT_GE(Lines.size(), 4);
    EXPECT_EQ(Lines[1], QString());
    EXPECT_EQ(Lines[2], QStringLiteral("EDatabaseError"));
    SetDebugMode(false);

    EjecutaSQL(C, QStringLiteral("CREATE TABLE h5_crea_a.Cosas (x int)"));
    // The table was created as Cosas and is found as cosas. A missing table or a missing database
    // both give false.
    EXPECT_TRUE(ExisteTabla(C, QStringLiteral("h5_crea_a"), QStringLiteral("cosas")));
    EXPECT_FALSE(ExisteTabla(C, QStringLiteral("h5_crea_a"), QStringLiteral("otras")));
    EXPECT_FALSE(ExisteTabla(C, QStringLiteral("h5_crea_z"), QStringLiteral("cosas")));
    // ExisteBaseDatosEnServidor takes a host, user and password instead of an open connection.
    EXPECT_TRUE(ExisteBaseDatosEnServidor(TestDbHost(), QStringLiteral("zuvema"), TestDbPassword(),
                                          QStringLiteral("h5_crea_a")));
    EXPECT_FALSE(ExisteBaseDatosEnServidor(TestDbHost(), QStringLiteral("zuvema"), TestDbPassword(),
                                           QStringLiteral("h5_crea_z")));
    // h5_crea_c was never created, so only the two databases that succeeded are dropped.
    for (const char* B : {"h5_crea_a", "h5_crea_b"})
        EjecutaSQL(C, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(QLatin1String(B)));
}

// Each case gives the select-list items, then the item names, then the names with the table prefix
// removed. Commas inside parentheses or quotes do not split items, and DISTINCT is dropped but
// distinct_total is kept. SELECT * FROM a sub-select uses the inner list. An item without AS keeps
// its whole text as its name.
TEST(SelectLists, ItemsAndNames) {
    struct Case {
        const char* Sql;
        QStringList Items;
        QStringList Names;
        QStringList Stripped;
    } Cases[] = {
        {R"(SELECT DISTINCT a, IFNULL(b,'x,y') AS c, "d,e" FROM t)",
         {"a", "IFNULL(b,'x,y') AS c", "\"d,e\""},
         {"a", "c", "\"d,e\""},
         {"a", "c", "\"d,e\""}},
        {"SELECT * FROM (SELECT t.a, t.b FROM t) x", {"t.a", "t.b"}, {"t.a", "t.b"}, {"a", "b"}},
        {"select f(g(1, 2), (3, 4)) as n,\n  CONCAT('a(', \"b)\", ',') x from t",
         {"f(g(1, 2), (3, 4)) as n", "CONCAT('a(', \"b)\", ',') x"},
         {"n", "CONCAT('a(', \"b)\", ',') x"},
         {"n", "CONCAT('a(', \"b)\", ',') x"}},
        // A quote inside text of the other kind, or escaped, is text.
        {R"(SELECT "it's" AS a, 'say "hi", \'x,' AS b, c FROM t)",
         {"\"it's\" AS a", "'say \"hi\", \\'x,' AS b", "c"},
         {"a", "b", "c"},
         {"a", "b", "c"}},
        {"SELECT distinct_total, x.y AS z FROM t",
         {"distinct_total", "x.y AS z"},
         {"distinct_total", "z"},
         {"distinct_total", "z"}},
        {"SELECT a, (b FROM t", {"a"}, {"a"}, {"a"}}, // unbalanced tail is dropped
        {"UPDATE t SET a = 1", {}, {}, {}},
    };
    for (const Case& K : Cases) {
        const QString Sql = QString::fromUtf8(K.Sql);
        EXPECT_EQ(ColumnasSelect(Sql), K.Items) << K.Sql;
        EXPECT_EQ(NombresColumnas(Sql), K.Names) << K.Sql;
        EXPECT_EQ(NombresColumnas(Sql, true), K.Stripped) << K.Sql;
    }
    // The sub-select after FROM is returned without its outer parentheses. A nested SELECT is kept
    // whole, and the ')' inside quotes does not close it.
    EXPECT_EQ(ExtraeSubSelect(QStringLiteral(
                  "  SELECT * FROM (SELECT a, (SELECT max(b) FROM u) m FROM t WHERE c = ')') q")),
              QStringLiteral("SELECT a, (SELECT max(b) FROM u) m FROM t WHERE c = ')'"));
    // An unclosed sub-select gives an empty string.
    EXPECT_EQ(ExtraeSubSelect(QStringLiteral("SELECT * FROM (SELECT a FROM t")), QString());
    // AS is found in any letter case and with extra spaces. Without AS, the trimmed item is
    // returned unchanged.
    EXPECT_EQ(AliasColumna(QStringLiteral(" CAST(x AS char(5)) as  Nombre ")), QStringLiteral("Nombre"));
    EXPECT_EQ(AliasColumna(QStringLiteral(" t.a ")), QStringLiteral("t.a"));
}

TEST(AssignConnections, TagsDecideConnectionAndOpening) {
    const QString Dir = NewTempDir(QStringLiteral("sqlite"));
    auto C = NewSqlite(Dir + QStringLiteral("/x.db"));
    auto Other = NewSqlite(Dir + QStringLiteral("/y.db"));
    // This connection is configured for an SQLite file but never connected, so it can test the
    // skip of a query whose connection is closed.
    auto Closed = std::make_unique<TZConnection>();
    Closed->SetProtocol(kProtocolSqlite);
    Closed->SetDatabase(Dir + QStringLiteral("/z.db"));

    QObject Form;
    Form.setObjectName(QStringLiteral("frmPrueba"));
    // Every object is a child of Form, so AssignConnections finds them by walking Form's children.
    auto MakeQ = [&](const char* Name, int Tag, TZConnection* Conn) {
        auto* Q = new TZVMZQuery(&Form);
        Q->setObjectName(QLatin1String(Name));
        Q->SetTag(Tag);
        Q->SetConnection(Conn);
        Q->SetSQLText(QStringLiteral("SELECT 1 AS x"));
        return Q;
    };
    TZVMZQuery* Q0 = MakeQ("qry0", 0, nullptr);
    TZVMZQuery* Q1 = MakeQ("qry1", 1, Other.get());
    TZVMZQuery* Q2 = MakeQ("qry2", 2, Other.get());
    TZVMZQuery* Q2Closed = MakeQ("qry2b", 2, Closed.get());
    TZVMZQuery* Q3 = MakeQ("qry3", 3, nullptr);
    auto* Mem0 = new TMemTable(&Form);
    Mem0->AddField(QStringLiteral("a"), ftInteger);
    auto* Mem3 = new TMemTable(&Form);
    Mem3->SetTag(3);
    Mem3->AddField(QStringLiteral("a"), ftInteger);

    // The tag decides each query's fate. Tag 0 gets C and is opened. Tag 1 gets C but stays
    // closed. Tag 2 keeps its own connection and opens only if that connection is connected. Tag 3
    // is left alone, and memory tables open only at tag 0.
    AssignConnections(C.get(), &Form);
    EXPECT_EQ(Q0->Connection(), C.get());
    EXPECT_TRUE(Q0->Active());
    EXPECT_EQ(Q1->Connection(), C.get());
    EXPECT_FALSE(Q1->Active());
    EXPECT_EQ(Q2->Connection(), Other.get());
    EXPECT_TRUE(Q2->Active());
    EXPECT_FALSE(Q2Closed->Active()); // its connection is not connected: skipped
    // The walk does not connect the closed connection to open its query.
    EXPECT_FALSE(Closed->Connected());
    EXPECT_EQ(Q3->Connection(), nullptr);
    EXPECT_FALSE(Q3->Active());
    EXPECT_TRUE(Mem0->Active());
    EXPECT_FALSE(Mem3->Active());
}

// Bad is created before Good, so Good ends up open only if the walk carries on after Bad's open
// fails.
TEST(AssignConnections, AFailingOpenIsLoggedInDebugModeAndTheWalkGoesOn) {
    LogFolder Log;
    SetDebugMode(true);
    const QString Dir = NewTempDir(QStringLiteral("sqlite"));
    auto C = NewSqlite(Dir + QStringLiteral("/x.db"));
    QObject Form;
    Form.setObjectName(QStringLiteral("frmPrueba"));
    auto* Bad = new TZVMZQuery(&Form);
    Bad->setObjectName(QStringLiteral("qryMala"));
    Bad->SetSQLText(QStringLiteral("SELECT * FROM NoHay"));
    auto* Good = new TZVMZQuery(&Form);
    Good->SetSQLText(QStringLiteral("SELECT 1 AS x"));
    AssignConnections(C.get(), &Form);
    SetDebugMode(false);
    EXPECT_TRUE(Good->Active());
    EXPECT_FALSE(Bad->Active());
    // The log line names the form and the query by object name, joined by a colon, so both need
    // setObjectName to show up here.
    EXPECT_TRUE(
        Log.LogLines()
            .join(QLatin1Char('\n'))
            .contains(QStringLiteral(
                "TFrmBtnPanelBase.AssignConnections: No se puedo abrir el dataset frmPrueba:qryMala")));
}

} // namespace
