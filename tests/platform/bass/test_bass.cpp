// The audio library's calls over FFmpeg and SDL2, on real files.
#include "platform/bass/bass.h"
#include "support/AudioFixtures.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// QFile::encodeName gives the path in the local 8-bit file name encoding, so names that are not
// plain ASCII reach the library as the file system expects them.
QByteArray Path(const QString& F) {
    return QFile::encodeName(F);
}

// Opens from a file rather than memory (FALSE), from offset 0 with length 0. On failure it returns
// 0 and the thread's error code says why, as the error tests below check.
HSTREAM Create(const QString& F, DWORD Flags) {
    const QByteArray P = Path(F);
    return BASS_StreamCreateFile(FALSE, P.constData(), 0, 0, Flags);
}

// BASS_SetDevice fails on a device that is not initialized, so BASS_Free runs only for devices 0
// and 1 that are actually up. Calling it before and after each test means no test inherits a
// device from an earlier one.
void FreeAllDevices() {
    for (DWORD D : {0u, 1u})
        if (BASS_SetDevice(D)) BASS_Free();
}

// Every frame of a decoding stream.
std::vector<int16_t> DecodeAll(HSTREAM S) {
    // 8192 samples, so each call asks for 16384 bytes. Got / 2 turns bytes into int16 samples,
    // which assumes 16-bit output.
    std::vector<int16_t> All, Buf(8192);
    for (;;) {
        const DWORD Got = BASS_ChannelGetData(S, Buf.data(), DWORD(Buf.size() * 2));
        // -1 covers both a real error and BASS_ERROR_ENDED once the stream is exhausted; 0 is also
        // taken as the end.
        if (Got == DWORD(-1) || Got == 0) break;
        All.insert(All.end(), Buf.begin(), Buf.begin() + Got / 2);
    }
    return All;
}

// Shared by the test thread and the thread that runs the sync callbacks, so Fired and Threads are
// touched only under M. Times are measured from Clock, which each test starts just before
// BASS_ChannelPlay.
struct SyncRecorder {
    std::mutex M;
    std::vector<std::pair<DWORD, double>> Fired; // (data of the sync: its kind), seconds since start
    std::vector<std::thread::id> Threads;
    QElapsedTimer Clock;
    DWORD Kind = 0;
    // Locks because RecordSync may be pushing from the callback thread while the test polls.
    int Count() {
        std::lock_guard L(M);
        return int(Fired.size());
    }
};

// One tag per sync, handed over as the user pointer, so a single callback can record which sync
// fired. It lives on the test's stack, so the stream is freed before it goes out of scope.
struct SyncTag {
    SyncRecorder* Rec;
    DWORD Kind;
};

// The handle, channel and data arguments are ignored; the kind comes from the tag. The test
// further down checks that this runs on a thread other than the test's own.
void RecordSync(HSYNC, DWORD, DWORD, void* User) {
    auto* T = static_cast<SyncTag*>(User);
    std::lock_guard L(T->Rec->M);
    T->Rec->Fired.push_back({T->Kind, T->Rec->Clock.elapsed() / 1000.0});
    T->Rec->Threads.push_back(std::this_thread::get_id());
}

// Polls every 5 ms and returns true as soon as Cond holds, even on the first check. It returns
// false once more than Ms milliseconds have passed with Cond still false.
bool WaitUntil(const std::function<bool()>& Cond, int Ms) {
    QElapsedTimer T;
    T.start();
    while (!Cond()) {
        if (T.elapsed() > Ms) return false;
        QThread::msleep(5);
    }
    return true;
}

class BassTest : public ::testing::Test {
protected:
    // Every BassTest starts with only the no-sound device 0 up at 44100 Hz, and TearDown leaves no
    // device up.
    void SetUp() override {
        FreeAllDevices();
        ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    }
    void TearDown() override { FreeAllDevices(); }
};

} // namespace

TEST(BassDevices, InitSetGetFreeAndTheirErrors) {
    FreeAllDevices();
    // With nothing initialized there is no current device, so BASS_GetDevice returns -1 and the
    // error is BASS_ERROR_INIT.
    EXPECT_EQ(BASS_GetDevice(), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    const QString Wav = ToneWav(0.5, 44100, 2);
    EXPECT_EQ(Create(Wav, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_FALSE(BASS_SetDevice(0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    // A device number that does not exist gives BASS_ERROR_DEVICE rather than BASS_ERROR_INIT.
    EXPECT_FALSE(BASS_Init(7, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);

    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    // A successful call resets the thread's error code to BASS_OK.
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
    EXPECT_EQ(BASS_GetDevice(), 0u);
    EXPECT_FALSE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);

    // The error code belongs to the thread that made the call.
    std::thread([] { BASS_StreamFree(12345); }).join();
    // Freeing the bogus handle failed on the other thread, but this thread still reads its own
    // earlier BASS_ERROR_ALREADY.
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    int Other = -99;
    // A fresh thread can select device 0, which was initialized on this thread, and its own error
    // code then reads BASS_OK.
    std::thread([&] {
        BASS_SetDevice(0);
        Other = BASS_ErrorGetCode();
    }).join();
    EXPECT_EQ(Other, BASS_OK);

    const HSTREAM S = Create(Wav, 0);
    ASSERT_NE(S, 0u);
    // A stream made without BASS_STREAM_DECODE is tied to the current device, 0 here.
    EXPECT_EQ(BASS_ChannelGetDevice(S), 0u);
    EXPECT_TRUE(BASS_Free());
    // Freeing the device frees its streams.
    EXPECT_EQ(BASS_ChannelGetLength(S, BASS_POS_BYTE), QWORD(-1));
    // The handle no longer exists once the device is freed.
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // No device is left, so a second BASS_Free reports BASS_ERROR_INIT rather than succeeding
    // again.
    EXPECT_FALSE(BASS_Free());
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
}

// Any plugin name yields a nonzero handle. That handle can be freed once; a second free fails with
// BASS_ERROR_HANDLE, and BASS_PluginFree(0) succeeds.
TEST(BassDevices, PluginLoadingAcceptsAnything) {
    const HPLUGIN P = BASS_PluginLoad("bassflac.dll", 0);
    EXPECT_NE(P, 0u);
    EXPECT_TRUE(BASS_PluginFree(P));
    EXPECT_FALSE(BASS_PluginFree(P));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    BASS_PluginLoad("bass.dll", 0);
    EXPECT_TRUE(BASS_PluginFree(0));
}

TEST_F(BassTest, OpenErrorsAndBadHandles) {
    struct Case {
        QString File;
        int Code;
    } Cases[] = {
        {TestCacheDir() + QStringLiteral("/audio/no-such-file.wav"), BASS_ERROR_FILEOPEN},
        {TestCacheDir(), BASS_ERROR_FILEOPEN},
        {TextFile(QStringLiteral("not-audio.txt")), BASS_ERROR_FILEFORM},
        {TextFile(QStringLiteral("not-audio.mp3")), BASS_ERROR_FILEFORM},
    };
    for (const Case& C : Cases) {
        // A missing file and a directory both give BASS_ERROR_FILEOPEN. A text file gives
        // BASS_ERROR_FILEFORM whether it ends in .txt or .mp3, so the extension alone does not
        // decide the format.
        EXPECT_EQ(Create(C.File, 0), 0u) << C.File.toStdString();
        EXPECT_EQ(BASS_ErrorGetCode(), C.Code) << C.File.toStdString();
    }
    // A value that no create call in this test returned.
    const DWORD Bad = 0xDEAD;
    EXPECT_FALSE(BASS_ChannelPlay(Bad, FALSE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ(BASS_ChannelGetLevel(Bad), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // BASS_ChannelBytes2Seconds signals failure with a negative result, not -1 as a DWORD.
    EXPECT_LT(BASS_ChannelBytes2Seconds(Bad, 100), 0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ(BASS_ChannelSetSync(Bad, BASS_SYNC_END, 0, RecordSync, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST_F(BassTest, DecodesToPcmAtTheFilesOwnRateAndChannels) {
    // A ramp in each channel so every frame is known.
    constexpr int Frames = 30001;
    // Interleaved stereo: left counts up and right counts down. The i % 20000 keeps both within
    // int16 range.
    TPcm Pcm(Frames * 2);
    for (int i = 0; i < Frames; ++i) {
        Pcm[i * 2] = int16_t(i % 20000);
        Pcm[i * 2 + 1] = int16_t(-(i % 20000));
    }
    const QString Wav = CachedWav(QStringLiteral("ramp-22050-stereo"), 22050, 2, Pcm);

    const HSTREAM S = Create(Wav, BASS_STREAM_DECODE);
    ASSERT_NE(S, 0u);
    // 30001 frames × 2 channels × 2 bytes = 120004 bytes.
    EXPECT_EQ(BASS_ChannelGetLength(S, BASS_POS_BYTE), QWORD(Frames) * 4);
    // The stream keeps the file's 22050 Hz rather than the device's 44100 Hz: 22050 frames × 4
    // bytes = 88200 bytes is exactly one second.
    EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(S, 22050 * 4), 1.0);
    // 0.5 s × 22050 = 11025 frames, × 4 = 44100 bytes.
    EXPECT_EQ(BASS_ChannelSeconds2Bytes(S, 0.5), QWORD(11025 * 4));
    EXPECT_EQ(BASS_ChannelGetDevice(S), BASS_NODEVICE);
    EXPECT_EQ(DecodeAll(S), Pcm);
    // Past the end a read returns -1 with BASS_ERROR_ENDED, and the channel reports stopped.
    EXPECT_EQ(BASS_ChannelGetData(S, Pcm.data(), 400), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    EXPECT_EQ(BASS_ChannelIsActive(S), BASS_ACTIVE_STOPPED);

    // Sample-accurate seeks, and refused ones.
    for (int Frame : {0, 1, 12345, 29999}) {
        ASSERT_TRUE(BASS_ChannelSetPosition(S, QWORD(Frame) * 4, BASS_POS_BYTE));
        EXPECT_EQ(BASS_ChannelGetPosition(S, BASS_POS_BYTE), QWORD(Frame) * 4);
        int16_t Two[2];
        ASSERT_EQ(BASS_ChannelGetData(S, Two, 4), 4u);
        EXPECT_EQ(Two[0], Pcm[Frame * 2]) << Frame;
        EXPECT_EQ(Two[1], Pcm[Frame * 2 + 1]) << Frame;
    }
    // Frames + 1 frames lies past the end. The -88200 below wraps to a huge QWORD and is refused
    // the same way.
    EXPECT_FALSE(BASS_ChannelSetPosition(S, QWORD(Frames + 1) * 4, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
    EXPECT_FALSE(BASS_ChannelSetPosition(S, QWORD(int64_t(-88200)), BASS_POS_BYTE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
    // A decoding channel belongs to no device and cannot be played.
    EXPECT_FALSE(BASS_ChannelPlay(S, FALSE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DECODE);
    EXPECT_TRUE(BASS_StreamFree(S));

    // Mono: the mean of the channels, half the bytes.
    const HSTREAM M = Create(Wav, BASS_STREAM_DECODE | BASS_SAMPLE_MONO);
    ASSERT_NE(M, 0u);
    // Mono halves the byte length: 30001 × 2 = 60002.
    EXPECT_EQ(BASS_ChannelGetLength(M, BASS_POS_BYTE), QWORD(Frames) * 2);
    const auto Mono = DecodeAll(M);
    ASSERT_EQ(Mono.size(), size_t(Frames));
    // At frame 5, left is 5 and right is -5, so their mean is 0.
    EXPECT_EQ(Mono[5], 0);
    BASS_StreamFree(M);
}

TEST_F(BassTest, AacLengthIsTheStreamsDurationAndSeeksAreSampleAccurate) {
    const QString M4a = EncodeAac(ToneWav(10.0, 44100, 2), QStringLiteral("tone10-stereo"));
    const HSTREAM S = Create(M4a, BASS_STREAM_DECODE);
    ASSERT_NE(S, 0u);
    const QWORD Len = BASS_ChannelGetLength(S, BASS_POS_BYTE);
    // The tolerance is one AAC frame of 1024 samples, about 23.2 ms at 44100 Hz.
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(S, Len), 10.0, 1024.0 / 44100);
    const auto All = DecodeAll(S);
    EXPECT_EQ(All.size() * 2, Len); // the end padding is not delivered

    // After a seek the samples are those of a decode from the start (to the last bit or so of
    // the float decoder; a one-sample slip would differ by hundreds on this tone).
    auto LargestDiffAfterSeek = [&](HSTREAM H, int Frame) {
        EXPECT_TRUE(BASS_ChannelSetPosition(H, QWORD(Frame) * 4, BASS_POS_BYTE));
        EXPECT_EQ(BASS_ChannelGetPosition(H, BASS_POS_BYTE), QWORD(Frame) * 4);
        std::vector<int16_t> Got(4000);
        EXPECT_EQ(BASS_ChannelGetData(H, Got.data(), 8000), 8000u);
        int MaxDiff = 0;
        for (size_t i = 0; i < Got.size(); ++i)
            MaxDiff = std::max(MaxDiff, std::abs(Got[i] - All[Frame * 2 + i]));
        return MaxDiff;
    };
    // The last seek, 439000, plus 2000 frames ends exactly at 441000 frames, which is the tone's
    // 10 s at 44100 Hz.
    for (int Frame : {0, 1, 1500, 44100, 200000, 441000 - 2000})
        EXPECT_LE(LargestDiffAfterSeek(S, Frame), 4) << "frame " << Frame;
    BASS_StreamFree(S);

    // A seek as the first call on a new stream (the decoder is set up only when audio is wanted).
    for (int Frame : {0, 200000}) {
        const HSTREAM F = Create(M4a, BASS_STREAM_DECODE);
        ASSERT_NE(F, 0u);
        // The length is known before any audio has been decoded.
        EXPECT_EQ(BASS_ChannelGetLength(F, BASS_POS_BYTE), Len);
        EXPECT_LE(LargestDiffAfterSeek(F, Frame), 4) << "first seek to frame " << Frame;
        BASS_StreamFree(F);
    }
}

TEST_F(BassTest, PrescanGivesTheExactLengthOfAStreamWithoutOne) {
    // Raw ADTS carries no length: without a prescan it is a guess from the bit rate.
    const QString Aac = EncodeAac(ToneWav(3.0, 44100, 1), QStringLiteral("tone3-mono.aac"));
    const HSTREAM S = Create(Aac, BASS_STREAM_DECODE | BASS_STREAM_PRESCAN);
    ASSERT_NE(S, 0u);
    const QWORD Len = BASS_ChannelGetLength(S, BASS_POS_BYTE);
    // Mono, so each sample is 2 bytes and the decoded sample count × 2 must equal the scanned
    // length.
    EXPECT_EQ(DecodeAll(S).size() * 2, Len);
    // The tolerance is three AAC frames, about 69.7 ms.
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(S, Len), 3.0, 3 * 1024.0 / 44100);
    BASS_StreamFree(S);
}

TEST_F(BassTest, PlaysInRealTimeOnTheNoSoundDeviceWithSyncsAndLevels) {
    const QString Wav = ToneWav(1.5, 44100, 1, 16000);
    const HSTREAM S = Create(Wav, 0);
    ASSERT_NE(S, 0u);
    // Updating a channel that has not started is accepted.
    EXPECT_TRUE(BASS_ChannelUpdate(S, 0));
    SyncRecorder Rec;
    SyncTag End{&Rec, BASS_SYNC_END}, Pos{&Rec, BASS_SYNC_POS};
    ASSERT_NE(BASS_ChannelSetSync(S, BASS_SYNC_END, 0, RecordSync, &End), 0u);
    // The position sync fires at the byte offset of 1.0 s into the tone.
    ASSERT_NE(BASS_ChannelSetSync(S, BASS_SYNC_POS, BASS_ChannelSeconds2Bytes(S, 1.0), RecordSync, &Pos), 0u);
    // A channel that is not playing has no level and reports BASS_ERROR_NOPLAY.
    EXPECT_EQ(BASS_ChannelGetLevel(S), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOPLAY);

    Rec.Clock.start();
    ASSERT_TRUE(BASS_ChannelPlay(S, FALSE));
    EXPECT_EQ(BASS_ChannelIsActive(S), BASS_ACTIVE_PLAYING);
    QThread::msleep(500);
    const double At = BASS_ChannelBytes2Seconds(S, BASS_ChannelGetPosition(S, BASS_POS_BYTE));
    const double Elapsed = Rec.Clock.elapsed() / 1000.0;
    // The position keeps within 10% of wall time, so the no-sound device consumes audio in real
    // time rather than as fast as it can.
    EXPECT_NEAR(At, Elapsed, 0.1 * Elapsed);
    const DWORD Level = BASS_ChannelGetLevel(S);
    // The low word is the left level and the high word the right. 16000 is the value passed as
    // ToneWav's last argument.
    EXPECT_NEAR(int(Level & 0xFFFF), 16000, 50);
    EXPECT_EQ(Level >> 16, Level & 0xFFFF); // mono: both sides

    // Paused: the position stands still.
    ASSERT_TRUE(BASS_ChannelPause(S));
    EXPECT_EQ(BASS_ChannelIsActive(S), BASS_ACTIVE_PAUSED);
    const QWORD Held = BASS_ChannelGetPosition(S, BASS_POS_BYTE);
    QThread::msleep(200);
    EXPECT_EQ(BASS_ChannelGetPosition(S, BASS_POS_BYTE), Held);
    ASSERT_TRUE(BASS_ChannelPlay(S, FALSE));

    ASSERT_TRUE(WaitUntil([&] { return Rec.Count() == 2; }, 3000));
    EXPECT_EQ(BASS_ChannelIsActive(S), BASS_ACTIVE_STOPPED);
    // Held while reading so the callback thread cannot be appending at the same time.
    std::lock_guard L(Rec.M);
    EXPECT_EQ(Rec.Fired[0].first, BASS_SYNC_POS);
    EXPECT_EQ(Rec.Fired[1].first, BASS_SYNC_END);
    // 1 s of audio plus the 0.2 s pause; then the end 0.5 s later.
    EXPECT_NEAR(Rec.Fired[0].second, 1.2, 0.12);
    // 10% tolerance, as for the position sync.
    EXPECT_NEAR(Rec.Fired[1].second, 1.7, 0.17);
    // Every callback ran off the test thread.
    for (auto Id : Rec.Threads)
        EXPECT_NE(Id, std::this_thread::get_id());
    BASS_StreamFree(S);
}

TEST_F(BassTest, LoopFlagVolumeAndStoppedOutput) {
    const HSTREAM S = Create(ToneWav(0.3, 44100, 2), 0);
    ASSERT_NE(S, 0u);
    SyncRecorder Rec;
    SyncTag End{&Rec, BASS_SYNC_END};
    BASS_ChannelSetSync(S, BASS_SYNC_END, 0, RecordSync, &End);
    // BASS_ChannelFlags(handle, flags, mask) returns the new flags; this sets the loop bit. The
    // tone is only 0.3 s, so two end syncs arrive well within 2 s.
    EXPECT_EQ(BASS_ChannelFlags(S, BASS_SAMPLE_LOOP, BASS_SAMPLE_LOOP) & BASS_SAMPLE_LOOP, BASS_SAMPLE_LOOP);
    ASSERT_TRUE(BASS_ChannelPlay(S, FALSE));
    // Each wrap fires the end sync and playback goes on.
    ASSERT_TRUE(WaitUntil([&] { return Rec.Count() >= 2; }, 2000));
    EXPECT_EQ(BASS_ChannelIsActive(S), BASS_ACTIVE_PLAYING);
    // Clearing the loop bit lets the current pass play out, after which the channel stops on its
    // own.
    EXPECT_EQ(BASS_ChannelFlags(S, 0, BASS_SAMPLE_LOOP) & BASS_SAMPLE_LOOP, 0u);
    ASSERT_TRUE(WaitUntil([&] { return BASS_ChannelIsActive(S) == BASS_ACTIVE_STOPPED; }, 1000));

    float V = 0;
    EXPECT_TRUE(BASS_ChannelSetAttribute(S, BASS_ATTRIB_VOL, 0.25f));
    EXPECT_TRUE(BASS_ChannelGetAttribute(S, BASS_ATTRIB_VOL, &V));
    EXPECT_FLOAT_EQ(V, 0.25f);

    // A stopped output refuses to start channels.
    ASSERT_TRUE(BASS_ChannelSetPosition(S, 0, BASS_POS_BYTE));
    ASSERT_TRUE(BASS_Stop());
    EXPECT_FALSE(BASS_ChannelPlay(S, FALSE));
    // Once the output is stopped, playing a channel fails with BASS_ERROR_START until BASS_Start.
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_START);
    ASSERT_TRUE(BASS_Start());
    EXPECT_TRUE(BASS_ChannelPlay(S, FALSE));
    EXPECT_TRUE(BASS_ChannelStop(S));
    EXPECT_EQ(BASS_ChannelIsActive(S), BASS_ACTIVE_STOPPED);
    EXPECT_TRUE(BASS_StreamFree(S));
    EXPECT_FALSE(BASS_StreamFree(S));
    // A second free of the same handle fails.
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST(BassOutput, DefaultDeviceConsumesAudioInRealTimeThroughSdl) {
    FreeAllDevices();
    // -1 is the default output, device 1.
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << "error " << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_GetDevice(), 1u);
    const HSTREAM S = Create(ToneWav(2.0, 48000, 1), 0); // converted to the device's rate and channels
    ASSERT_NE(S, 0u);
    // The stream belongs to device 1, the SDL output.
    EXPECT_EQ(BASS_ChannelGetDevice(S), 1u);
    SyncRecorder Rec;
    SyncTag End{&Rec, BASS_SYNC_END};
    BASS_ChannelSetSync(S, BASS_SYNC_END, 0, RecordSync, &End);
    auto Pos = [&] { return BASS_ChannelBytes2Seconds(S, BASS_ChannelGetPosition(S, BASS_POS_BYTE)); };
    Rec.Clock.start();
    ASSERT_TRUE(BASS_ChannelPlay(S, FALSE));
    // The rate at which the device takes audio, past its start-up.
    QThread::msleep(300);
    const double P0 = Pos(), T0 = Rec.Clock.elapsed() / 1000.0;
    QThread::msleep(1000);
    const double P1 = Pos(), T1 = Rec.Clock.elapsed() / 1000.0;
    // Position gained per second of wall time, measured after the 300 ms start-up, must be 1.0 ±
    // 0.1.
    EXPECT_NEAR((P1 - P0) / (T1 - T0), 1.0, 0.1);
    EXPECT_GT(BASS_ChannelGetLevel(S) & 0xFFFF, 15000u);
    ASSERT_TRUE(WaitUntil([&] { return Rec.Count() == 1; }, 3000));
    // Never early; late only by the output's start-up.
    EXPECT_GE(Rec.Fired[0].second, 1.9);
    EXPECT_LE(Rec.Fired[0].second, 2.4);
    EXPECT_TRUE(BASS_Free());
}

TEST(BassOutput, DefaultDeviceFailsWithTheDeviceErrorWithoutADriver) {
    FreeAllDevices();
    // qgetenv gives a null array when the variable is unset. That is how the restore below chooses
    // between unsetting it and putting the old value back.
    const QByteArray Saved = qgetenv("SDL_AUDIODRIVER");
    qputenv("SDL_AUDIODRIVER", "no-such-driver");
    // SDL cannot open an unknown driver, so device 1 fails with BASS_ERROR_DEVICE.
    EXPECT_FALSE(BASS_Init(1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    // The failed init leaves device 1 uninitialized, so selecting it fails with BASS_ERROR_INIT.
    EXPECT_FALSE(BASS_SetDevice(1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    if (Saved.isNull())
        qunsetenv("SDL_AUDIODRIVER");
    else
        qputenv("SDL_AUDIODRIVER", Saved);
    // The no-sound device needs no driver.
    EXPECT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    FreeAllDevices();
}
