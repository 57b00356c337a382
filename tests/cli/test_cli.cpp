// fidarias-cli run as a child process on a small demo station: the play log of the demo generator
// in the test MariaDB, its spoken recordings (23:50 to 00:10 across a month's end) and a Config.db.
// The binary is copied with the cutter into a folder of its own, so its Config.db, INI and
// installation settings are the test's and never those of the build's bin folder.
#include "support/PlayLogFixture.h"
#include "support/RecordingFixtures.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimeZone>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int kYear = 2087; // a year of its own, so parallel tests on the same server never meet
// This name is passed to --estacion for the demo station. The second station, kSinDiciembre, is
// inserted into Config.db by SetUpTestSuite.
const QString kEstacion = QStringLiteral("Radio Demostración");
const QString kSinDiciembre = QStringLiteral("Sin diciembre");

// Code stays -1 when the child times out or does not exit normally, so a crash never looks like
// exit code 0.
struct TRun {
    int Code = -1;
    QString Out, Err;
};

// FIDARIAS_SOURCE_DIR is joined to the path as an adjacent string literal, so it must be defined
// as a string at build time.
QString Generator() {
    return QStringLiteral(FIDARIAS_SOURCE_DIR "/scripts/demo_station.py");
}

TRun RunProgram(const QString& Program, const QStringList& Args, const QProcessEnvironment& Env = {},
                int TimeoutMs = 600000) {
    QProcess P;
    // An empty environment means the child inherits the caller's.
    if (!Env.isEmpty()) P.setProcessEnvironment(Env);
    P.start(Program, Args);
    TRun R;
    // On timeout the child is killed and waited for, and only Err reports the timeout; its output
    // is discarded.
    if (!P.waitForFinished(TimeoutMs)) {
        P.kill();
        P.waitForFinished();
        R.Err = QStringLiteral("timeout");
        return R;
    }
    // A crash maps to -1 rather than to whatever exit code Qt reports for it.
    R.Code = P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1;
    R.Out = QString::fromUtf8(P.readAllStandardOutput());
    R.Err = QString::fromUtf8(P.readAllStandardError());
    return R;
}

TRun Python(const QStringList& Args) {
    return RunProgram(QStringLiteral("python3"), QStringList{Generator()} + Args);
}

// The text is read as wall-clock time and then labelled UTC, so adding durations and comparing
// days never meets a daylight-saving shift of the local zone.
QDateTime Naive(const QString& Text) {
    const QDateTime M = QDateTime::fromString(Text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return QDateTime(M.date(), M.time(), Qt::UTC);
}

double Rms(const QVector<float>& S, qsizetype From, qsizetype Count) {
    double Sum = 0;
    qsizetype N = 0;
    // The range is clamped to the samples: From -100 with Count 200 reads indices 0 to 99, and an
    // empty range yields 0.
    for (qsizetype i = qMax<qsizetype>(0, From); i < qMin(S.size(), From + Count); ++i, ++N)
        Sum += double(S[i]) * S[i];
    return N ? std::sqrt(Sum / double(N)) : 0;
}

class CliTest : public ::testing::Test {
protected:
    // Runs once for the suite in this order: fixture, folders, copied binaries, play log,
    // recordings, Config.db, a second station, the install file, then the expected rows. Any
    // failed ASSERT ends setup at that point.
    static void SetUpTestSuite() {
        Log = std::make_unique<PlayLogFixture>();
        ASSERT_TRUE(Log->Ok());
        Bin = Temporal(QStringLiteral("cli-bin"));
        Tmp = Temporal(QStringLiteral("cli-tmp"));
        const QString Built = QCoreApplication::applicationDirPath() + QLatin1Char('/');
        // QFile::copy refuses an existing destination, which is why Bin is a fresh folder.
        for (const char* Exe : {"fidarias-cli", "mp4box", "mp4box-lavf"})
            ASSERT_TRUE(QFile::copy(Built + QLatin1String(Exe), Bin + QLatin1Char('/') + QLatin1String(Exe)))
                << Exe;

        // Play log: the generator's statements into month tables the fixture drops afterwards.
        Log->CreaTabla(kYear, 11);
        Log->CreaTabla(kYear, 12);
        const TRun Sql = Python({QStringLiteral("sql"), QStringLiteral("--small"), QStringLiteral("--year"),
                                 QString::number(kYear)});
        ASSERT_EQ(Sql.Code, 0) << Sql.Err.toStdString();
        // Only INSERT statements are run, each with its last character cut off before it goes to
        // the fixture.
        for (const QString& Line : Sql.Out.split(QLatin1Char('\n')))
            if (Line.startsWith(QLatin1String("INSERT "))) Log->Sql(Line.chopped(1));

        // Recordings, cached between runs (the generator skips them when present).
        Demo = TestCacheDir() + QStringLiteral("/cli-demo-%1").arg(kYear);
        const TRun Audio =
            Python({QStringLiteral("audio"), QStringLiteral("--small"), QStringLiteral("--year"),
                    QString::number(kYear), QStringLiteral("--dir"), Demo});
        ASSERT_EQ(Audio.Code, 0) << Audio.Err.toStdString();

        // Writes Config.db into Bin, pointing at the recordings in Demo and at the test database
        // host.
        const TRun Config =
            Python({QStringLiteral("config"), QStringLiteral("--config"), Bin + QStringLiteral("/Config.db"),
                    QStringLiteral("--dir"), Demo, QStringLiteral("--cabina"), TestDbHost()});
        ASSERT_EQ(Config.Code, 0) << Config.Err.toStdString();
        // A second broadcaster whose recorder lost December's file (the month folder is there, empty).
        SinDic = Temporal(QStringLiteral("cli-sindic"));
        ASSERT_TRUE(QDir().mkpath(SinDic + QStringLiteral("/%1 12").arg(kYear)));
        // For 2087 this is "2087 11/20871130_235000.m4a", the November file named for 23:50:00,
        // copied so the November part of the range still has audio.
        const QString NovName =
            QStringLiteral("%1 11/%1%2").arg(kYear).arg(QStringLiteral("1130_235000.m4a"));
        ASSERT_TRUE(QDir().mkpath(SinDic + QStringLiteral("/%1 11").arg(kYear)));
        ASSERT_TRUE(QFile::copy(Demo + QStringLiteral("/grabaciones/") + NovName,
                                SinDic + QLatin1Char('/') + NovName));
        {
            // A named connection keeps this apart from any default one. It is removed only after
            // the block ends, when no QSqlDatabase handle for it is left.
            auto Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("cli-config"));
            Db.setDatabaseName(Bin + QStringLiteral("/Config.db"));
            ASSERT_TRUE(Db.open());
            QSqlQuery Q(Db);
            Q.prepare(QStringLiteral(
                "INSERT INTO Estaciones (Nombre, CabinaIP, RutaAtalayo, RutaGuardar) VALUES (?, ?, ?, ?)"));
            // Binds the name, the host and the same folder, with a trailing slash, as both the
            // recordings path and the save path.
            for (const QVariant& V :
                 {QVariant(kSinDiciembre), QVariant(TestDbHost()), QVariant(SinDic + QLatin1Char('/')),
                  QVariant(SinDic + QLatin1Char('/'))})
                Q.addBindValue(V);
            ASSERT_TRUE(Q.exec());
            Db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("cli-config"));

        // The database password reaches the companion through the window's installation file.
        QFile Install(Bin + QStringLiteral("/fidarias.install.ini"));
        ASSERT_TRUE(Install.open(QIODevice::WriteOnly));
        Install.write("[INSTALACION]\nDBPassword=" + TestDbPassword().toUtf8() + "\n");
        Install.close();

        const TRun Rows = Python({QStringLiteral("rows"), QStringLiteral("--small"), QStringLiteral("--year"),
                                  QString::number(kYear)});
        ASSERT_EQ(Rows.Code, 0) << Rows.Err.toStdString();
        // The generator's rows output is parsed as an object whose items array becomes the
        // expected list. Requiring more than 10 rows guards against an empty or broken output.
        Expected =
            QJsonDocument::fromJson(Rows.Out.toUtf8()).object().value(QStringLiteral("items")).toArray();
        ASSERT_GT(Expected.size(), 10);
    }
    static void TearDownTestSuite() {
        // The fixture goes first, then every folder that Temporal made.
        Log.reset();
        for (const QString& D : Temporales)
            QDir(D).removeRecursively();
    }
    // A fresh folder removed after the suite.
    static QString Temporal(const QString& Hint) {
        Temporales << NewTempDir(Hint);
        return Temporales.last();
    }

    // Runs the copied companion; the password is not in its environment (only in the install file).
    static TRun Cli(const QStringList& Args) {
        // This is a copy of the system environment, so PATH and the rest still reach the child.
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.remove(QStringLiteral("FIDARIAS_DB_PASSWORD"));
        // Its temporary files (the engine's joined recordings) stay inside the suite's folders.
        Env.insert(QStringLiteral("TMPDIR"), Tmp);
        return RunProgram(Bin + QStringLiteral("/fidarias-cli"), Args, Env);
    }

    // Expected logged rows of the given audio types, optionally of one key.
    static QList<QJsonObject> Esperadas(const QList<int>& Tipos, const QString& Clave = QString()) {
        QList<QJsonObject> R;
        for (const QJsonValue& V : Expected) {
            const QJsonObject O = V.toObject();
            // A row matches when its TipoAudio is listed and, if a key is given, its Clave equals
            // it. Rows keep the generator's order.
            if (Tipos.contains(O.value(QStringLiteral("TipoAudio")).toInt()) &&
                (Clave.isEmpty() || O.value(QStringLiteral("Clave")).toString() == Clave))
                R.append(O);
        }
        return R;
    }

    // These statics are set once in SetUpTestSuite and shared by every test; Temporales also grows
    // from tests that call Temporal.
    static inline std::unique_ptr<PlayLogFixture> Log;
    static inline QString Bin, Demo, SinDic, Tmp;
    static inline QJsonArray Expected;
    static inline QStringList Temporales;
};

// Desde and Hasta bracket the month's end: 30 November and 1 December of kYear.
QString Desde() {
    return QStringLiteral("%1-11-30").arg(kYear);
}
QString Hasta() {
    return QStringLiteral("%1-12-01").arg(kYear);
}

TEST_F(CliTest, ReportJsonListsTheLoggedItems) {
    const QList<int> Comerciales{2, 7}, Todo{1, 2, 3, 4, 5, 6, 7, 8};
    struct {
        QStringList Extra;
        QList<int> Tipos;
        QString Clave;
    } Casos[] = {
        {{}, Comerciales, {}}, // no kind given: commercials, as the window starts
        {{QStringLiteral("--comerciales"), QStringLiteral("--otros")}, Todo, {}},
        {{QStringLiteral("--clave"), QStringLiteral("FG12"), QStringLiteral("--otros"),
          QStringLiteral("--comerciales")},
         Todo,
         QStringLiteral("FG12")},
    };
    // Each case runs report with --json. The extra flags pick the kinds and key, and Esperadas
    // filters the generator's rows the same way.
    for (const auto& C : Casos) {
        SCOPED_TRACE(C.Extra.join(QLatin1Char(' ')).toStdString());
        const TRun R = Cli(QStringList{QStringLiteral("report"), QStringLiteral("--estacion"), kEstacion,
                                       QStringLiteral("--desde"), Desde(), QStringLiteral("--hasta"), Hasta(),
                                       QStringLiteral("--json")} +
                           C.Extra);
        ASSERT_EQ(R.Code, 0) << R.Err.toStdString();
        // stdout must be a bare JSON array; anything else parses as an empty one and fails the
        // size check.
        const QJsonArray Filas = QJsonDocument::fromJson(R.Out.toUtf8()).array();
        const QList<QJsonObject> Esp = Esperadas(C.Tipos, C.Clave);
        ASSERT_FALSE(Esp.isEmpty());
        // Rows are compared by index, so the companion must list them in the generator's order.
        ASSERT_EQ(Filas.size(), Esp.size()) << R.Out.left(2000).toStdString();
        for (int i = 0; i < Filas.size(); ++i) {
            const QJsonObject F = Filas[i].toObject(), E = Esp[i];
            EXPECT_EQ(F.value(QStringLiteral("Fecha")).toString(),
                      E.value(QStringLiteral("Fecha")).toString())
                << i;
            EXPECT_EQ(F.value(QStringLiteral("Clave")).toString(),
                      E.value(QStringLiteral("Clave")).toString())
                << i;
            EXPECT_EQ(F.value(QStringLiteral("Titulo")).toString(),
                      E.value(QStringLiteral("Titulo")).toString())
                << i;
            EXPECT_EQ(F.value(QStringLiteral("TipoAudio")).toInt(),
                      E.value(QStringLiteral("TipoAudio")).toInt())
                << i;
            // DurAire comes in seconds and is compared in milliseconds: 12.3456 rounds to 12346,
            // checked against DurAireMs.
            EXPECT_EQ(qRound64(F.value(QStringLiteral("DurAire")).toDouble() * 1000),
                      qint64(E.value(QStringLiteral("DurAireMs")).toDouble()))
                << i;
            EXPECT_EQ(F.value(QStringLiteral("Seleccionado")).toInt(), 1);
        }
    }
    // The station may be named by its ID too, and a day alone means that day only.
    const TRun PorId = Cli({QStringLiteral("report"), QStringLiteral("--estacion"), QStringLiteral("1"),
                            QStringLiteral("--desde"), Hasta(), QStringLiteral("--json")});
    ASSERT_EQ(PorId.Code, 0) << PorId.Err.toStdString();
    int Diciembre = 0;
    // Counts the expected commercial rows dated 1 December, the only day that a lone --desde of
    // Hasta() should cover.
    for (const QJsonObject& E : Esperadas(Comerciales))
        Diciembre += E.value(QStringLiteral("Fecha")).toString().startsWith(Hasta());
    EXPECT_EQ(QJsonDocument::fromJson(PorId.Out.toUtf8()).array().size(), Diciembre);
}

TEST_F(CliTest, GenerarMakesTheWindowsProofsWithTheItemsAudio) {
    const QString Carpeta = Temporal(QStringLiteral("cli-proofs"));
    // Margin in seconds, added before and after each item.
    constexpr int Margen = 3;
    const TRun R =
        Cli({QStringLiteral("generar"), QStringLiteral("--estacion"), kEstacion, QStringLiteral("--desde"),
             Desde(), QStringLiteral("--hasta"), Hasta(), QStringLiteral("--comerciales"),
             QStringLiteral("--otros"), QStringLiteral("--carpeta"), Carpeta, QStringLiteral("--segundos"),
             QString::number(Margen)});
    ASSERT_EQ(R.Code, 0) << R.Err.toStdString() << R.Out.toStdString();
    const QList<QJsonObject> Esp = Esperadas({1, 2, 3, 4, 5, 6, 7, 8});
    QStringList Nombres;
    // Expected names are station, underscore, start as yyyyMMdd_HHmmss and .m4a. For example, an
    // item at 23:50:00 on 30 November 2087 would give "Radio Demostración_20871130_235000.m4a".
    for (const QJsonObject& E : Esp)
        Nombres << kEstacion + QLatin1Char('_') +
                       Naive(E.value(QStringLiteral("Fecha")).toString())
                           .toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                       QStringLiteral(".m4a");
    QStringList Hechos = QDir(Carpeta).entryList(QDir::Files, QDir::Name);
    // Both lists are sorted by name, so only the set of files matters, not the order they were
    // made in.
    Nombres.sort();
    EXPECT_EQ(Hechos, Nombres);

    // Every proof lasts the item plus both margins and starts its item (a tone, then the voice)
    // exactly one margin in, after a quiet stretch; among them the song across midnight, cut from
    // two recordings in two month folders.
    bool Medianoche = false;
    for (const QJsonObject& E : Esp) {
        const QDateTime Inicio = Naive(E.value(QStringLiteral("Fecha")).toString());
        const double Dur = E.value(QStringLiteral("DurAireMs")).toDouble() / 1000.0;
        // Set when an item starts on the 30th and its end falls on the 1st.
        Medianoche |= Inicio.date().day() == 30 && Inicio.addMSecs(qint64(Dur * 1000)).date().day() == 1;
        const QString Archivo = Carpeta + QLatin1Char('/') + kEstacion + QLatin1Char('_') +
                                Inicio.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".m4a");
        SCOPED_TRACE(Archivo.toStdString());
        // The item's length is rounded up to whole seconds before both margins are added: 29.4 s
        // gives 30 + 6 = 36 s.
        EXPECT_NEAR(ProbeDuration(Archivo), std::ceil(Dur) + 2 * Margen, 0.05);
        int Rate = 0;
        // Only the first margin plus one second is decoded, which is enough for both windows
        // below.
        const QVector<float> S = DecodeSamples(Archivo, 0, Margen + 1.0, &Rate);
        ASSERT_GT(Rate, 0);
        // The window from 2.4 to 2.9 s, just before the item starts at 3 s, must be near silent.
        EXPECT_LT(Rms(S, qsizetype((Margen - 0.6) * Rate), qsizetype(0.5 * Rate)), 0.01);
        // The window from 3.03 to 3.15 s, just after the start, must carry the item's tone.
        EXPECT_GT(Rms(S, qsizetype((Margen + 0.03) * Rate), qsizetype(0.12 * Rate)), 0.05);
    }
    EXPECT_TRUE(Medianoche);
    // The summary on stdout must contain the item count.
    EXPECT_TRUE(R.Out.contains(QString::number(Esp.size()))) << R.Out.toStdString();
}

TEST_F(CliTest, AMissingRecordingIsListedAndFailsTheRun) {
    const QString Carpeta = Temporal(QStringLiteral("cli-missing"));
    const TRun R =
        Cli({QStringLiteral("generar"), QStringLiteral("--estacion"), kSinDiciembre,
             QStringLiteral("--desde"), Desde(), QStringLiteral("--hasta"), Hasta(),
             QStringLiteral("--carpeta"), Carpeta, QStringLiteral("--segundos"), QStringLiteral("2")});
    // A failed recording lookup gives exit code 1, unlike the 2 of bad arguments.
    EXPECT_EQ(R.Code, 1) << R.Out.toStdString();
    EXPECT_TRUE(R.Err.contains(QStringLiteral("Ocurrieron los siguientes errores:"))) << R.Err.toStdString();
    // The message names the empty December folder of the second station.
    EXPECT_TRUE(R.Err.contains(QStringLiteral("No se encontró ningún archivo .m4a en la ruta:\n  ") + SinDic +
                               QStringLiteral("/%1 12").arg(kYear)))
        << R.Err.toStdString();
    // November's items are still made: a failed row never stops the run.
    int Noviembre = 0;
    for (const QJsonObject& E : Esperadas({2, 7})) {
        // A row needs December's recording once its cut (start plus 2 s plus the rounded-up
        // length) ends on the 1st. Only rows whose cut ends on the 30th are counted.
        const QDateTime FinCorte =
            Naive(E.value(QStringLiteral("Fecha")).toString())
                .addSecs(2 + qint64(std::ceil(E.value(QStringLiteral("DurAireMs")).toDouble() / 1000)));
        Noviembre += FinCorte.date().day() == 30;
    }
    EXPECT_GT(Noviembre, 0);
    // Exactly one file appears per November row, so no file appears for the failing rows.
    EXPECT_EQ(QDir(Carpeta).entryList(QDir::Files).size(), Noviembre);
}

TEST_F(CliTest, CortarCutsAFreeRangeAcrossTheMonth) {
    const QString Salida = Temporal(QStringLiteral("cli-cut")) + QStringLiteral("/corte");
    // 23:59:50 to 00:00:12 spans 22 s across midnight and the month's end, needing audio from both
    // months.
    const TRun R = Cli({QStringLiteral("cortar"), QStringLiteral("--desde"),
                        QStringLiteral("%1-11-30 23:59:50").arg(kYear), QStringLiteral("--hasta"),
                        QStringLiteral("%1-12-01 00:00:12").arg(kYear), QStringLiteral("--salida"), Salida,
                        QStringLiteral("--estacion"), kEstacion});
    ASSERT_EQ(R.Code, 0) << R.Err.toStdString();
    // No extension given: the recording's one is taken.
    EXPECT_NEAR(ProbeDuration(Salida + QStringLiteral(".m4a")), 22.0, 0.05);
}

TEST_F(CliTest, BadArgumentsExitWithTwoAndASpanishMessage) {
    const struct {
        QStringList Args;
        const char* Mensaje;
    } Casos[] = {
        {{}, "Falta la orden"},
        {{"exportar"}, "Orden desconocida"},
        {{"report", "--desde", "2087-11-30", "--rapido"}, "Opción desconocida: --rapido"},
        {{"report", "--desde", "30/11/2087"}, "Fecha inválida en --desde"},
        {{"report", "--desde", "2087-12-01", "--hasta", "2087-11-30"}, "no puede ser anterior"},
        {{"report"}, "Falta --desde"},
        {{"report", "--desde"}, "Falta el valor de --desde"},
        {{"generar", "--desde", "2087-11-30"}, "Falta --carpeta"},
        {{"generar", "--desde", "2087-11-30", "--carpeta", "/tmp/x", "--segundos", "diez"},
         "--segundos debe ser"},
        {{"generar", "--desde", "2087-11-30", "--carpeta", "/tmp/x", "--json"},
         "no corresponde a la orden generar"},
        {{"cortar", "--desde", "2087-11-30 10:00:00", "--hasta", "2087-11-30 09:00:00", "--salida", "/tmp/x"},
         "debe ser posterior"},
        {{"report", "--desde", "2087-11-30", "--estacion", "Radio Fantasma"},
         "No existe la estación \"Radio Fantasma\""},
        {{"report", "--desde", "2087-11-30"}, "Indique la estación"}, // two stations: one must be named
    };
    // The last case fails only because Config.db holds two stations, the demo one and
    // kSinDiciembre, so report needs --estacion.
    for (const auto& C : Casos) {
        SCOPED_TRACE(C.Args.join(QLatin1Char(' ')).toStdString());
        const TRun R = Cli(C.Args);
        // Every bad call exits 2, prints its message on stderr and prints nothing on stdout.
        EXPECT_EQ(R.Code, 2);
        EXPECT_TRUE(R.Err.contains(QString::fromUtf8(C.Mensaje))) << R.Err.toStdString();
        EXPECT_TRUE(R.Out.isEmpty()) << R.Out.toStdString();
    }
    // --help exits 0 with the usage text on stdout.
    const TRun Ayuda = Cli({QStringLiteral("--help")});
    EXPECT_EQ(Ayuda.Code, 0);
    EXPECT_TRUE(Ayuda.Out.contains(QStringLiteral("Uso: fidarias-cli"))) << Ayuda.Out.toStdString();
}

} // namespace
