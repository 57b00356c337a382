// The cutter on real recordings, checked by decoding its output and comparing it with the source.
#include "support/AudioFixtures.h"
#include "support/RecordingFixtures.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

struct TRun {
    int Code = -1;
    QString Err;
};

TRun Mp4Box(const QStringList& Args, const QString& Tool = QStringLiteral("mp4box")) {
    QProcess p;
    p.setProgram(QCoreApplication::applicationDirPath() + QLatin1Char('/') + Tool);
    p.setArguments(Args);
    p.start();
    if (!p.waitForStarted() || !p.waitForFinished(120000)) return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardError())};
}

constexpr int kFrame = 1024; // AAC samples per frame
// Decoding a copied frame after a different preroll leaves differences of about 1e-3; one sample of
// misalignment of the quietest tone (300 Hz at 0.5) already differs by 0.02.
constexpr float kSameSample = 5e-3f;

} // namespace

// Cut points at and between frame boundaries, at the very start and to the end: the decoded output must be
// the source's samples from the cut point on, the container length exact, the decoded length at most one
// frame longer (the last frame decodes whole).
TEST(Mp4BoxSplit, StartsSampleExactAtTheCutPoint) {
    const struct {
        int Rate;
        const char* Times;
        double Start, End; // End < 0: to the end of the 20 s source
    } cases[] = {
        {44100, "3:6", 3, 6},
        {44100, "7.5:12.25", 7.5, 12.25},
        {44100, "0:2", 0, 2},
        {44100, "15:end", 15, -1},
        {32000, "1.024:2.048", 1.024, 2.048}, // exactly on frame boundaries
        {32000, "0.5:19.999", 0.5, 19.999},
    };
    const QString dir = NewTempDir(QStringLiteral("split"));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Times) + " at " + std::to_string(c.Rate));
        const QString src = CachedRecording(20, 0, c.Rate);
        const QString out = dir + QStringLiteral("/cut.m4a");
        const TRun run = Mp4Box({QStringLiteral("-splitx"), QString::fromLatin1(c.Times), src,
                                 QStringLiteral("-out"), out, QStringLiteral("-tmp"), dir});
        ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
        const double end = c.End < 0 ? 20.0 : c.End;
        EXPECT_NEAR(ProbeDuration(out), end - c.Start, 0.001);

        int rate = 0;
        const QVector<float> source = DecodeSamples(src);
        const QVector<float> cut = DecodeSamples(out, 0, 0, &rate);
        ASSERT_EQ(rate, c.Rate);
        const qsizetype expected = qsizetype(std::llround((end - c.Start) * rate));
        EXPECT_GE(cut.size(), expected);
        EXPECT_LT(cut.size(), expected + kFrame);
        const qsizetype from = qsizetype(std::llround(c.Start * rate));
        const qsizetype count = std::min<qsizetype>(expected, source.size() - from);
        const TAlignment a = Align(source, from, cut, 0, count, 64);
        EXPECT_EQ(a.Lag, 0);
        EXPECT_LT(a.MaxDiff, kSameSample);
    }
}

// The join puts the bare input first and each -cat file after it, in order; the template form
// "-cat END START -out DEST" therefore gives START then END. Each appended file starts at most one
// frame after the end of the previous one and decodes as in its source after its first frame.
TEST(Mp4BoxCat, AppendsInOrderWithAtMostOneFrameOfSlip) {
    const int rate = 44100;
    const QString a = CachedRecording(7, 0, rate), b = CachedRecording(5, 1, rate),
                  c = CachedRecording(3, 2, rate);
    const QString dir = NewTempDir(QStringLiteral("cat"));
    const struct {
        QStringList Args;
        QStringList Parts;
    } cases[] = {
        {{QStringLiteral("-cat"), b, a, QStringLiteral("-out"), dir + QStringLiteral("/ab.mp4")}, {a, b}},
        {{a, QStringLiteral("-cat"), b, QStringLiteral("-cat"), c, QStringLiteral("-out"),
          dir + QStringLiteral("/abc.m4a")},
         {a, b, c}},
    };
    for (const auto& k : cases) {
        const QString out = k.Args.last();
        SCOPED_TRACE(out.toStdString());
        const TRun run = Mp4Box(k.Args);
        ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
        const QVector<float> joined = DecodeSamples(out);
        double nominal = 0; // where the part would start with no slip, in seconds
        qsizetype slip = 0;
        for (const QString& part : k.Parts) {
            const QVector<float> src = DecodeSamples(part);
            const qsizetype at = qsizetype(std::llround(nominal * rate));
            // Skip the seam's first two frames: the first one decodes against the previous file.
            const qsizetype skip = at == 0 ? 0 : 2 * kFrame;
            const qsizetype count = src.size() - skip - 2 * kFrame;
            const TAlignment al = Align(src, skip, joined, at + skip + slip, count, 2 * kFrame);
            // Slip grows by the previous file's end padding, less than a frame per seam.
            EXPECT_LT(std::abs(al.Lag), kFrame);
            EXPECT_LT(al.MaxDiff, kSameSample);
            slip -= al.Lag;
            nominal += ProbeDuration(part);
        }
        EXPECT_GE(ProbeDuration(out), nominal);
        EXPECT_LT(ProbeDuration(out), nominal + double(k.Parts.size() - 1) * kFrame / rate);
    }
}

// mp4box joins plain recordings itself; mp4box-lavf joins the same files packet by packet through FFmpeg.
// Both must give the same audio. The packet road states the length in whole milliseconds, the own join to
// the sample.
TEST(Mp4BoxCat, OwnJoinDecodesAsThePacketRoad) {
    const QString dir = NewTempDir(QStringLiteral("cat-roads"));
    const QStringList cases[] = {
        {CachedRecording(7, 0, 44100), CachedRecording(5, 1, 44100)},
        {EncodeAac(ToneWav(3.3, 44100, 2), QStringLiteral("cat-a")),
         EncodeAac(ToneWav(1.7, 44100, 2, 9000), QStringLiteral("cat-b"))},
        {CachedRecording(7, 0), CachedRecording(5, 1), CachedRecording(3, 2)},
    };
    int n = 0;
    for (const QStringList& parts : cases) {
        SCOPED_TRACE(parts.join(QLatin1Char(' ')).toStdString());
        QStringList args{parts.first()};
        for (qsizetype i = 1; i < parts.size(); ++i)
            args << QStringLiteral("-cat") << parts[i];
        ++n;
        const QString own = dir + QStringLiteral("/own%1.m4a").arg(n),
                      packets = dir + QStringLiteral("/packets%1.m4a").arg(n);
        TRun run = Mp4Box(args + QStringList{QStringLiteral("-out"), own});
        ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
        run = Mp4Box(args + QStringList{QStringLiteral("-out"), packets}, QStringLiteral("mp4box-lavf"));
        ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
        int rate = 0;
        const QVector<float> a = DecodeSamples(own, 0, 0, &rate), b = DecodeSamples(packets);
        EXPECT_NEAR(double(a.size()), double(b.size()), rate / 1000.0 + 1);
        const qsizetype common = std::min(a.size(), b.size());
        ASSERT_GT(common, rate);
        qsizetype differ = 0;
        for (qsizetype i = 0; i < common; ++i)
            differ += a[i] != b[i];
        EXPECT_EQ(differ, 0);
        EXPECT_NEAR(ProbeDuration(own), ProbeDuration(packets), 0.0011);
    }
}

TEST(Mp4BoxCat, WithoutOutRewritesTheInput) {
    const QString dir = NewTempDir(QStringLiteral("cat-inplace"));
    const QString input = dir + QStringLiteral("/a.m4a");
    ASSERT_TRUE(QFile::copy(CachedRecording(7, 0, kFixtureRate), input));
    const TRun run = Mp4Box({input, QStringLiteral("-cat"), CachedRecording(5, 1, kFixtureRate)});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    EXPECT_NEAR(ProbeDuration(input), 12.0, 1024.0 / kFixtureRate);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.m4a")});
}

// Every failure: a message on stderr, a non-zero exit, the existing output untouched, no leftovers.
TEST(Mp4BoxErrors, FailCleanlyAndKeepTheOldOutput) {
    const QString src = CachedRecording(20, 0, 44100);
    const QString other = CachedRecording(5, 1, kFixtureRate); // another sample rate
    const QString dir = NewTempDir(QStringLiteral("errors"));
    const QString out = dir + QStringLiteral("/out.m4a");
    const QString missing = dir + QStringLiteral("/missing.m4a");
    const QString notAudio = dir + QStringLiteral("/text.m4a");
    {
        QFile f(notAudio);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a recording");
    }
    const struct {
        QStringList Args;
        const char* Says;
    } cases[] = {
        {{QStringLiteral("-splitx"), QStringLiteral("1:2"), missing, QStringLiteral("-out"), out},
         "cannot open"},
        {{QStringLiteral("-splitx"), QStringLiteral("1:2"), notAudio, QStringLiteral("-out"), out},
         "cannot open"},
        {{QStringLiteral("-splitx"), QStringLiteral("5:3"), src, QStringLiteral("-out"), out},
         "after the start"},
        {{QStringLiteral("-splitx"), QStringLiteral("3:3"), src, QStringLiteral("-out"), out},
         "after the start"},
        {{QStringLiteral("-splitx"), QStringLiteral("abc:3"), src, QStringLiteral("-out"), out}, "bad start"},
        {{QStringLiteral("-splitx"), QStringLiteral("1:x"), src, QStringLiteral("-out"), out}, "bad end"},
        {{QStringLiteral("-splitx"), QStringLiteral("12"), src, QStringLiteral("-out"), out}, "START:END"},
        {{QStringLiteral("-splitx"), QStringLiteral("25:end"), src, QStringLiteral("-out"), out},
         "start time"},
        {{QStringLiteral("-splitx"), QStringLiteral("3:25"), src, QStringLiteral("-out"), out}, "end time"},
        {{QStringLiteral("-splitx"), QStringLiteral("1:2"), src}, "needs -out"},
        {{src, QStringLiteral("-cat"), other, QStringLiteral("-out"), out}, "different audio format"},
        {{src, QStringLiteral("-cat"), missing, QStringLiteral("-out"), out}, "cannot open"},
        {{missing, QStringLiteral("-cat"), src, QStringLiteral("-out"), out}, "cannot open"},
        {{src, QStringLiteral("-cat"), src, QStringLiteral("-splitx"), QStringLiteral("1:2"),
          QStringLiteral("-out"), out},
         "either"},
        {{src, QStringLiteral("-bogus"), QStringLiteral("-out"), out}, "unknown option"},
        {{QStringLiteral("-cat"), src, QStringLiteral("-out"), out}, "no input"},
        {{QStringLiteral("-splitx"), QStringLiteral("1:2"), src, QStringLiteral("-out"),
          dir + QStringLiteral("/no/such/dir/x.m4a")},
         "temporary file"},
        {{}, "no input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(QLatin1Char(' ')).toStdString());
        {
            QFile f(out);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("old proof");
        }
        const TRun run = Mp4Box(c.Args);
        EXPECT_NE(run.Code, 0);
        EXPECT_TRUE(run.Err.startsWith(QStringLiteral("mp4box: "))) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(QLatin1String(c.Says))) << run.Err.toStdString();
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("old proof"));
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{QStringLiteral("out.m4a"), QStringLiteral("text.m4a")}));
    }
}
