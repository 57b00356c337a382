// The spot report against play logs on the throwaway MariaDB.
#include "proof/EstructuraBDOndaria.h"
#include "proof/ReporteSpots.h"
#include "support/MySqlTestUtil.h"
#include "support/PlayLogFixture.h"
#include "support/RecordingProgress.h"
#include "support/ScriptedPrompts.h"

#include <QSqlQuery>
#include <QThread>

namespace {

// Parses the report's text layout and passes it through NaiveDateTime. Txt below formats back to
// the same layout, so rows compare as plain strings.
QDateTime At(const QString& Text) {
    return NaiveDateTime(QDateTime::fromString(Text, QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}
QString Txt(const QDateTime& D) {
    return D.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// A row of memReporte as the tests compare it.
struct TRow {
    QString Fecha;
    int ID;
    int TipoAudio;
    QString Fin;
    // DurAire read as a span in milliseconds.
    qint64 DurMs;
    bool operator==(const TRow& O) const {
        return Fecha == O.Fecha && ID == O.ID && TipoAudio == O.TipoAudio && Fin == O.Fin && DurMs == O.DurMs;
    }
};
// Lets gtest print mismatching rows field by field instead of as raw bytes.
std::ostream& operator<<(std::ostream& S, const TRow& R) {
    return S << "{" << R.Fecha.toStdString() << ", " << R.ID << ", " << R.TipoAudio << ", "
             << R.Fin.toStdString() << ", " << R.DurMs << "}";
}

struct ReportTest : ::testing::Test {
    // The fields work together as follows. Log seeds play-log tables on the test server. Prompts
    // and Progress capture message dialogs and busy or progress calls. Logs reads the log folder.
    // Mem receives the report, and AskedIds records each station id the report looked up.
    PlayLogFixture Log;
    ScriptedPrompts Prompts;
    RecordingProgress Progress;
    LogFolder Logs;
    TMemTable Mem;
    QList<int> AskedIds;

    // Station 7 with commercials and other audios on. Every test starts from these parameters and
    // switches off only what it checks.
    TReporteParams Params(const char* Fecha1, const char* Fecha2) {
        TReporteParams P;
        P.HayEstacion = true;
        P.EstacionID = 7;
        P.Fecha1 = QDate::fromString(QLatin1String(Fecha1), Qt::ISODate);
        P.Fecha2 = QDate::fromString(QLatin1String(Fecha2), Qt::ISODate);
        P.Comerciales = P.OtrosAudios = true;
        // The lookup records the id it was asked for and points the report at the fixture's
        // server, so the report connects to the throwaway database.
        P.GetCabinaIP = [this](int Id) {
            AskedIds << Id;
            return Log.Host();
        };
        return P;
    }
    // Walks Mem from First to Eof, so afterwards the cursor sits past the last record.
    QList<TRow> Rows() {
        QList<TRow> R;
        for (Mem.First(); !Mem.Eof(); Mem.Next())
            R.append({Txt(Mem.FieldByName(QStringLiteral("Fecha"))->AsDateTime()),
                      Mem.FieldByName(QStringLiteral("ID"))->AsInteger(),
                      Mem.FieldByName(QStringLiteral("TipoAudio"))->AsInteger(),
                      Txt(Mem.FieldByName(QStringLiteral("fechafin"))->AsDateTime()),
                      Mem.FieldByName(QStringLiteral("DurAire"))->AsSpanMs()});
        return R;
    }
    QList<int> Ids() {
        QList<int> R;
        for (const TRow& Row : Rows())
            R << Row.ID;
        return R;
    }
    // Connections of user zuvema open on the server (the fixture's own included).
    int OpenConnections() {
        QSqlQuery Q(Log.Conexion());
        Q.exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = 'zuvema'"));
        // Returns -1 when the query yields no row, which keeps failures distinct from a real count
        // of zero.
        return Q.next() ? Q.value(0).toInt() : -1;
    }
    // The server drops a closed connection's thread a moment after the client leaves.
    int SettledConnections(int Expected) {
        // Polls up to 50 times at 20 ms, about one second. It returns the last count even when
        // that count never settles, so the failing EXPECT shows the value.
        int N = OpenConnections();
        for (int I = 0; I < 50 && N != Expected; ++I) {
            QThread::msleep(20);
            N = OpenConnections();
        }
        return N;
    }
};

// One table per month touched, named by year and R plus the two-digit month. Because the range
// ends at midnight after Fecha2, a range ending on a month's last day also reads the next month.
// For example, 2024-01-31 alone reads R01 and R02, and 2024-12-31 reaches into the 2025 schema.
TEST(TablasReporte, MonthsTouchedByTheRange) {
    struct Case {
        const char* F1;
        const char* F2;
        QStringList Tablas;
    } Cases[] = {
        {"2024-03-10", "2024-03-10", {"REPORTES_ONDARIA_2024.R03"}},
        {"2024-12-25", "2024-12-31", {"REPORTES_ONDARIA_2024.R12", "REPORTES_ONDARIA_2025.R01"}},
        {"2023-02-28", "2023-03-03", {"REPORTES_ONDARIA_2023.R02", "REPORTES_ONDARIA_2023.R03"}},
        {"2024-01-31", "2024-01-31", {"REPORTES_ONDARIA_2024.R01", "REPORTES_ONDARIA_2024.R02"}},
        {"2024-01-15",
         "2024-04-02",
         {"REPORTES_ONDARIA_2024.R01", "REPORTES_ONDARIA_2024.R02", "REPORTES_ONDARIA_2024.R03",
          "REPORTES_ONDARIA_2024.R04"}},
    };
    for (const Case& K : Cases) {
        TReporteParams P;
        P.Fecha1 = QDate::fromString(QLatin1String(K.F1), Qt::ISODate);
        P.Fecha2 = QDate::fromString(QLatin1String(K.F2), Qt::ISODate);
        P.Comerciales = true;
        EXPECT_EQ(TablasReporte(P.Fecha1, P.Fecha2), K.Tablas) << K.F1;
        // The statement has one SELECT per table joined by UNION, so there is one fewer UNION than
        // there are tables.
        EXPECT_EQ(SentenciaReporte(P).count(QStringLiteral(" UNION ")), K.Tablas.size() - 1) << K.F1;
    }
    // A single moment maps to the table of its own year and month, even late in the day.
    EXPECT_EQ(TablaReporte(QDateTime(QDate(2024, 3, 5), QTime(23, 59), Qt::UTC)),
              QStringLiteral("REPORTES_ONDARIA_2024.R03"));
}

// The range runs from 00:00:00 of Fecha1 through 00:00:00 after Fecha2, both ends included. So
// 23:59:59 the day before and 00:00:01 the day after fall outside.
TEST_F(ReportTest, OneDayRangeIncludesMidnightOfTheNextDay) {
    Log.Agrega({{"2031-03-09 23:59:59"},
                {"2031-03-10 00:00:00"},
                {"2031-03-10 12:00:00"},
                {"2031-03-11 00:00:00"},
                {"2031-03-11 00:00:01"}});
    ASSERT_TRUE(EjecutaReporte(Params("2031-03-10", "2031-03-10"), &Mem));
    // After loading, the cursor is left on the first record.
    EXPECT_EQ(Mem.RecNo(), 1);
    QStringList Fechas;
    for (const TRow& R : Rows())
        Fechas << R.Fecha;
    EXPECT_EQ(Fechas,
              (QStringList{QStringLiteral("2031-03-10 00:00:00"), QStringLiteral("2031-03-10 12:00:00"),
                           QStringLiteral("2031-03-11 00:00:00")}));
    // The host lookup happens once, with the station id from the parameters.
    EXPECT_EQ(AskedIds, QList<int>{7});
    ASSERT_FALSE(Progress.Calls.isEmpty());
    // Busy is entered first and left last, with the "show" progress call in between, and busy
    // depth returns to zero.
    EXPECT_EQ(Progress.Calls.first().Op, QStringLiteral("busy"));
    EXPECT_EQ(Progress.Calls[1].Op, QStringLiteral("show"));
    EXPECT_EQ(Progress.Calls[1].Label, QStringLiteral("Cargando datos ..."));
    EXPECT_EQ(Progress.Calls[1].Value, 3);
    EXPECT_EQ(Progress.Calls.last().Op, QStringLiteral("unbusy"));
    EXPECT_EQ(Progress.BusyDepth, 0);
    EXPECT_TRUE(Prompts.Records.isEmpty());
}

// This test reads rows across a year boundary and across a February that ends on the 28th. In each
// run only rows up to and including midnight after Fecha2 appear.
TEST_F(ReportTest, RangesAcrossMonthsAndYearsReadEveryTable) {
    Log.Agrega({{"2030-12-24 23:00:00"},
                {"2030-12-26 10:00:00"},
                {"2031-01-01 00:00:00"},
                {"2031-01-01 00:00:01"},
                {"2031-02-28 10:00:00"},
                {"2031-03-03 10:00:00"},
                {"2031-03-04 00:00:00"},
                {"2031-03-04 09:00:00"}});
    // 25 to 31 December reads 2030.R12 and 2031.R01. It picks up 2031-01-01 00:00:00 but not one
    // second later, and not the 24th.
    ASSERT_TRUE(EjecutaReporte(Params("2030-12-25", "2030-12-31"), &Mem));
    QStringList Fechas;
    for (const TRow& R : Rows())
        Fechas << R.Fecha;
    EXPECT_EQ(Fechas,
              (QStringList{QStringLiteral("2030-12-26 10:00:00"), QStringLiteral("2031-01-01 00:00:00")}));

    // 28 February to 3 March reads R02 and R03. It includes 03-04 00:00:00 and leaves out 09:00
    // that day.
    ASSERT_TRUE(EjecutaReporte(Params("2031-02-28", "2031-03-03"), &Mem));
    Fechas.clear();
    for (const TRow& R : Rows())
        Fechas << R.Fecha;
    EXPECT_EQ(Fechas,
              (QStringList{QStringLiteral("2031-02-28 10:00:00"), QStringLiteral("2031-03-03 10:00:00"),
                           QStringLiteral("2031-03-04 00:00:00")}));
}

TEST_F(ReportTest, CheckBoxesSelectAudioTypes) {
    QList<TFilaLog> Filas;
    // There is one row per TipoAudio from 0 to 8, each in its own 5-second slot with ID 100 plus
    // the type, so the listed types can be read straight off the rows.
    for (int Tipo = 0; Tipo <= 8; ++Tipo) {
        TFilaLog F;
        F.Fecha = QStringLiteral("2031-03-10 08:00:%1").arg(Tipo * 5, 2, 10, QLatin1Char('0'));
        F.FechaFin = QStringLiteral("2031-03-10 08:00:%1").arg(Tipo * 5 + 5, 2, 10, QLatin1Char('0'));
        F.TipoAudio = Tipo;
        F.ID = 100 + Tipo;
        Filas << F;
    }
    TFilaLog OtroTipo = Filas[2]; // a log entry of another kind is never listed
    OtroTipo.Tipo = 2;
    OtroTipo.ID = 200;
    Filas << OtroTipo;
    Log.Agrega(Filas);
    struct Case {
        bool Com, Otros;
        QList<int> Tipos;
    } Cases[] = {
        {true, false, {2, 7}},
        {false, true, {1, 3, 4, 5, 6, 8}},
        {true, true, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    // The commercial box selects types 2 and 7, and the other-audio box selects 1, 3 to 6 and 8.
    // Type 0 appears under neither, nor under both.
    for (const Case& K : Cases) {
        TReporteParams P = Params("2031-03-10", "2031-03-10");
        P.Comerciales = K.Com;
        P.OtrosAudios = K.Otros;
        ASSERT_TRUE(EjecutaReporte(P, &Mem));
        QList<int> Tipos;
        for (const TRow& R : Rows())
            Tipos << R.TipoAudio;
        EXPECT_EQ(Tipos, K.Tipos) << K.Com << K.Otros;
    }
    // Only "Locuciones": no logged rows, just the gap before the first item that counts (type 0
    // is not air time).
    TReporteParams P = Params("2031-03-10", "2031-03-10");
    P.Comerciales = P.OtrosAudios = false;
    P.Locuciones = true;
    // With neither box ticked the type list becomes the single value -2, which matches no row.
    // Only the locution gap is produced, from midnight to the first counting item. Type 0 at
    // 08:00:00 does not count, so the gap ends at 08:00:05, which is 8 h 5 s or 28,805,000 ms. Gap
    // rows carry -1 in ID and TipoAudio.
    EXPECT_TRUE(SentenciaReporte(P).contains(QStringLiteral("TipoAudio IN (-2)")));
    ASSERT_TRUE(EjecutaReporte(P, &Mem));
    const QList<TRow> R = Rows();
    EXPECT_EQ(R, (QList<TRow>{{QStringLiteral("2031-03-10 00:00:00"), -1, -1,
                               QStringLiteral("2031-03-10 08:00:05"), 8 * 3600000LL + 5000}}));
}

TEST_F(ReportTest, KeyMatchesExactlyWhateverItHolds) {
    // The keys differ only by a quote, a backslash or a trailing letter, or they carry double
    // quotes and non-ASCII letters. Any change made to the key on its way into the query would
    // make two of them collide or match nothing.
    const QStringList Claves = {QStringLiteral("O'Brien\\x"), QStringLiteral("O'Brien"),
                                QStringLiteral("OBrienx"), QStringLiteral("a\" OR \"1\"=\"1"),
                                QStringLiteral("Ñandú")};
    QList<TFilaLog> Filas;
    for (int I = 0; I < Claves.size(); ++I) {
        TFilaLog F;
        F.Fecha = QStringLiteral("2031-03-10 08:%1:00").arg(I, 2, 10, QLatin1Char('0'));
        F.Clave = Claves[I];
        F.ID = I + 1;
        Filas << F;
    }
    Log.Agrega(Filas);
    for (int I = 0; I < Claves.size(); ++I) {
        TReporteParams P = Params("2031-03-10", "2031-03-10");
        P.Clave = Claves[I];
        ASSERT_TRUE(EjecutaReporte(P, &Mem)) << Claves[I].toStdString();
        // Each key matches exactly its own row and comes back unchanged in the Clave field.
        EXPECT_EQ(Ids(), QList<int>{I + 1}) << Claves[I].toStdString();
        EXPECT_EQ(Mem.FieldByName(QStringLiteral("Clave"))->AsString(), Claves[I]);
    }
    // Keys built as SQL fragments match nothing and raise nothing. Afterwards no debug dump was
    // written, and a full run still finds all five rows, so the table is intact.
    for (const char* Hostil : {"x' OR '1'='1", "x\\' OR 1=1 -- ", "'; DROP TABLE R03; --", "\\"}) {
        TReporteParams P = Params("2031-03-10", "2031-03-10");
        P.Clave = QString::fromLatin1(Hostil);
        ASSERT_TRUE(EjecutaReporte(P, &Mem)) << Hostil;
        EXPECT_TRUE(Mem.IsEmpty()) << Hostil;
    }
    EXPECT_TRUE(Logs.Dumps().isEmpty());
    TReporteParams P = Params("2031-03-10", "2031-03-10");
    ASSERT_TRUE(EjecutaReporte(P, &Mem));
    EXPECT_EQ(Mem.RecordCount(), Claves.size());
}

// The test first loads two December rows while the January table exists, then drops that table and
// runs the same report again.
TEST_F(ReportTest, MissingMonthTableRaisesAfterADumpAndKeepsThePreviousRows) {
    Log.Agrega({{"2030-12-26 10:00:00"}, {"2030-12-27 10:00:00"}});
    Log.CreaTabla(2031, 1);
    ASSERT_TRUE(EjecutaReporte(Params("2030-12-25", "2030-12-31"), &Mem));
    ASSERT_EQ(Mem.RecordCount(), 2);
    // The baseline is taken only once the server shows just the fixture's own connection.
    const int Before = SettledConnections(1); // the fixture's own

    Log.BorraTabla(2031, 1);
    // The failing run throws EDatabaseError. Mem still holds the previous two rows and all 11
    // fields, with controls enabled again. One dump in DEBUG/ names the missing table, progress
    // and busy are balanced, and the report's own connection has closed.
    EXPECT_THROW(EjecutaReporte(Params("2030-12-25", "2030-12-31"), &Mem), EDatabaseError);
    EXPECT_EQ(Mem.RecordCount(), 2);
    EXPECT_EQ(Mem.FieldCount(), 11);
    EXPECT_FALSE(Mem.ControlsDisabled());
    ASSERT_EQ(Logs.Dumps().size(), 1);
    EXPECT_TRUE(Logs.Read(QStringLiteral("DEBUG/") + Logs.Dumps().first())
                    .contains(QStringLiteral("REPORTES_ONDARIA_2031.R01")));
    EXPECT_EQ(Progress.BusyDepth, 0);
    EXPECT_EQ(Progress.Open, 0);
    EXPECT_EQ(SettledConnections(Before), Before); // the report's connection is gone
}

// Each of three precondition failures returns false and shows a message. Mem keeps the one row
// from the first run throughout.
TEST_F(ReportTest, StopsWithAMessageWhenItCannotRun) {
    Log.Agrega({{"2031-03-10 10:00:00"}});
    ASSERT_TRUE(EjecutaReporte(Params("2031-03-10", "2031-03-10"), &Mem));
    AskedIds.clear();

    TReporteParams P = Params("2031-03-10", "2031-03-10");
    P.Comerciales = P.OtrosAudios = P.Locuciones = false;
    // With no audio type selected, the report shows a single error dialog with only an OK button,
    // before any host lookup.
    EXPECT_FALSE(EjecutaReporte(P, &Mem));
    ASSERT_EQ(Prompts.Records.size(), 1);
    EXPECT_EQ(Prompts.Records[0].Text, QStringLiteral("No se ha seleccionado el tipo de audio a desplegar."));
    EXPECT_EQ(Prompts.Records[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(Prompts.Records[0].Buttons, TMsgDlgButtons(mbOK));
    EXPECT_TRUE(AskedIds.isEmpty());

    P = Params("2031-03-10", "2031-03-10");
    P.HayEstacion = false;
    // Without a station, the report asks for the computer's name and again does no host lookup.
    EXPECT_FALSE(EjecutaReporte(P, &Mem));
    EXPECT_EQ(Prompts.Records.last().Text,
              QStringLiteral("Escriba el nombre de la computadora que tiene los reportes"));
    EXPECT_TRUE(AskedIds.isEmpty());

    P = Params("2031-03-10", "2031-03-10");
    P.GetCabinaIP = [](int) { return QStringLiteral("127.0.0.1:1"); };
    // Port 1 on localhost refuses the connection. The message names the address, and the
    // connection helper logs its error lines, which the next check counts.
    EXPECT_FALSE(EjecutaReporte(P, &Mem));
    EXPECT_EQ(Prompts.Records.last().Text, QStringLiteral("No fué posible conectarse a 127.0.0.1:1"));
    EXPECT_EQ(
        Logs.LogLines().filter(QStringLiteral("ZvmDBUtils.NuevaConeccion: Error al conectarse(")).size(), 11);

    EXPECT_EQ(Mem.RecordCount(), 1); // untouched by all three
    EXPECT_EQ(Progress.BusyDepth, 0);
}

// The first row has an end and a Duracion that disagree. The second has only a fractional
// Duracion, and the third has neither.
TEST_F(ReportTest, RowsCarryTheFieldsInOrderAndTheTimeOnAir) {
    TFilaLog ConFin{QStringLiteral("2031-03-10 08:00:00"), QStringLiteral("2031-03-10 08:00:31")};
    ConFin.Clave = QStringLiteral("SPOT1");
    ConFin.Titulo = QStringLiteral("Pan Bimbo");
    ConFin.Interprete = QStringLiteral("Locutor");
    ConFin.Duracion = 99;
    TFilaLog SinFin{QStringLiteral("2031-03-10 09:00:00")};
    SinFin.Duracion = 30.25;
    TFilaLog Nada{QStringLiteral("2031-03-10 10:00:00")};
    Log.Agrega({ConFin, SinFin, Nada});
    ASSERT_TRUE(EjecutaReporte(Params("2031-03-10", "2031-03-10"), &Mem));

    EXPECT_EQ(Mem.FieldNames(), (QStringList{"Seleccionado", "Fecha", "Clave", "Titulo", "Tipo", "ID",
                                             "TipoAudio", "fechafin", "Fuente", "Descripcion", "DurAire"}));
    // There are 11 fields in a fixed order and type. Every text field is 255 characters wide.
    const TFieldType Types[] = {ftInteger, ftDateTime, ftString, ftString, ftInteger, ftInteger,
                                ftInteger, ftDateTime, ftString, ftString, ftTime};
    for (int I = 0; I < Mem.FieldCount(); ++I) {
        EXPECT_EQ(Mem.Fields(I)->DataType(), Types[I]) << Mem.Fields(I)->FieldName().toStdString();
        if (IsTextType(Mem.Fields(I)->DataType())) {
            EXPECT_EQ(Mem.Fields(I)->Size(), 255);
        }
    }
    Mem.First();
    EXPECT_EQ(Mem.FieldByName(QStringLiteral("Seleccionado"))->AsInteger(), 1);
    EXPECT_EQ(Mem.FieldByName(QStringLiteral("Clave"))->AsString(), QStringLiteral("SPOT1"));
    EXPECT_EQ(Mem.FieldByName(QStringLiteral("Titulo"))->AsString(), QStringLiteral("Pan Bimbo"));
    EXPECT_EQ(Mem.FieldByName(QStringLiteral("Descripcion"))->AsString(), QStringLiteral("Locutor"));
    EXPECT_EQ(Mem.FieldByName(QStringLiteral("Tipo"))->AsInteger(), 1);
    // 08:00:00 to 08:00:31 gives 31000 ms. When an end time exists, the row's Duracion of 99 is
    // ignored.
    EXPECT_EQ(Mem.FieldByName(QStringLiteral("DurAire"))->AsSpanMs(), 31000); // from FechaFin, not Duracion
    Mem.Next();
    EXPECT_TRUE(Mem.FieldByName(QStringLiteral("fechafin"))->IsNull());
    // With no end, DurAire falls back to Duracion in seconds: 30.25 s becomes 30250 ms.
    EXPECT_EQ(Mem.FieldByName(QStringLiteral("DurAire"))->AsSpanMs(), 30250);
    EXPECT_EQ(Mem.FieldByName(QStringLiteral("DurAire"))->AsSpanMs() / 1000.0, 30.25);
    Mem.Next();
    // With neither an end nor a Duracion, DurAire stays null.
    EXPECT_TRUE(Mem.FieldByName(QStringLiteral("DurAire"))->IsNull());
}

// A gap is reported when the next start is at least 5 s after the running end. The running end is
// the latest end seen so far, and items without an end leave it unchanged. The first gap runs from
// the day's start to the first item, and nothing follows the last item. For example, an item
// ending at 10 s followed by one starting at 15 s gives the gap 10 s to 15 s, while a start at
// 14.9 s gives none.
TEST(HuecosLocucion, GapsBetweenItems) {
    const QDateTime D0 = At(QStringLiteral("2031-03-10 00:00:00"));
    auto Item = [&](qint64 StartMs, qint64 EndMs) {
        return TItemAire{D0.addMSecs(StartMs), EndMs < 0 ? QDateTime() : D0.addMSecs(EndMs)};
    };
    struct Case {
        const char* Name;
        QList<TItemAire> Items;
        QList<QPair<qint64, qint64>> Gaps; // ms from the first day's start
    } Cases[] = {
        {"4.9 s between items: none", {Item(0, 10000), Item(14900, 20000)}, {}},
        {"5 s: one", {Item(0, 10000), Item(15000, 20000)}, {{10000, 15000}}},
        {"6 s: one", {Item(0, 10000), Item(16000, 20000)}, {{10000, 16000}}},
        {"first item at 00:00:30", {Item(30000, 60000)}, {{0, 30000}}},
        {"overlap: none", {Item(0, 60000), Item(50000, 90000), Item(90000, 95000)}, {}},
        {"nested item does not pull the end back",
         {Item(0, 60000), Item(10000, 20000), Item(61000, 70000)},
         {}},
        {"nested, then a real gap from the outer end",
         {Item(0, 60000), Item(10000, 20000), Item(70000, 80000)},
         {{60000, 70000}}},
        {"item without end keeps the previous end",
         {Item(0, 10000), Item(12000, -1), Item(20000, 25000)},
         {{10000, 20000}}},
        {"nothing after the last item", {Item(0, 10000)}, {}},
    };
    for (const Case& K : Cases) {
        QList<QPair<qint64, qint64>> Got;
        for (const THuecoLocucion& H : HuecosLocucion(D0, K.Items))
            Got.append({D0.msecsTo(H.Inicio), D0.msecsTo(H.Fin)});
        EXPECT_EQ(Got, K.Gaps) << K.Name;
    }
}

// Gaps are computed from every counting item, even though the key filter lists only SPOT rows.
// Items of type 0 and items played from BOTONES are skipped, and a NULL source still counts. Item
// 3 runs to 00:02:00 and item 4 is nested inside it. The next counting item is 7 at 00:03:10, so
// the gap is 70 s. Item 8 ends at 00:04:00 and item 9 starts at 00:04:10, giving a 10 s gap.
TEST_F(ReportTest, LocutionRowsComeFromAllItemsAndSortBeforeItemsAtTheSameMoment) {
    QList<TFilaLog> Filas;
    auto F = [&](const char* Ini, const char* Fin, int Tipo, const char* Clave, int Id,
                 const QString& Fuente = QStringLiteral("AUTOMATICO")) {
        TFilaLog R{QString::fromLatin1(Ini), QString::fromLatin1(Fin), Tipo, QString::fromLatin1(Clave)};
        R.ID = Id;
        R.Fuente = Fuente;
        Filas << R;
    };
    F("2031-03-10 00:00:30", "2031-03-10 00:01:00", 1, "", 1);     // gap 00:00:00-00:00:30
    F("2031-03-10 00:01:04", "2031-03-10 00:01:30", 2, "SPOT", 2); // 4 s: none
    F("2031-03-10 00:01:36", "2031-03-10 00:02:00", 1, "", 3);     // 6 s: gap
    F("2031-03-10 00:01:50", "2031-03-10 00:01:55", 2, "SPOT", 4); // nested: none
    F("2031-03-10 00:02:30", "2031-03-10 00:02:40", 8, "", 5, QStringLiteral("BOTONES")); // not counted
    F("2031-03-10 00:02:45", "2031-03-10 00:03:00", 0, "", 6);     // type 0: not air time
    F("2031-03-10 00:03:10", "2031-03-10 00:03:40", 2, "SPOT", 7); // gap from 00:02:00
    F("2031-03-10 00:03:35", "2031-03-10 00:04:00", 1, "", 8);     // overlap: none
    F("2031-03-10 00:04:10", "", 1, "", 9, QString());             // NULL source still counts
    Log.Agrega(Filas);

    TReporteParams P = Params("2031-03-10", "2031-03-10");
    P.Clave = QStringLiteral("SPOT");
    P.Locuciones = true;
    ASSERT_TRUE(EjecutaReporte(P, &Mem));
    EXPECT_EQ(Mem.RecNo(), 1);
    const QList<TRow> Expected = {
        {QStringLiteral("2031-03-10 00:00:00"), -1, -1, QStringLiteral("2031-03-10 00:00:30"), 30000},
        {QStringLiteral("2031-03-10 00:01:04"), 2, 2, QStringLiteral("2031-03-10 00:01:30"), 26000},
        {QStringLiteral("2031-03-10 00:01:30"), -1, -1, QStringLiteral("2031-03-10 00:01:36"), 6000},
        {QStringLiteral("2031-03-10 00:01:50"), 4, 2, QStringLiteral("2031-03-10 00:01:55"), 5000},
        {QStringLiteral("2031-03-10 00:02:00"), -1, -1, QStringLiteral("2031-03-10 00:03:10"), 70000},
        {QStringLiteral("2031-03-10 00:03:10"), 7, 2, QStringLiteral("2031-03-10 00:03:40"), 30000},
        {QStringLiteral("2031-03-10 00:04:00"), -1, -1, QStringLiteral("2031-03-10 00:04:10"), 10000},
    };
    // Gap rows and item rows are merged in Fecha order, with the cursor left on the first row.
    EXPECT_EQ(Rows(), Expected);

    // A locution row looks the part.
    Mem.SetRecNo(3);
    // Record 3 is the 00:01:30 to 00:01:36 gap. It carries the fixed LOCUCIÓN text in Titulo,
    // Descripcion and Fuente, an empty Clave, Seleccionado 1 and a null Tipo.
    EXPECT_EQ(Mem.FieldByName(QStringLiteral("Titulo"))->AsString(), QStringLiteral("LOCUCIÓN"));
    EXPECT_EQ(Mem.FieldByName(QStringLiteral("Descripcion"))->AsString(), QStringLiteral("LOCUCIÓN"));
    EXPECT_EQ(Mem.FieldByName(QStringLiteral("Fuente"))->AsString(), QStringLiteral("LOCUCIÓN"));
    EXPECT_EQ(Mem.FieldByName(QStringLiteral("Clave"))->AsString(), QString());
    EXPECT_EQ(Mem.FieldByName(QStringLiteral("Seleccionado"))->AsInteger(), 1);
    EXPECT_TRUE(Mem.FieldByName(QStringLiteral("Tipo"))->IsNull());
}

TEST_F(ReportTest, LocutionBeforeAnItemThatStartsAtTheSameMoment) {
    // B is listed but, played from the buttons, is not air time for the gaps: the gap after A
    // starts when B does, and stands before it.
    TFilaLog A{QStringLiteral("2031-03-10 00:00:00"), QStringLiteral("2031-03-10 00:01:00")};
    A.ID = 1;
    TFilaLog B{QStringLiteral("2031-03-10 00:01:00"), QStringLiteral("2031-03-10 00:01:10")};
    B.ID = 2;
    B.Fuente = QStringLiteral("BOTONES");
    TFilaLog C{QStringLiteral("2031-03-10 00:01:30"), QStringLiteral("2031-03-10 00:02:00")};
    C.ID = 3;
    Log.Agrega({A, B, C});
    TReporteParams P = Params("2031-03-10", "2031-03-10");
    P.Locuciones = true;
    ASSERT_TRUE(EjecutaReporte(P, &Mem));
    // The gap runs from 00:01:00, where A ends, to 00:01:30, where C starts. It shares its start
    // with B and is listed before B.
    EXPECT_EQ(Ids(), (QList<int>{1, -1, 2, 3}));
    EXPECT_EQ(Rows()[1].Fecha, Rows()[2].Fecha);
}

} // namespace
