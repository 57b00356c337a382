// The proof engine with real recordings and the real cutter: which stretch the proof holds, how exact it
// is, what is written to the INI file, and every message a batch can collect.
#include "proof/FidariasUtils.h"
#include "support/RecordingFixtures.h"
#include "support/TestEnv.h"
#include "support/ZvmIni.h"
#include "support/ZvmStrings.h"
#include "support/zvmDebugUtils.h"
#include "support/zvmUtils.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

constexpr int kFrame = 1024;
constexpr float kSameSample = 5e-3f; // see the cutter's tests: one sample off differs by > 0.02

QDateTime T(int h, int n, int s, int Day = 15) {
    return QDateTime(QDate(2024, 3, Day), QTime(h, n, s), Qt::UTC);
}

struct TRec {
    QDateTime Start;
    double Seconds;
    int Pattern;
};

QString WriteFile(const QString& Path, const QByteArray& Data) {
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile f(Path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ADD_FAILURE() << "cannot write " << Path.toStdString();
    f.write(Data);
    return Path;
}

QByteArray ReadFile(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Expected tone of each second of a proof: Count seconds of Pattern from second From on.
QList<TToneId> Tones(int Pattern, int From, int Count) {
    QList<TToneId> out;
    for (int i = 0; i < Count; ++i)
        out << TToneId{Pattern, (From + i) % 60};
    return out;
}

// Checks the tone in the middle half of every second.
void ExpectTones(const QVector<float>& Samples, int Rate, const QList<TToneId>& Expected) {
    for (int k = 0; k < Expected.size(); ++k) {
        const TToneId got = IdentifyTone(Samples, Rate, qsizetype(k) * Rate + Rate / 4, Rate / 2);
        EXPECT_EQ(got, Expected[k]) << "second " << k << ": pattern " << got.Pattern << " second "
                                    << got.Second;
    }
}

class ProofEngine : public ::testing::Test {
protected:
    void SetUp() override {
        // A temporary base of this process's own: other programs of this user (another test binary,
        // a running application) use the same joined-file name below the shared one.
        static const QString tempBase = NewTempDir(QStringLiteral("tmpbase"));
        qputenv("TMPDIR", QFile::encodeName(tempBase));
        QFile::remove(IniFileName());
        SetDebugMode(false);
        Root = NewTempDir(QStringLiteral("atalayo"));
        Out = NewTempDir(QStringLiteral("proofs"));
    }
    void TearDown() override {
        SetDebugMode(false);
        SetLogBaseFolder(QString());
        QFile::remove(IniFileName());
    }

    void Place(const QList<TRec>& Recs, int Rate = kFixtureRate, const QString& At = QString()) {
        for (const TRec& r : Recs)
            ASSERT_FALSE(PlaceRecording(At.isEmpty() ? Root : At, r.Start, r.Seconds, r.Pattern,
                                        QStringLiteral(".m4a"), QString(), Rate)
                             .isEmpty());
    }

    void SetIni(const QString& Key, const QString& Value) {
        TIniFile(IniFileName()).WriteString(kMp4BoxSection, Key, Value);
    }

    // Debug mode with the log in a folder of its own; ToolLines then gives the logged tool runs.
    void LogToolRuns() {
        LogFolder = NewTempDir(QStringLiteral("log"));
        SetLogBaseFolder(LogFolder);
        SetDebugMode(true);
    }
    QStringList ToolLines() const {
        QStringList lines;
        QDirIterator it(LogFolder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            for (const QString& l : QString::fromUtf8(ReadFile(it.next())).split(QStringLiteral("\r\n")))
                if (l.contains(QStringLiteral("FidariasUtils.ObtenerFidariaAtalayo: ")))
                    lines << l.mid(l.indexOf(QStringLiteral("FidariasUtils.")));
        return lines;
    }

    QString Root, Out, LogFolder;
};

} // namespace

// The worked examples: 30 s and 29.2 s items inside one hour, and an item at 10:59:50 whose stretch
// crosses into the next hour (a join, then the cut with offsets from the first recording).
TEST_F(ProofEngine, CutsTheStretchOfTheExamples) {
    Place({{T(10, 0, 0), 3600, 0}, {T(11, 0, 0), 120, 1}});
    LogToolRuns();
    const QString hour10 = Root + QStringLiteral("/2024 03/20240315_100000.m4a");
    const QString hour11 = Root + QStringLiteral("/2024 03/20240315_110000.m4a");
    const struct {
        QDateTime Start;
        qint64 DurationMs;
        QStringList Runs; // expected tool runs, as logged
        QList<TToneId> Tones;
    } cases[] = {
        {T(10, 30, 0), 30000, {QStringLiteral("-splitx 1760:1870 \"%1\"").arg(hour10)}, Tones(0, 20, 110)},
        {T(10, 30, 0), 29200, {QStringLiteral("-splitx 1760:1870 \"%1\"").arg(hour10)}, Tones(0, 20, 110)},
        {T(10, 59, 50),
         30000,
         {QStringLiteral("-cat \"%1\" \"%2\" -out %3").arg(hour11, hour10, ArchivoTemporal()),
          QStringLiteral("-splitx 3550:3660 %1 -out").arg(ArchivoTemporal())},
         Tones(0, 10, 50) + Tones(1, 0, 60)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Start.toString(Qt::ISODate).toStdString() + " " + std::to_string(c.DurationMs));
        QFile::remove(DailyLogPath(QDateTime::currentDateTime()));
        QString proof = Out + QStringLiteral("/Radio_") +
                        c.Start.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".m4a");
        WriteFile(proof, "an older proof"); // replaced by the new one
        QStringList errors;
        ASSERT_TRUE(ObtenerFidariaAtalayo(Root, proof, 40, c.Start, c.DurationMs, errors))
            << errors.join('\n').toStdString();
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_TRUE(proof.endsWith(QStringLiteral(".m4a")));
        const QStringList runs = ToolLines();
        ASSERT_EQ(runs.size(), c.Runs.size()) << runs.join('\n').toStdString();
        for (qsizetype i = 0; i < runs.size(); ++i)
            EXPECT_TRUE(runs[i].contains(c.Runs[i]))
                << runs[i].toStdString() << "\n  wanted " << c.Runs[i].toStdString();

        EXPECT_NEAR(ProbeDuration(proof), 110.0, 0.001);
        int rate = 0;
        const QVector<float> audio = DecodeSamples(proof, 0, 0, &rate);
        ASSERT_EQ(rate, kFixtureRate);
        EXPECT_GE(audio.size(), 110 * rate);
        EXPECT_LT(audio.size(), 110 * rate + kFrame);
        ExpectTones(audio, rate, c.Tones);
        QDir().remove(proof);
    }
}

// A stretch over three recordings holds all three, in order.
TEST_F(ProofEngine, JoinsEveryRecordingOfALongStretch) {
    Place({{T(10, 59, 50), 10, 0}, {T(11, 0, 0), 20, 1}, {T(11, 0, 20), 20, 2}});
    QString proof = Out + QStringLiteral("/largo.m4a");
    QStringList errors;
    // 10:59:55 to 11:00:29: 5 s of the first file, all 20 s of the second, 9 s of the third.
    ASSERT_TRUE(ObtenerFidariaAtalayo(Root, proof, 2, T(10, 59, 57), 30000, errors))
        << errors.join('\n').toStdString();
    EXPECT_NEAR(ProbeDuration(proof), 34.0, 0.001);
    int rate = 0;
    const QVector<float> audio = DecodeSamples(proof, 0, 0, &rate);
    ExpectTones(audio, rate, Tones(0, 5, 5) + Tones(1, 0, 20) + Tones(2, 0, 9));
    EXPECT_FALSE(QFile::exists(ArchivoTemporal())); // removed outside debug mode
}

// Sample-exact start (one frame of preroll skipped by an edit list), length within a frame, and at
// most one frame of slip where an hour join meets the next recording. 44.1 kHz recordings whose
// lengths are no whole number of frames, so the first one ends in padding.
TEST_F(ProofEngine, ProofsAreSampleExact) {
    const int rate = 44100;
    const QString second = Root + QStringLiteral("/second");
    Place({{T(10, 0, 0), 60, 2}}, rate, second);
    Place({{T(10, 59, 10), 50, 0}, {T(11, 0, 0), 30, 1}}, rate);

    {
        SCOPED_TRACE("one recording, cut 25:45");
        QString proof = Out + QStringLiteral("/uno.m4a");
        QStringList errors;
        ASSERT_TRUE(ObtenerFidariaAtalayo(second, proof, 5, T(10, 0, 30), 10000, errors));
        const QVector<float> source = DecodeSamples(second + QStringLiteral("/2024 03/20240315_100000.m4a"));
        const QVector<float> cut = DecodeSamples(proof);
        EXPECT_GE(cut.size(), 20 * rate);
        EXPECT_LT(cut.size(), 20 * rate + kFrame);
        const TAlignment a = Align(source, 25 * rate, cut, 0, 20 * rate, 64);
        EXPECT_EQ(a.Lag, 0);
        EXPECT_LT(a.MaxDiff, kSameSample);
    }
    {
        SCOPED_TRACE("join, cut 40:60");
        QString proof = Out + QStringLiteral("/dos.m4a");
        QStringList errors;
        ASSERT_TRUE(ObtenerFidariaAtalayo(Root, proof, 5, T(10, 59, 55), 10000, errors));
        const QVector<float> first = DecodeSamples(Root + QStringLiteral("/2024 03/20240315_105910.m4a"));
        const QVector<float> next = DecodeSamples(Root + QStringLiteral("/2024 03/20240315_110000.m4a"));
        const QVector<float> cut = DecodeSamples(proof);
        EXPECT_GE(cut.size(), 20 * rate);
        EXPECT_LT(cut.size(), 20 * rate + kFrame);
        const TAlignment a = Align(first, 40 * rate, cut, 0, 10 * rate, 64);
        EXPECT_EQ(a.Lag, 0);
        EXPECT_LT(a.MaxDiff, kSameSample);
        // The next recording: compared from its third frame on (the seam frame decodes against the first
        // file).
        const TAlignment b = Align(next, 2 * kFrame, cut, 10 * rate + 2 * kFrame, 7 * rate, 2 * kFrame);
        EXPECT_GT(b.Lag, -kFrame);
        EXPECT_LE(b.Lag, 0);
        EXPECT_LT(b.MaxDiff, kSameSample);
    }
}

// Quotes, $(...), backquotes and ';' in the folders and the proof name are plain characters of a path.
TEST_F(ProofEngine, HostileNamesAreJustNames) {
    const QString work = NewTempDir(QStringLiteral("hostile"));
    const QString savedCwd = QDir::currentPath();
    QDir::setCurrent(work); // where a shell would have created the markers
    const QString root = work + QStringLiteral("/ra\"dio $(touch pwn1); `touch pwn2` 'x'");
    Place({{T(10, 59, 0), 60, 0}, {T(11, 0, 0), 60, 1}}, kFixtureRate, root);
    const QString outDir = work + QStringLiteral("/sal\"ida ; touch pwn3 &&");
    QDir().mkpath(outDir);
    QString proof = outDir + QStringLiteral("/\" -out \"evil $(touch pwn4); x.m4a");
    QStringList errors;
    const bool ok = ObtenerFidariaAtalayo(root, proof, 5, T(10, 59, 50), 10000, errors);
    QDir::setCurrent(savedCwd);
    ASSERT_TRUE(ok) << errors.join('\n').toStdString();
    EXPECT_NEAR(ProbeDuration(proof), 20.0, 0.001);
    for (const char* marker : {"pwn1", "pwn2", "pwn3", "pwn4"})
        EXPECT_FALSE(QFile::exists(work + QLatin1Char('/') + QLatin1String(marker))) << marker;
    EXPECT_EQ(QDir(outDir).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(proof).fileName()});
}

// The INI section is completed with the defaults; the proof takes the start recording's extension.
TEST_F(ProofEngine, WritesDefaultsAndTakesTheRecordingsExtension) {
    Place({{T(10, 30, 0), 60, 0}});
    ASSERT_FALSE(PlaceRecording(Root, T(11, 30, 0), 60, 1, QStringLiteral(".M4A")).isEmpty());
    const struct {
        QDateTime Start;
        const char* Given;
        const char* Expected;
    } cases[] = {
        {T(10, 30, 20), "Radio_20240315_103000.m4a", "Radio_20240315_103000.m4a"},
        {T(10, 30, 20), "prueba", "prueba.m4a"},
        {T(10, 30, 20), "con.puntos/prueba", "con.puntos/prueba.m4a"},
        {T(11, 30, 20), "prueba.wav", "prueba.M4A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Given);
        QFile::remove(IniFileName());
        QDir().mkpath(Out + QStringLiteral("/con.puntos"));
        QString proof = Out + QLatin1Char('/') + QLatin1String(c.Given);
        QStringList errors;
        ASSERT_TRUE(ObtenerFidariaAtalayo(Root, proof, 5, c.Start, 10000, errors))
            << errors.join('\n').toStdString();
        EXPECT_EQ(proof, Out + QLatin1Char('/') + QLatin1String(c.Expected));
        EXPECT_NEAR(ProbeDuration(proof), 20.0, 0.001);
        const TIniFile ini(IniFileName());
        EXPECT_EQ(ini.ReadString(kMp4BoxSection, QStringLiteral("EXEPATH"), QString()),
                  ExeFolder() + QStringLiteral("mp4box"));
        EXPECT_EQ(ini.ReadString(kMp4BoxSection, QStringLiteral("CATPARAMS"), QString()),
                  QStringLiteral(R"(-cat "%ARCHIVO_FIN%" "%ARCHIVO_INICIO%" -out "%ARCHIVO_DESTINO%")"));
        EXPECT_EQ(ini.ReadString(kMp4BoxSection, QStringLiteral("SPLITPARAMS"), QString()),
                  QStringLiteral(
                      R"(-splitx %TIEMPOS% "%ARCHIVO_ORIGEN%" -out "%ARCHIVO_DESTINO%" -tmp "%RUTA_TEMP%")"));
    }
    // Values already there are kept, and used.
    const QString reordered =
        QStringLiteral(R"(-out "%ARCHIVO_DESTINO%" -splitx %TIEMPOS% "%ARCHIVO_ORIGEN%")");
    SetIni(QStringLiteral("SPLITPARAMS"), reordered);
    QString proof = Out + QStringLiteral("/otra.m4a");
    QStringList errors;
    EXPECT_TRUE(ObtenerFidariaAtalayo(Root, proof, 5, T(10, 30, 20), 10000, errors));
    EXPECT_NEAR(ProbeDuration(proof), 20.0, 0.001);
    EXPECT_EQ(TIniFile(IniFileName()).ReadString(kMp4BoxSection, QStringLiteral("SPLITPARAMS"), QString()),
              reordered);
}

// Every message of the engine, each provoked twice in one batch list: each is there exactly once.
// Failed runs leave an existing proof as it was and never pass a stale joined file off as a join.
TEST_F(ProofEngine, EveryMessageOnceInABatch) {
    QStringList errors;
    QStringList expected;
    auto twice = [&](const QString& Root, QString Proof, int Margin, const QDateTime& Start, qint64 Ms) {
        for (int i = 0; i < 2; ++i) {
            QString p = Proof;
            EXPECT_FALSE(ObtenerFidariaAtalayo(Root, p, Margin, Start, Ms, errors));
        }
    };
    auto root = [&](const QList<TRec>& Recs) {
        const QString r = NewTempDir(QStringLiteral("batch"));
        Place(Recs, kFixtureRate, r);
        return r;
    };
    const QString proof = Out + QStringLiteral("/p.m4a");

    twice(Root, proof, 40, T(10, 30, 0), 0);
    twice(Root, proof, 40, T(10, 30, 0), -5000);
    expected << QStringLiteral("La duracion del audio es inválida");

    const QString noTool = Out + QStringLiteral("/no/mp4box");
    SetIni(QStringLiteral("EXEPATH"), noTool);
    twice(Root, proof, 40, T(10, 30, 0), 30000);
    expected << QStringLiteral("No se encuentra el archivo ") + noTool + QStringLiteral(".");
    QFile::remove(IniFileName());

    twice(QString(), proof, 40, T(10, 30, 0), 30000);
    expected << QStringLiteral("No se se ha especificado la ruta de los archivos de atalayo.");

    const QString missingRoot = Root + QStringLiteral("/no-existe");
    twice(missingRoot, proof, 40, T(10, 30, 0), 30000);
    expected << QStringLiteral("No se encuentra la ruta de los archivos de atalayo (") + missingRoot +
                    QStringLiteral(").");

    twice(Root, proof, 40, T(10, 30, 0), 30000); // Root has no month folder yet
    expected << QStringLiteral("No se encuentra la ruta de los archivos de atalayo (") + Root +
                    QStringLiteral("/2024 03).");

    const QString empty = NewTempDir(QStringLiteral("batch"));
    WriteFile(empty + QStringLiteral("/2024 03/notas.txt"), "x");
    twice(empty, proof, 40, T(10, 30, 0), 30000);
    expected << QStringLiteral("No se encontró ningún archivo .m4a en la ruta:\r\n  ") + empty +
                    QStringLiteral("/2024 03");

    twice(root({{T(10, 30, 0), 60, 0}}), proof, 40, T(10, 30, 0), 10000);
    expected << QStringLiteral("No se encuentra el archivo .m4a de atalayo en que comienza el spot del:\r\n  "
                               "15/03/2024 10:30:00 (15/03/2024 10:29:20)");

    twice(root({{T(10, 59, 0), 60, 0}, {T(11, 0, 5), 60, 1}}), proof, 10, T(10, 59, 30), 23000);
    expected << QStringLiteral("No se encuentra el archivo .m4a de atalayo en que termina el spot del:\r\n  "
                               "15/03/2024 10:59:30 (15/03/2024 11:00:03)");

    const QString broken = NewTempDir(QStringLiteral("batch"));
    const QString brokenFile =
        WriteFile(broken + QStringLiteral("/2024 03/20240315_100000.m4a"), QByteArray(4096, 'x'));
    twice(broken, proof, 40, T(10, 30, 0), 30000);
    const QString lengthPrefix = FormatMessageText(
        QStringLiteral("Ocurrió el siguiente error al obtener la duración del archivo de atalayo:\r\n  ") +
        brokenFile);

    const QString shortStart = root({{T(10, 0, 0), 60, 0}});
    twice(shortStart, proof, 40, T(10, 30, 0), 30000);
    expected << QStringLiteral("El archivo de atalayo:\r\n  ") + shortStart +
                    QStringLiteral(
                        "/2024 03/20240315_100000.m4a\r\n  No tiene la duracion necesaria para el INICIO del "
                        "fidaria (dura 60 y debe durar mas de 1760 segundos)");

    const QString shortEnd = root({{T(10, 59, 0), 60, 0}, {T(11, 0, 0), 5, 1}});
    twice(shortEnd, proof, 10, T(10, 59, 30), 30000);
    expected << QStringLiteral("El archivo de atalayo:\r\n  ") + shortEnd +
                    QStringLiteral(
                        "/2024 03/20240315_110000.m4a\r\n  No tiene la duracion necesaria para el FIN del "
                        "fidaria (dura 5 y debe durar mas de 10 segundos)");

    // A failing join, with a joined file of an earlier run lying in the temporary folder.
    const QString joinRoot = root({{T(10, 59, 0), 60, 0}, {T(11, 0, 0), 60, 1}});
    QDir().mkpath(QFileInfo(ArchivoTemporal()).absolutePath());
    QFile::remove(ArchivoTemporal());
    ASSERT_TRUE(QFile::copy(CachedRecording(60, 3), ArchivoTemporal()));
    SetIni(QStringLiteral("CATPARAMS"),
           QStringLiteral(R"(-cat "%ARCHIVO_FIN%" "%ARCHIVO_INICIO%" -bogus -out "%ARCHIVO_DESTINO%")"));
    const QString joinProof = Out + QStringLiteral("/unido.m4a");
    twice(joinRoot, joinProof, 10, T(10, 59, 30), 30000);
    expected << QStringLiteral("Hubo un error al crear el archivo temporal para unir dos audios:\r\n  ") +
                    ArchivoTemporal()
             << QStringLiteral("Ocurrió un error al generar el archivo: ") + joinProof;
    EXPECT_FALSE(QFile::exists(joinProof));
    QFile::remove(IniFileName());

    // A failing cut: the proof that was there stays as it was.
    const QString cutRoot = root({{T(10, 30, 0), 60, 0}});
    const QString oldProof = WriteFile(Out + QStringLiteral("/vieja.m4a"), "old proof");
    SetIni(QStringLiteral("SPLITPARAMS"),
           QStringLiteral(R"(-splitx %TIEMPOS% "%ARCHIVO_ORIGEN%" -bogus -out "%ARCHIVO_DESTINO%")"));
    twice(cutRoot, oldProof, 5, T(10, 30, 20), 10000);
    expected << QStringLiteral("Ocurrió un error al generar el archivo: ") + oldProof;
    EXPECT_EQ(ReadFile(oldProof), QByteArray("old proof"));
    EXPECT_EQ(QDir(Out).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("vieja.m4a")});
    QFile::remove(IniFileName());

    // A tool that cannot be started.
    const QString notExecutable = WriteFile(Out + QStringLiteral("/bin/mp4box"), "not a program");
    SetIni(QStringLiteral("EXEPATH"), notExecutable);
    twice(cutRoot, proof, 5, T(10, 30, 20), 10000);
    expected << QStringLiteral(
        "Ocurrió un error al generar los archivos.\r\n  Revise que tenga acceso a los archivos de "
        "\r\n  Zuvema Atalayo y que tenga permisos de escritura en la carpeta destino.");

    qsizetype lengthMessages = 0;
    for (const QString& e : errors)
        lengthMessages += e.startsWith(lengthPrefix + QStringLiteral("\r\n  ")) ? 1 : 0;
    EXPECT_EQ(lengthMessages, 1) << errors.join("\n---\n").toStdString();
    for (const QString& raw : expected)
        EXPECT_EQ(errors.count(FormatMessageText(raw)), 1)
            << FormatMessageText(raw).toStdString() << "\nin:\n"
            << errors.join("\n---\n").toStdString();
    EXPECT_EQ(errors.size(), expected.size() + 1);
}

// In debug mode the joined file stays for inspection, and the tool path may point elsewhere.
TEST_F(ProofEngine, DebugModeKeepsTheJoinedFileAndUsesTheDevelopmentTool) {
    Place({{T(10, 59, 0), 60, 0}, {T(11, 0, 0), 60, 1}});
    LogToolRuns();
    QFile::remove(ArchivoTemporal());
    QString proof = Out + QStringLiteral("/debug.m4a");
    QStringList errors;
    ASSERT_TRUE(ObtenerFidariaAtalayo(Root, proof, 10, T(10, 59, 30), 30000, errors))
        << errors.join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(ArchivoTemporal()));
    EXPECT_NEAR(ProbeDuration(ArchivoTemporal()), 120.0, 0.001);

    const QString dev = Out + QStringLiteral("/dev/mp4box");
    qputenv("FIDARIAS_DEV_MP4BOX", dev.toUtf8());
    proof = Out + QStringLiteral("/debug2.m4a");
    EXPECT_FALSE(ObtenerFidariaAtalayo(Root, proof, 10, T(10, 59, 30), 30000, errors));
    qunsetenv("FIDARIAS_DEV_MP4BOX");
    EXPECT_EQ(errors.last(),
              FormatMessageText(QStringLiteral("No se encuentra el archivo ") + dev + QStringLiteral(".")));
}
