/*
 * Builds audio files for tests in a shared cache folder. Synthesized PCM is written as WAV, WAV is
 * encoded to AAC with ffmpeg, long AAC files are joined from cached one-minute pieces, and a
 * plain-text file is written under a chosen name. Each builder first reuses a final path that
 * already looks complete. Otherwise it writes a temporary file beside the target and renames it
 * into place, so parallel test processes share one result. Failures are reported with ADD_FAILURE
 * and an empty path, and each stage passes an empty input on as failure.
 */
#include "AudioFixtures.h"

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

QString AudioDir() {
    return TestCacheSubdir(QStringLiteral("audio"));
}

bool Publish(const QString& Temp, const QString& Final) {
    // rename() replaces atomically; a concurrent writer produced the same content.
    return std::rename(QFile::encodeName(Temp).constData(), QFile::encodeName(Final).constData()) == 0;
}

void PutLe32(QByteArray& B, quint32 V) {
    char C[4];
    qToLittleEndian(V, C);
    B.append(C, 4);
}
void PutLe16(QByteArray& B, quint16 V) {
    char C[2];
    qToLittleEndian(V, C);
    B.append(C, 2);
}

} // namespace

// Each frame's sample is round(Amplitude × sin(2π·Hz·i/Rate)). The same value is written to every
// channel of the frame, interleaved.
TPcm ToneSamples(int64_t Frames, int Rate, int Channels, int Amplitude, double Hz) {
    TPcm Out(size_t(Frames) * Channels);
    for (int64_t i = 0; i < Frames; ++i) {
        const auto V = int16_t(std::lround(Amplitude * std::sin(2.0 * M_PI * Hz * double(i) / Rate)));
        for (int c = 0; c < Channels; ++c)
            Out[size_t(i) * Channels + c] = V;
    }
    return Out;
}

TPcm SilenceSamples(int64_t Frames, int Channels) {
    return TPcm(size_t(Frames) * Channels, 0);
}

// A is taken by value, so B is appended to that copy and the callers' vectors stay unchanged.
TPcm Concat(TPcm A, const TPcm& B) {
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

QString CachedWav(const QString& Name, int Rate, int Channels, const TPcm& Samples) {
    const QString Final = AudioDir() + QLatin1Char('/') + Name + QStringLiteral(".wav");
    const quint32 DataBytes = quint32(Samples.size() * 2);
    // Any file whose size equals the data plus the 44-byte header is reused without checking its
    // content. For example, 1 s of mono at 44100 Hz gives 88200 data bytes and an 88244-byte file.
    if (QFileInfo(Final).size() == qint64(DataBytes) + 44) return Final;
    QByteArray B;
    B.reserve(int(DataBytes) + 44);
    B.append("RIFF");
    // The RIFF size covers everything after these 8 bytes: 36 bytes of header plus the data.
    PutLe32(B, 36 + DataBytes);
    B.append("WAVEfmt ");
    PutLe32(B, 16);
    PutLe16(B, 1); // PCM
    PutLe16(B, quint16(Channels));
    PutLe32(B, quint32(Rate));
    // The byte rate is Rate × Channels × 2 bytes, and the block align is the size of one frame,
    // since samples are 16-bit.
    PutLe32(B, quint32(Rate * Channels * 2));
    PutLe16(B, quint16(Channels * 2));
    PutLe16(B, 16);
    B.append("data");
    PutLe32(B, DataBytes);
    for (int16_t S : Samples)
        PutLe16(B, quint16(S));
    const QString Temp = TempNameBeside(Final);
    QFile F(Temp);
    if (!F.open(QIODevice::WriteOnly) || F.write(B) != B.size()) {
        ADD_FAILURE() << "cannot write " << Temp.toStdString();
        return QString();
    }
    F.close();
    if (!Publish(Temp, Final)) {
        ADD_FAILURE() << "cannot publish " << Final.toStdString();
        return QString();
    }
    return Final;
}

QString ToneWav(double Seconds, int Rate, int Channels, int Amplitude) {
    const auto Frames = int64_t(std::llround(Seconds * Rate));
    // The name records frame count, rate, channels and amplitude, so different parameters never
    // share a cache entry. For example, 0.5 s at 44100 Hz becomes 22050 frames.
    return CachedWav(
        QStringLiteral("tone-%1f-%2hz-%3ch-%4").arg(Frames).arg(Rate).arg(Channels).arg(Amplitude), Rate,
        Channels, ToneSamples(Frames, Rate, Channels, Amplitude));
}

bool RunFfmpeg(const QStringList& Args, QString* Error) {
    QProcess P;
    P.setProcessChannelMode(QProcess::MergedChannels);
    P.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"),
                                                  QStringLiteral("error"), QStringLiteral("-y")} +
                                          Args);
    // The wait is capped at 300000 ms, five minutes. A timeout counts as failure, like a crash or
    // a nonzero exit.
    const bool Done = P.waitForFinished(300000);
    const bool Ok = Done && P.exitStatus() == QProcess::NormalExit && P.exitCode() == 0;
    if (!Ok && Error) *Error = QString::fromLocal8Bit(P.readAll()) + P.errorString();
    return Ok;
}

QString EncodeAac(const QString& WavPath, const QString& Name, const QString& Bitrate) {
    if (WavPath.isEmpty()) return QString();
    const QString Final = AudioDir() + QLatin1Char('/') +
                          (Name.contains(QLatin1Char('.')) ? Name : Name + QStringLiteral(".m4a"));
    if (QFileInfo(Final).size() > 0) return Final;
    const QString Temp = TempNameBeside(Final);
    QString Err;
    QStringList Args{QStringLiteral("-i"),   WavPath, QStringLiteral("-c:a"), QStringLiteral("aac"),
                     QStringLiteral("-b:a"), Bitrate};
    // A .aac name selects the raw ADTS muxer explicitly.
    if (Final.endsWith(QStringLiteral(".aac"))) Args << QStringLiteral("-f") << QStringLiteral("adts");
    if (!RunFfmpeg(Args << Temp, &Err) || !Publish(Temp, Final)) {
        ADD_FAILURE() << "ffmpeg failed for " << Final.toStdString() << ": " << Err.toStdString();
        QFile::remove(Temp);
        return QString();
    }
    return Final;
}

// Every one-minute piece is encoded once and cached by its quiet length, so long files of any size
// reuse the same few pieces.
QString LongAacWithQuietTail(int Minutes, double QuietSecs) {
    const QString Final = AudioDir() + QStringLiteral("/long-%1min-quiet%2.m4a").arg(Minutes).arg(QuietSecs);
    if (QFileInfo(Final).size() > 0) return Final;
    constexpr int Rate = 44100;
    // One encoded minute per kind: loud, quiet, and loud ending in the quiet part of a minute.
    auto Minute = [&](double Quiet) {
        const auto QuietFrames = int64_t(std::llround(Quiet * Rate));
        const QString Name = QStringLiteral("minute-quiet%1").arg(Quiet);
        return EncodeAac(CachedWav(Name, Rate, 1,
                                   Concat(ToneSamples(60 * Rate - QuietFrames, Rate, 1, 16000),
                                          SilenceSamples(QuietFrames, 1))),
                         Name, QStringLiteral("64k"));
    };
    // Whole silent minutes are counted from the end, and any remainder becomes the silent tail of
    // the minute before them. With Minutes 5 and QuietSecs 90 there is one silent minute and a 30
    // s partial, giving three loud minutes, one loud minute ending in 30 s of silence, and one
    // silent minute.
    const int QuietMinutes = std::min(Minutes, int(QuietSecs / 60));
    const double Partial = QuietSecs - QuietMinutes * 60.0;
    QStringList Parts;
    for (int i = 0; i < Minutes; ++i) {
        const int FromEnd = Minutes - i; // 1 for the last minute
        if (FromEnd <= QuietMinutes)
            Parts << Minute(60);
        else if (FromEnd == QuietMinutes + 1 && Partial > 0)
            Parts << Minute(Partial);
        else
            Parts << Minute(0);
        if (Parts.last().isEmpty()) return QString();
    }
    const QString List = TempNameBeside(Final + QStringLiteral(".txt"));
    {
        QFile F(List);
        if (!F.open(QIODevice::WriteOnly)) {
            ADD_FAILURE() << "cannot write " << List.toStdString();
            return QString();
        }
        for (const QString& P : Parts)
            F.write(QStringLiteral("file '%1'\n").arg(P).toUtf8());
    }
    const QString Temp = TempNameBeside(Final);
    QString Err;
    // The concat demuxer with stream copy joins the pieces without re-encoding. -safe 0 allows the
    // absolute paths written in the list.
    const bool Ok = RunFfmpeg({QStringLiteral("-f"), QStringLiteral("concat"), QStringLiteral("-safe"),
                               QStringLiteral("0"), QStringLiteral("-i"), List, QStringLiteral("-c"),
                               QStringLiteral("copy"), Temp},
                              &Err) &&
                    Publish(Temp, Final);
    // The list file is removed whether or not the join succeeded.
    QFile::remove(List);
    if (!Ok) {
        ADD_FAILURE() << "ffmpeg concat failed: " << Err.toStdString();
        QFile::remove(Temp);
        return QString();
    }
    return Final;
}

QString TextFile(const QString& Name) {
    const QString Final = AudioDir() + QLatin1Char('/') + Name;
    QFile F(Final);
    // The text is written on every call, with no cache check.
    if (F.open(QIODevice::WriteOnly)) F.write("Esto no es audio.\nSolo texto plano, lineas y lineas.\n");
    return Final;
}
