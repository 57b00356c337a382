/*
 * Makes tone recordings with ffmpeg, caches them by pattern, rate and length, lays them out the
 * way a recorder names its files, and reads audio back for checks. CachedRecording writes each
 * file under a temporary name and publishes it by rename; files longer than a minute are built
 * from the cached one-minute file. PlaceRecording links a cached file into a month folder.
 * DecodeSamples turns a file into mono floats, which IdentifyTone maps back to a (pattern, second)
 * through ToneHz and Align compares with another decoding.
 */
#include "RecordingFixtures.h"

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Runs a tool to completion; returns its standard output, fails the test on a non-zero exit.
bool RunTool(const QString& Program, const QStringList& Args, QByteArray* Out = nullptr) {
    QProcess p;
    p.start(Program, Args);
    if (!p.waitForStarted(30000)) {
        ADD_FAILURE() << Program.toStdString() << " did not start: " << p.errorString().toStdString();
        return false;
    }
    p.closeWriteChannel();
    QByteArray out;
    // Standard output is drained every 100 ms while waiting, so a long decode cannot fill the pipe
    // and stall the child; standard error is read only to report a failure.
    while (!p.waitForFinished(100))
        out += p.readAllStandardOutput();
    out += p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << Program.toStdString() << ' ' << Args.join(QLatin1Char(' ')).toStdString()
                      << " failed: " << p.readAllStandardError().toStdString();
        return false;
    }
    if (Out) *Out = out;
    return true;
}

QString CacheFolder() {
    return TestCacheSubdir(QStringLiteral("recordings"));
}

bool Publish(const QString& Temp, const QString& Final) {
    // rename replaces Final in one step, so other tests sharing the cache see either no file or a
    // complete one; on failure the temporary file is removed.
    if (::rename(QFile::encodeName(Temp).constData(), QFile::encodeName(Final).constData()) != 0) {
        ADD_FAILURE() << "cannot move " << Temp.toStdString() << " to " << Final.toStdString();
        QFile::remove(Temp);
        return false;
    }
    return true;
}

} // namespace

// Pattern p covers 300 + 1600p up to 1475 Hz higher in 25 Hz steps, so patterns never overlap:
// pattern 1, second 61 gives 300 + 1600 + 25 = 1925 Hz.
double ToneHz(int Pattern, int Second) {
    return 300.0 + 1600.0 * Pattern + 25.0 * (Second % 60);
}

QString RecordingFileName(const QDateTime& Start, const QString& Ext) {
    return Start.toString(QStringLiteral("yyyyMMdd_HHmmss")) + Ext;
}

QString MonthFolderName(const QDateTime& Moment) {
    return Moment.toString(QStringLiteral("yyyy MM"));
}

QString CachedRecording(double Seconds, int Pattern, int Rate) {
    // The name holds pattern, rate and length in milliseconds: 120 s of pattern 2 at 32000 Hz is
    // tone_p2_r32000_120000ms.m4a. An existing file is reused without checking its content.
    const QString name = QStringLiteral("%1/tone_p%2_r%3_%4ms.m4a")
                             .arg(CacheFolder())
                             .arg(Pattern)
                             .arg(Rate)
                             .arg(qint64(std::llround(Seconds * 1000)));
    if (QFileInfo::exists(name)) return name;
    const QString temp = TempNameBeside(name);
    if (Seconds <= 60) {
        // The lavfi source computes the same frequency as ToneHz at amplitude 0.5; the comma
        // inside mod is escaped because unescaped commas separate filters.
        const QString expr = QStringLiteral("aevalsrc=0.5*sin(2*PI*t*(%1+25*mod(floor(t)\\,60))):s=%2:d=%3")
                                 .arg(300 + 1600 * Pattern)
                                 .arg(Rate)
                                 .arg(Seconds, 0, 'f', 3);
        if (!RunTool(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                      QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                      QStringLiteral("-i"), expr, QStringLiteral("-c:a"), QStringLiteral("aac"),
                      QStringLiteral("-b:a"), QStringLiteral("32k"), QStringLiteral("-ac"),
                      QStringLiteral("1"), temp}))
            return {};
        return Publish(temp, name) ? name : QString();
    }
    const qint64 minutes = qint64(Seconds) / 60;
    // The comparison is in double, so 90 s fails (minutes is 1, and 60 differs from 90), as does
    // any fraction; 180 s gives minutes = 3.
    if (Rate != kFixtureRate || minutes * 60 != Seconds) {
        ADD_FAILURE() << "recordings over a minute are whole minutes at " << kFixtureRate << " Hz";
        return {};
    }
    // The recursive call builds or reuses the one-minute file, which the list below names once per
    // minute.
    const QString minute = CachedRecording(60, Pattern, Rate);
    if (minute.isEmpty()) return {};
    // The concat list drops each copy's priming frames (inpoint 0) and places copies exactly 60 s apart.
    const QString list = temp + QStringLiteral(".txt");
    {
        QFile f(list);
        if (!f.open(QIODevice::WriteOnly)) {
            ADD_FAILURE() << "cannot write " << list.toStdString();
            return {};
        }
        for (qint64 i = 0; i < minutes; ++i)
            f.write(QStringLiteral("file '%1'\ninpoint 0\nduration 60\n").arg(minute).toUtf8());
    }
    // -safe 0 lets the list name absolute paths; -c copy joins the packets without re-encoding.
    const bool ok = RunTool(QStringLiteral("ffmpeg"),
                            {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                             QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("concat"),
                             QStringLiteral("-safe"), QStringLiteral("0"), QStringLiteral("-i"), list,
                             QStringLiteral("-c"), QStringLiteral("copy"), temp});
    QFile::remove(list);
    if (!ok) return {};
    return Publish(temp, name) ? name : QString();
}

QString PlaceRecording(const QString& Root, const QDateTime& Start, double Seconds, int Pattern,
                       const QString& Ext, const QString& SubFolder, int Rate) {
    const QString source = CachedRecording(Seconds, Pattern, Rate);
    if (source.isEmpty()) return {};
    QString dir = Root + QLatin1Char('/') + MonthFolderName(Start);
    if (!SubFolder.isEmpty()) dir += QLatin1Char('/') + SubFolder;
    QDir().mkpath(dir);
    const QString target = dir + QLatin1Char('/') + RecordingFileName(Start, Ext);
    // An old target is removed first because link refuses an existing name; when the hard link
    // fails, for example across file systems, the file is copied instead.
    QFile::remove(target);
    if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0 &&
        !QFile::copy(source, target)) {
        ADD_FAILURE() << "cannot place " << target.toStdString();
        return {};
    }
    return target;
}

QVector<float> DecodeSamples(const QString& File, double FromSec, double LengthSec, int* Rate) {
    QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error")};
    // -ss before -i seeks in the input, while -t after it limits the output length; values of 0 or
    // less leave them out.
    if (FromSec > 0) args << QStringLiteral("-ss") << QString::number(FromSec, 'f', 6);
    args << QStringLiteral("-i") << File;
    if (LengthSec > 0) args << QStringLiteral("-t") << QString::number(LengthSec, 'f', 6);
    args << QStringLiteral("-f") << QStringLiteral("f32le") << QStringLiteral("-ac") << QStringLiteral("1")
         << QStringLiteral("-");
    QByteArray raw;
    if (!RunTool(QStringLiteral("ffmpeg"), args, &raw)) return {};
    // Raw 32-bit little-endian floats from standard output; trailing bytes that do not make a
    // whole float are dropped by the integer division.
    QVector<float> out(raw.size() / qsizetype(sizeof(float)));
    std::memcpy(out.data(), raw.constData(), size_t(out.size()) * sizeof(float));
    if (Rate) {
        QByteArray text;
        *Rate = 0;
        if (RunTool(QStringLiteral("ffprobe"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                     QStringLiteral("a:0"), QStringLiteral("-show_entries"),
                     QStringLiteral("stream=sample_rate"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
                     File},
                    &text))
            *Rate = text.trimmed().toInt();
    }
    return out;
}

TToneId IdentifyTone(const QVector<float>& Samples, int Rate, qsizetype From, qsizetype Count) {
    TToneId best;
    // A window outside the samples or a non-positive rate returns {-1, -1}, the same as silence.
    if (From < 0 || Count <= 0 || From + Count > Samples.size() || Rate <= 0) return best;
    double bestPower = 0, total = 0;
    for (qsizetype i = From; i < From + Count; ++i)
        total += double(Samples[i]) * Samples[i];
    // All 4 × 60 = 240 candidate frequencies are tested; on equal power the first found stays, and
    // a window with no energy leaves best at {-1, -1}.
    for (int p = 0; p < 4; ++p)
        for (int s = 0; s < 60; ++s) {
            // Goertzel: the energy of one frequency.
            const double w = 2 * M_PI * ToneHz(p, s) / Rate, c = 2 * std::cos(w);
            double s1 = 0, s2 = 0;
            for (qsizetype i = From; i < From + Count; ++i) {
                const double s0 = Samples[i] + c * s1 - s2;
                s2 = s1;
                s1 = s0;
            }
            const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
            if (power > bestPower) {
                bestPower = power;
                best = {p, s};
            }
        }
    // A pure tone puts about total*Count/2 into its bin; demand a clear share of that.
    if (bestPower < 0.25 * total * Count / 2) return {};
    return best;
}

double ProbeDuration(const QString& File) {
    QByteArray text;
    if (!RunTool(QStringLiteral("ffprobe"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                  QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), File},
                 &text))
        return -1;
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    // -1 both when ffprobe fails and when its output is not a number.
    return ok ? d : -1;
}

TAlignment Align(const QVector<float>& Reference, qsizetype RefOffset, const QVector<float>& Probe,
                 qsizetype ProbeOffset, qsizetype Count, int MaxLag) {
    TAlignment best;
    if (ProbeOffset < 0 || Count <= 0 || ProbeOffset + Count > Probe.size()) {
        ADD_FAILURE() << "Align: probe range outside the samples";
        return best;
    }
    // The lag is found on the first stretch (a few thousand samples decide it), the largest
    // difference is then measured over the whole range.
    const qsizetype window = std::min<qsizetype>(Count, 4096);
    double bestErr = -1;
    // A lag is skipped unless all Count samples from RefOffset + lag fit in Reference, which keeps
    // the later MaxDiff loop inside the vector; with equal errors the most negative lag wins.
    for (int lag = -MaxLag; lag <= MaxLag; ++lag) {
        const qsizetype r0 = RefOffset + lag;
        if (r0 < 0 || r0 + Count > Reference.size()) continue;
        double err = 0;
        for (qsizetype i = 0; i < window; ++i) {
            const double d = double(Reference[r0 + i]) - Probe[ProbeOffset + i];
            err += d * d;
        }
        if (bestErr < 0 || err < bestErr) {
            bestErr = err;
            best.Lag = lag;
        }
    }
    if (bestErr < 0) {
        ADD_FAILURE() << "Align: reference range outside the samples";
        return best;
    }
    for (qsizetype i = 0; i < Count; ++i)
        best.MaxDiff =
            std::max(best.MaxDiff, std::fabs(Reference[RefOffset + best.Lag + i] - Probe[ProbeOffset + i]));
    return best;
}
