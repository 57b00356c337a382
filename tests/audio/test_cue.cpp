// Cue detection and the wave overview on real files.
#include "AudioTestUtils.h"

#include "platform/bass/bass.h"
#include "support/AudioFixtures.h"

#include <QPointer>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int Rate = 44100;
constexpr int Block = CueBlockBytes / 2; // samples of one block

// Blocks of a quiet tone (below the default threshold of 4000).
TPcm QuietBlocks(double Blocks) {
    return ToneSamples(int64_t(Blocks * Block), Rate, 1, 3000);
}

std::unique_ptr<TZvmDXPlayer> CuePlayer(int* Found) {
    auto P = std::make_unique<TZvmDXPlayer>();
    P->SetAudioDeviceIndex(0);
    P->OnCueFound = [Found](TZvmDXPlayer*) { ++*Found; };
    return P;
}

} // namespace

TEST(CueDetection, FindsWhereTheQuietTailBegins) {
    TPcm EndsLoud = QuietBlocks(10);
    EndsLoud.back() = 5000;
    struct Case {
        const char* Name;
        TPcm Samples;
        double Cue, Tolerance;
    } Cases[] = {
        {"whole-blocks-ending-loud", EndsLoud, 0, 1e-9},
        // No loud sample: the cue lands one block after the start.
        {"ten-quiet-blocks", QuietBlocks(10), 9, 1e-9},
        {"one-and-a-half-quiet-blocks", QuietBlocks(1.5), 0, 1e-9},
        {"loud-then-4s-quiet", Concat(ToneSamples(6 * Rate, Rate, 1, 16000), SilenceSamples(4 * Rate, 1)), 4,
         1.0},
    };
    for (const Case& C : Cases) {
        const QString File = CachedWav(QStringLiteral("cue-") + QLatin1String(C.Name), Rate, 1, C.Samples);
        int Found = 0;
        auto P = CuePlayer(&Found);
        P->Open(File);
        ASSERT_TRUE(WaitFor([&] { return Found == 1; }, 5000)) << C.Name;
        EXPECT_NEAR(P->CueSecs(), C.Cue, C.Tolerance) << C.Name;

        double Direct = -1;
        ASSERT_TRUE(DetectCue(
            File, 4000, [] { return false; }, Direct));
        EXPECT_DOUBLE_EQ(Direct, P->CueSecs()) << C.Name;
    }
}

TEST(CueDetection, TheCuePointFiresWhilePlaying) {
    int Found = 0;
    auto P = CuePlayer(&Found);
    int Reached = 0;
    double At = -1;
    P->OnCueReached = [&](TZvmDXPlayer* S) {
        ++Reached;
        At = S->Position();
    };
    P->Open(CachedWav(QStringLiteral("cue-loud-1s-quiet-1s"), Rate, 1,
                      Concat(ToneSamples(Rate, Rate, 1, 16000), SilenceSamples(Rate, 1))));
    ASSERT_TRUE(WaitFor([&] { return Found == 1; }, 5000));
    EXPECT_NEAR(P->CueSecs(), 1.0, 0.01); // the last loud sample is a little before 1 s
    P->Play();
    ASSERT_TRUE(WaitFor([&] { return Reached == 1; }, 3000));
    EXPECT_NEAR(At, 1.0, 0.1); // at the cue point, not at the end
    EXPECT_TRUE(P->IsPlaying());
}

TEST(CueDetection, AutoCueOffStopsARunningDetection) {
    // Ten silent minutes: a full backward scan takes seconds.
    const QString Long = LongAacWithQuietTail(10, 600);
    ASSERT_FALSE(Long.isEmpty());
    int Found = 0;
    auto P = CuePlayer(&Found);
    P->Open(Long);
    ASSERT_TRUE(P->CueDetectionRunning());
    P->SetAutoCue(false);
    EXPECT_FALSE(P->AutoCue());
    ASSERT_TRUE(WaitFor([&] { return !P->CueDetectionRunning(); }, 3000));
    Pump(100);
    EXPECT_EQ(Found, 0);
    EXPECT_EQ(P->CueSecs(), 0);

    // Opening again with AutoCue off starts none; switching it on starts one.
    P->Open(Long);
    EXPECT_FALSE(P->CueDetectionRunning());
    P->SetAutoCue(true);
    EXPECT_TRUE(P->CueDetectionRunning());
    P.reset(); // destroying the player stops it as well
    Pump(100);
    EXPECT_EQ(Found, 0);

    // A stop request ends the scan without a result.
    double Cue = -1;
    int Asked = 0;
    EXPECT_FALSE(DetectCue(
        Long, 4000, [&] { return ++Asked > 3; }, Cue));
    EXPECT_EQ(Cue, -1);
}

TEST(CueDetection, ACueForADestroyedPlayerIsNeverDelivered) {
    const QString File = CachedWav(QStringLiteral("cue-ten-quiet-blocks"), Rate, 1, QuietBlocks(10));
    // Workers that the players do not know about, so nobody asks them to stop.
    auto Run = [&](bool DestroyFirst) {
        int Found = 0;
        auto P = CuePlayer(&Found);
        QPointer<TZvmDXPlayer> Watch(P.get());
        auto* W = new TDecodeThread(4000, P.get(), File);
        if (DestroyFirst) P.reset();
        W->start();
        EXPECT_TRUE(W->wait(5000));
        EXPECT_DOUBLE_EQ(W->CueSecs(), 9.0); // the scan itself ran to the end
        delete W;
        Pump(100);
        if (!DestroyFirst) {
            EXPECT_DOUBLE_EQ(P->CueSecs(), 9.0);
        }
        return Found;
    };
    EXPECT_EQ(Run(false), 1);
    EXPECT_EQ(Run(true), 0);
}

TEST(WaveOverview, PeaksOfEachTwoThousandthOfTheFile) {
    // Five silent seconds, then five of a tone.
    const QString File =
        CachedWav(QStringLiteral("wave-silent-then-tone"), Rate, 1,
                  Concat(SilenceSamples(5 * Rate, 1), ToneSamples(5 * Rate, Rate, 1, 12000)));
    TIntegerList L;
    int Changes = 0;
    L.OnChange = [&](TIntegerList*) { ++Changes; };
    ASSERT_TRUE(ObtenerMuestras(File, L));
    // 441-byte chunks are read as whole samples (440 bytes): 2005 of them.
    ASSERT_EQ(L.Count(), (10 * Rate * 2 + 439) / 440);
    for (int i = 0; i < 995; ++i)
        ASSERT_EQ(L.Items(i), 0) << i;
    for (int i = 1005; i < L.Count(); ++i)
        ASSERT_NEAR(L.Items(i), 12000, 400) << i;
    EXPECT_NEAR(L.Highest(), 12000, 400);
    EXPECT_GE(Changes, L.Count());

    // A file too long for 2000 chunks of the buffer is read in more, smaller chunks.
    TIntegerList Small;
    ASSERT_TRUE(ObtenerMuestras(File, Small, 100));
    EXPECT_EQ(Small.Count(), 10 * Rate / 100);
    EXPECT_LE(Small.Highest(), 12000);

    TIntegerList None;
    EXPECT_FALSE(ObtenerMuestras(File + QStringLiteral(".missing"), None));
    EXPECT_EQ(None.Count(), 0);
}

TEST(WaveOverview, PlayerDeliversTheSamplesWhenAskedTo) {
    auto P = std::make_unique<TZvmDXPlayer>();
    P->SetAudioDeviceIndex(0);
    P->SetAutoCue(false);
    P->SetAutoGetWave(true);
    RecordingDisplay D;
    P->SetAudioProgress(&D);
    int Delivered = -1;
    QObject* From = nullptr;
    P->OnSamplesFound = [&](QObject* S, TIntegerList* L) {
        From = S;
        Delivered = L->Count();
    };
    P->Open(ToneWav(2.0, Rate, 1));
    ASSERT_TRUE(WaitFor([&] { return Delivered >= 0; }, 5000));
    EXPECT_EQ(From, P.get());
    EXPECT_GE(Delivered, 2000);
    EXPECT_EQ(D.WaveCount, Delivered);
}

TEST(IntegerList, AssignNotifiesOnceAndHighestIgnoresNegatives) {
    TIntegerList A, B;
    int Changes = 0;
    B.OnChange = [&](TIntegerList* S) {
        EXPECT_EQ(S, &B);
        ++Changes;
    };
    EXPECT_EQ(A.Highest(), 0);
    A.Add(-5);
    A.Add(-2);
    EXPECT_EQ(A.Highest(), 0);
    A.Add(7);
    B.Add(1);
    Changes = 0;
    B.Assign(A);
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(B.Values(), (QList<qint32>{-5, -2, 7}));
    EXPECT_EQ(B.Highest(), 7);
}
