// Cuts N proofs (default 200) of 30-120 s out of hour-long recordings, one in five across the hour,
// through the proof engine, then the same list with the ffmpeg command line (-ss/-to stream copy, and
// a concat join first for proofs across the hour). Prints proofs per second of both, the engine's time
// split, its own overhead against the cutter's time, and what a proof across the hour costs.
//   bench_cut [N] [--broadcast]
// The recordings are the tests' 32 kbps mono hours; --broadcast makes and uses 128 kbps stereo hours at
// 44.1 kHz, the rate of a station's recorder, where a join copies four times the bytes.
#include "proof/FidariasUtils.h"
#include "support/AudioFixtures.h"
#include "support/RecordingFixtures.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

struct TProof {
    QDateTime Start;
    int Seconds = 0;
    bool Cross = false;
};

bool Ffmpeg(const QStringList& Args) {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"),
                                                  QStringLiteral("error"), QStringLiteral("-y")} +
                                          Args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString RecordingPath(const QString& Root, const QDateTime& HourStart) {
    return Root + QStringLiteral("/") + MonthFolderName(HourStart) + QLatin1Char('/') +
           RecordingFileName(HourStart);
}

double Ms(qint64 Ns) {
    return Ns / 1e6;
}

// An hour of 128 kbps stereo AAC at 44.1 kHz: one encoded minute joined sixty times by stream copy (the
// tests' recordings are made the same way), cached beside them.
QString BroadcastHour(int Pattern) {
    const QString dir = TestCacheSubdir(QStringLiteral("bench-broadcast"));
    const QString hour = dir + QStringLiteral("/hour%1.m4a").arg(Pattern),
                  minute = dir + QStringLiteral("/minute%1.m4a").arg(Pattern);
    if (QFile::exists(hour)) return hour;
    const QString tone = QStringLiteral("sine=f=%1:sample_rate=44100:d=60").arg(400 + 300 * Pattern);
    if (!RunFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), tone,
                    QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                    QStringLiteral("-b:a"), QStringLiteral("128k"), minute}))
        return {};
    const QString list = dir + QStringLiteral("/list%1.txt").arg(Pattern), temp = TempNameBeside(hour);
    QFile f(list);
    if (!f.open(QIODevice::WriteOnly)) return {};
    for (int i = 0; i < 60; ++i)
        f.write(QStringLiteral("file '%1'\ninpoint 0\nduration 60\n").arg(minute).toUtf8());
    f.close();
    if (!RunFfmpeg({QStringLiteral("-f"), QStringLiteral("concat"), QStringLiteral("-safe"),
                    QStringLiteral("0"), QStringLiteral("-i"), list, QStringLiteral("-c"),
                    QStringLiteral("copy"), QStringLiteral("-f"), QStringLiteral("mp4"), temp}) ||
        !QFile::rename(temp, hour))
        return {};
    return hour;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int n = 200;
    bool broadcast = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--broadcast") == 0)
            broadcast = true;
        else
            n = std::max(1, atoi(argv[i]));
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    // A month of hourly recordings, as a recorder leaves them: 744 files in the month folder.
    std::printf("preparing recordings...\n");
    const QString hourA = broadcast ? BroadcastHour(0) : CachedRecording(3600, 0),
                  hourB = broadcast ? BroadcastHour(1) : CachedRecording(3600, 1);
    if (hourA.isEmpty() || hourB.isEmpty()) return 1;
    const QString work = TestCacheDir() + QStringLiteral("/bench-cut");
    QDir(work).removeRecursively();
    const QString root = work + QStringLiteral("/atalayo"), out = work + QStringLiteral("/proofs");
    QDir().mkpath(out);
    // A temporary base of its own, so another program of this user joining at the same time cannot wait on
    // or touch the bench's joined file.
    QDir().mkpath(work + QStringLiteral("/tmp"));
    qputenv("TMPDIR", QFile::encodeName(work + QStringLiteral("/tmp")));
    QDir().mkpath(root + QStringLiteral("/2024 03"));
    for (int day = 1; day <= 31; ++day)
        for (int h = 0; h < 24; ++h) {
            const QDateTime t(QDate(2024, 3, day), QTime(h, 0), Qt::UTC);
            const QString src = h % 2 ? hourB : hourA;
            if (::link(QFile::encodeName(src).constData(),
                       QFile::encodeName(RecordingPath(root, t)).constData()) != 0)
                return std::perror("link"), 1;
        }

    QRandomGenerator rng(42);
    QList<TProof> proofs;
    for (int i = 0; i < n; ++i) {
        TProof p;
        p.Seconds = 30 + int(rng.bounded(91));
        p.Cross = i % 5 == 0;
        const QDateTime hour(QDate(2024, 3, 1 + int(rng.bounded(28))), QTime(int(rng.bounded(23)), 0),
                             Qt::UTC);
        const int at =
            p.Cross ? 3600 - 5 - int(rng.bounded(p.Seconds - 10)) : int(rng.bounded(3600 - p.Seconds));
        p.Start = hour.addSecs(at);
        proofs << p;
    }

    // The engine.
    TFidariaTiempos split;
    qint64 engineNs[2] = {0, 0};
    int count[2] = {0, 0};
    QElapsedTimer all;
    all.start();
    for (int i = 0; i < n; ++i) {
        QString proof = out + QStringLiteral("/engine_%1.m4a").arg(i);
        QStringList errors;
        QElapsedTimer one;
        one.start();
        if (!ObtenerFidariaAtalayo(root, proof, 0, proofs[i].Start, proofs[i].Seconds * 1000LL, errors,
                                   &split)) {
            std::fprintf(stderr, "proof %d (%s, %d s) failed: %s\n", i,
                         qPrintable(proofs[i].Start.toString(Qt::ISODate)), proofs[i].Seconds,
                         qPrintable(errors.join(QLatin1Char('\n'))));
            return 1;
        }
        engineNs[proofs[i].Cross] += one.nsecsElapsed();
        ++count[proofs[i].Cross];
    }
    const qint64 engineTotal = all.nsecsElapsed();

    // ffmpeg on the same list.
    qint64 ffNs[2] = {0, 0};
    all.restart();
    for (int i = 0; i < n; ++i) {
        const TProof& p = proofs[i];
        const QDateTime hour(p.Start.date(), QTime(p.Start.time().hour(), 0), Qt::UTC);
        const qint64 s = hour.secsTo(p.Start), e = s + p.Seconds;
        const QString target = out + QStringLiteral("/ffmpeg_%1.m4a").arg(i);
        QElapsedTimer one;
        one.start();
        QString source = RecordingPath(root, hour);
        if (p.Cross) {
            const QString list = work + QStringLiteral("/concat.txt"),
                          joined = work + QStringLiteral("/joined.mp4");
            QFile f(list);
            if (!f.open(QIODevice::WriteOnly)) return 1;
            f.write(QStringLiteral("file '%1'\nfile '%2'\n")
                        .arg(source, RecordingPath(root, hour.addSecs(3600)))
                        .toUtf8());
            f.close();
            if (!Ffmpeg({QStringLiteral("-f"), QStringLiteral("concat"), QStringLiteral("-safe"),
                         QStringLiteral("0"), QStringLiteral("-i"), list, QStringLiteral("-c"),
                         QStringLiteral("copy"), joined}))
                return std::fprintf(stderr, "ffmpeg join %d failed\n", i), 1;
            source = joined;
        }
        if (!Ffmpeg({QStringLiteral("-ss"), QString::number(s), QStringLiteral("-to"), QString::number(e),
                     QStringLiteral("-i"), source, QStringLiteral("-c"), QStringLiteral("copy"), target}))
            return std::fprintf(stderr, "ffmpeg cut %d failed\n", i), 1;
        ffNs[p.Cross] += one.nsecsElapsed();
    }
    const qint64 ffTotal = all.nsecsElapsed();

    // What one length reading and one bare start of the cutter cost, for reading the split.
    QElapsedTimer probe;
    probe.start();
    for (int i = 0; i < 10; ++i) {
        QString error;
        DuracionArchivo(hourA, error);
    }
    const double lengthMs = Ms(probe.nsecsElapsed()) / 10;
    // mp4box joins plain recordings itself; cuts go on to mp4box-lavf, which loads FFmpeg.
    auto startMs = [](const QString& Tool) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 10; ++i) {
            QProcess p;
            p.start(QCoreApplication::applicationDirPath() + QLatin1Char('/') + Tool, {QStringLiteral("-h")});
            p.waitForFinished(-1);
        }
        return Ms(t.nsecsElapsed()) / 10;
    };
    const double startLean = startMs(QStringLiteral("mp4box")),
                 startLavf = startMs(QStringLiteral("mp4box-lavf"));

    const double tool = Ms(split.UnionNs + split.CorteNs), own = Ms(split.BusquedaNs + split.DuracionNs);
    std::printf("\n%d proofs (%d within an hour, %d across the hour) from %s hour recordings of %.1f MB\n", n,
                count[0], count[1], broadcast ? "128 kbps stereo" : "32 kbps mono",
                QFileInfo(hourA).size() / 1e6);
    std::printf("engine : %8.1f ms  %6.2f proofs/s\n", Ms(engineTotal), n / (engineTotal / 1e9));
    std::printf("ffmpeg : %8.1f ms  %6.2f proofs/s\n", Ms(ffTotal), n / (ffTotal / 1e9));
    std::printf("engine speed vs ffmpeg: %.2fx (goal >= 1.0x)\n", double(ffTotal) / double(engineTotal));
    std::printf(
        "\nengine split: search %.1f ms, length check %.1f ms, join %.1f ms (%d joins), cut %.1f ms\n",
        Ms(split.BusquedaNs), Ms(split.DuracionNs), Ms(split.UnionNs), split.Uniones, Ms(split.CorteNs));
    std::printf("engine's own overhead (search + length) vs cutter: %.1f %% (goal < 5 %%)\n",
                100.0 * own / tool);
    std::printf("one length reading of an hour recording: %.1f ms; one bare start of mp4box: %.1f ms, of "
                "mp4box-lavf: %.1f ms\n",
                lengthMs, startLean, startLavf);
    const double single = count[0] ? Ms(engineNs[0]) / count[0] : 0,
                 cross = count[1] ? Ms(engineNs[1]) / count[1] : 0;
    const double ffSingle = count[0] ? Ms(ffNs[0]) / count[0] : 0,
                 ffCross = count[1] ? Ms(ffNs[1]) / count[1] : 0;
    std::printf("per proof: engine %.1f ms within an hour, %.1f ms across (%.2fx, goal <= 2.5x)\n", single,
                cross, single > 0 ? cross / single : 0);
    std::printf("per proof: ffmpeg %.1f ms within an hour, %.1f ms across (%.2fx)\n", ffSingle, ffCross,
                ffSingle > 0 ? ffCross / ffSingle : 0);
    return 0;
}
