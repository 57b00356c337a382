// The header reader against the demuxer: the length it states must be the one FFmpeg states (the audio
// library reports that one), and what it does not take it must refuse, damaged files included.
#include "platform/mp4/Mp4Track.h"
#include "support/AudioFixtures.h"
#include "support/RecordingFixtures.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <optional>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

struct TDemuxed {
    bool Ok = false;
    int Rate = 0, Channels = 0;
    int64_t Samples = 0;
};

// What the audio library takes from the demuxer: the stream's length at the decoder's rate.
TDemuxed Demux(const QString& File) {
    TDemuxed D;
    AVFormatContext* C = nullptr;
    if (avformat_open_input(&C, QFile::encodeName(File).constData(), nullptr, nullptr) < 0) return D;
    const int I = av_find_best_stream(C, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (I >= 0 && C->streams[I]->duration > 0) {
        const AVStream* S = C->streams[I];
        D.Ok = true;
        D.Rate = S->codecpar->sample_rate;
        D.Channels = S->codecpar->ch_layout.nb_channels;
        D.Samples = av_rescale_q(S->duration, S->time_base, AVRational{1, D.Rate});
    }
    avformat_close_input(&C);
    return D;
}

// An AAC file made by ffmpeg from a generated tone, cached by name.
QString Made(const QString& Name, const QStringList& Args) {
    const QString Path = TestCacheSubdir(QStringLiteral("mp4")) + QLatin1Char('/') + Name;
    if (QFile::exists(Path)) return Path;
    const QString Temp = TempNameBeside(Path);
    QString Error;
    if (!RunFfmpeg(Args + QStringList{QStringLiteral("-f"), QStringLiteral("mp4"), Temp}, &Error)) {
        ADD_FAILURE() << Error.toStdString();
        return {};
    }
    QFile::rename(Temp, Path);
    return Path;
}

QString Tone(const QString& Name, int Rate, int Channels, const char* Seconds,
             const QStringList& Extra = {}) {
    return Made(
        Name,
        QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("sine=f=440:sample_rate=%1:d=%2").arg(Rate).arg(QLatin1String(Seconds)),
                    QStringLiteral("-ac"), QString::number(Channels), QStringLiteral("-c:a"),
                    QStringLiteral("aac")} +
            Extra);
}

QString Remux(const QString& Name, const QString& Source, const QStringList& Extra) {
    return Made(Name,
                QStringList{QStringLiteral("-i"), Source, QStringLiteral("-c"), QStringLiteral("copy")} +
                    Extra);
}

int Mp4Box(const QStringList& Args) {
    return QProcess::execute(QCoreApplication::applicationDirPath() + QStringLiteral("/mp4box"), Args);
}

} // namespace

TEST(Mp4Track, StatesTheLengthRateAndChannelsTheDemuxerStates) {
    const QString Dir = NewTempDir(QStringLiteral("mp4-lengths"));
    const QString Cut = Dir + QStringLiteral("/cut.m4a"), Joined = Dir + QStringLiteral("/joined.m4a");
    const QString Hour = CachedRecording(3600, 0);
    ASSERT_EQ(Mp4Box({QStringLiteral("-splitx"), QStringLiteral("1.333:11.777"),
                      CachedRecording(20, 0, 44100), QStringLiteral("-out"), Cut}),
              0);
    ASSERT_EQ(Mp4Box({CachedRecording(7, 0), QStringLiteral("-cat"), CachedRecording(5, 1),
                      QStringLiteral("-out"), Joined}),
              0);
    const QString Files[] = {
        Tone(QStringLiteral("stereo44.m4a"), 44100, 2, "7.3"),
        Tone(QStringLiteral("noedit48.m4a"), 48000, 1, "5.01",
             {QStringLiteral("-use_editlist"), QStringLiteral("0")}),
        Tone(QStringLiteral("faststart22.m4a"), 22050, 1, "3.3",
             {QStringLiteral("-movflags"), QStringLiteral("+faststart")}),
        // The edit runs past the media's end: the demuxer states the edit's length.
        Tone(QStringLiteral("odd44.m4a"), 44100, 1, "2.9999"),
        Tone(QStringLiteral("odd44b.m4a"), 44100, 2, "1.0007"),
        Cut,
        Joined,
        Hour,
    };
    for (const QString& F : Files) {
        SCOPED_TRACE(F.toStdString());
        ASSERT_FALSE(F.isEmpty());
        mp4::TAacTrack T;
        std::string Why;
        ASSERT_TRUE(mp4::ReadAacTrack(QFile::encodeName(F).toStdString(), T, true, Why)) << Why;
        const TDemuxed D = Demux(F);
        ASSERT_TRUE(D.Ok);
        EXPECT_EQ(T.PresentationSamples(), D.Samples);
        EXPECT_EQ(int(T.SampleRate), D.Rate);
        EXPECT_EQ(T.Channels, D.Channels);
        // Every sample lies inside the file, one after another in the order of the tables.
        ASSERT_EQ(T.Offsets.size(), size_t(T.SampleCount));
        for (size_t i = 0; i < T.Offsets.size(); ++i)
            ASSERT_LE(T.Offsets[i] + T.Sizes[i], T.FileSize);
    }
}

TEST(Mp4Track, RefusesWhatItDoesNotReadWithAReason) {
    const QString Plain = Tone(QStringLiteral("plain32.m4a"), 32000, 1, "3");
    const QString Missing = NewTempDir(QStringLiteral("mp4-refused")) + QStringLiteral("/missing.m4a");
    const struct {
        QString File;
        const char* Why;
    } Cases[] = {
        {Remux(QStringLiteral("fragmented.m4a"), Plain,
               {QStringLiteral("-movflags"), QStringLiteral("+frag_keyframe+empty_moov")}),
         "fragmented"},
        {Made(QStringLiteral("mp3.mp4"),
              {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
               QStringLiteral("sine=d=2"), QStringLiteral("-c:a"), QStringLiteral("mp3")}),
         "not MPEG-4 audio"},
        {Made(QStringLiteral("six.m4a"), {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                          QStringLiteral("sine=d=2"), QStringLiteral("-c:a"),
                                          QStringLiteral("aac"), QStringLiteral("-ac"), QStringLiteral("6")}),
         "channel configuration"},
        {ToneWav(1.0), ""},
        {TextFile(QStringLiteral("notes.m4a")), ""},
        {Missing, "No such file"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File.toStdString());
        mp4::TAacTrack T;
        std::string Why;
        EXPECT_FALSE(mp4::ReadAacTrack(QFile::encodeName(C.File).toStdString(), T, true, Why));
        EXPECT_FALSE(Why.empty());
        EXPECT_NE(Why.find(C.Why), std::string::npos) << Why;
    }
}

// Cut short anywhere, or with bytes of its header changed, a file is refused or read with every sample
// inside it; never a crash or a read past the end.
TEST(Mp4Track, DamagedFilesAreRefusedOrReadSafely) {
    const QString Source = Tone(QStringLiteral("damage.m4a"), 44100, 2, "1.5",
                                {QStringLiteral("-movflags"), QStringLiteral("+faststart")});
    QFile In(Source);
    ASSERT_TRUE(In.open(QIODevice::ReadOnly));
    const QByteArray Whole = In.readAll();
    const QString Damaged = NewTempDir(QStringLiteral("mp4-damaged")) + QStringLiteral("/d.m4a");
    // Writes Bytes as a file and reads it: the reason when refused, nothing when read (every sample inside).
    auto Check = [&](const QByteArray& Bytes) -> std::optional<std::string> {
        QFile Out(Damaged);
        if (!Out.open(QIODevice::WriteOnly | QIODevice::Truncate) || Out.write(Bytes) != Bytes.size()) {
            ADD_FAILURE() << "cannot write " << Damaged.toStdString();
            return std::string("not written");
        }
        Out.close();
        mp4::TAacTrack T;
        std::string Why;
        if (!mp4::ReadAacTrack(QFile::encodeName(Damaged).toStdString(), T, true, Why)) {
            EXPECT_FALSE(Why.empty());
            return Why;
        }
        for (size_t i = 0; i < T.Offsets.size(); ++i)
            EXPECT_LE(T.Offsets[i] + T.Sizes[i], uint64_t(Bytes.size())) << "sample " << i;
        return std::nullopt;
    };
    int Refused = 0;
    for (qsizetype Len = 0; Len < Whole.size(); Len += std::max<qsizetype>(1, Whole.size() / 97)) {
        SCOPED_TRACE(Len);
        Refused += Check(Whole.left(Len)).has_value();
    }
    EXPECT_GT(Refused, 90); // with faststart the moov comes first: almost every cut loses samples
    // Tables that claim two thousand million samples of one byte each: refused without making tables for
    // them (which would take 32 GB).
    {
        QByteArray Bytes = Whole;
        const qsizetype Stts = Bytes.indexOf("stts"), Stsz = Bytes.indexOf("stsz");
        ASSERT_GT(Stts, 0);
        ASSERT_GT(Stsz, 0);
        auto Put = [&](qsizetype At, quint32 V) {
            for (int i = 0; i < 4; ++i)
                Bytes[At + i] = char(V >> (24 - 8 * i));
        };
        Put(Stts + 8, 1);           // one run ...
        Put(Stts + 12, 0x7fffffff); // ... of this many samples
        Put(Stts + 16, 1024);
        Put(Stsz + 8, 1); // every sample one byte
        Put(Stsz + 12, 0x7fffffff);
        EXPECT_EQ(Check(Bytes), std::optional<std::string>("more samples than the file holds"));
    }
    // Each byte of the first 2 KB (ftyp and the moov's tables) set to 0xff in turn, then to 0.
    for (qsizetype At = 0; At < std::min<qsizetype>(2048, Whole.size()); ++At)
        for (char Value : {char(0xff), char(0)}) {
            SCOPED_TRACE(At);
            QByteArray Bytes = Whole;
            Bytes[At] = Value;
            Check(Bytes);
        }
}
