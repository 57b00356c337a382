// The player engine on real files, playing on the no-sound device in real time.
#include "AudioTestUtils.h"

#include "platform/bass/bass.h"
#include "support/AudioFixtures.h"
#include "support/TestEnv.h"
#include "support/ZvmExceptions.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Events in the order they came, with the position and the time since Started().
struct EventLog {
    // These are parallel lists: entry i of Names, Positions and Times belongs to the same event.
    QStringList Names;
    QList<double> Positions;
    QList<double> Times;
    QElapsedTimer Clock;
    int Progress = 0;

    // Replaces the player's OnPlay, OnStop, OnCueReached and OnProgress handlers, so any earlier
    // ones are lost. The clock starts here, so Times count from the attach.
    void Attach(TZvmDXPlayer& P) {
        Clock.start();
        // Builds one handler per event name. Name is captured as a pointer, so it must outlive the
        // handlers; string literals do.
        auto Rec = [this](const char* Name) {
            return [this, Name](TZvmDXPlayer* S) {
                Names << QString::fromLatin1(Name);
                Positions << S->Position();
                Times << Clock.elapsed() / 1000.0;
            };
        };
        P.OnPlay = Rec("Play");
        P.OnStop = Rec("Stop");
        P.OnCueReached = Rec("CueReached");
        // Ticks are only counted, not logged, so Names holds just the play, stop and cue events.
        P.OnProgress = [this](TZvmDXPlayer*) { ++Progress; };
    }
    int Count(const QString& N) const { return int(Names.count(N)); }
};

// AutoCue defaults to off here, so no cue detection starts on Open unless a test asks for it.
std::unique_ptr<TZvmDXPlayer> NewPlayer(bool AutoCue = false) {
    auto P = std::make_unique<TZvmDXPlayer>();
    P->SetAudioDeviceIndex(0);
    P->SetAutoCue(AutoCue);
    return P;
}

} // namespace

TEST(Player, OpenReportsEachKindOfFailureInError) {
    auto P = NewPlayer();
    const QString Good = ToneWav(1.0);
    const QString Missing = TestCacheDir() + QStringLiteral("/audio/no existe.wav");
    const QString Text = TextFile(QStringLiteral("not-audio.txt"));
    struct Case {
        QString File;
        QString Error;
    } Cases[] = {
        {QString(), QStringLiteral("Se paso un nombre de archivo vacio al reproductor")},
        {Missing, QStringLiteral("El archivo ") + Missing + QStringLiteral(" no existe")},
        {Text, QStringLiteral("Ocurrió un error al abrir el archivo \"") + Text +
                   QStringLiteral("\" (BASS_ERROR_FILEFORM)")},
    };
    // Each case first opens a good file and sets names. The failing Open must then reset stream,
    // duration and position, and for an empty name also the names.
    for (const Case& C : Cases) {
        P->Open(Good);
        ASSERT_TRUE(P->Error().isEmpty());
        ASSERT_GT(P->Duration(), 0);
        P->SetAudioName(QStringLiteral("Nombre"));
        P->SetPerformerName(QStringLiteral("Intérprete"));
        P->Open(C.File);
        EXPECT_EQ(P->Error(), C.Error);
        EXPECT_EQ(P->Stream(), 0u);
        EXPECT_EQ(P->Duration(), 0);
        EXPECT_EQ(P->Position(), 0);
        if (C.File.isEmpty()) {
            EXPECT_TRUE(P->AudioName().isEmpty());
            EXPECT_TRUE(P->PerformerName().isEmpty());
            EXPECT_TRUE(P->AudioFileName().isEmpty());
        }
        // Playing nothing only starts the timer.
        P->Play();
        EXPECT_FALSE(P->IsPlaying());
        P->Stop();
    }
}

TEST(Player, DurationOfWavAndAac) {
    auto P = NewPlayer(true); // as the proof engine uses it
    P->Open(ToneWav(10.0));
    EXPECT_EQ(P->Error(), QString());
    EXPECT_DOUBLE_EQ(P->Duration(), 10.0);
    P->Open(EncodeAac(ToneWav(10.0), QStringLiteral("tone10-stereo")));
    EXPECT_EQ(P->Error(), QString());
    // The AAC duration may differ from the source by up to one 1024-sample frame, about 23 ms at
    // 44.1 kHz.
    EXPECT_NEAR(P->Duration(), 10.0, 1024.0 / 44100);
    P.reset(); // while its cue detection may still run
    // Dispatches any events queued by the destroyed player's cue detection, so a late delivery to
    // it would show up inside this test.
    Pump(50);
}

TEST(Player, SetPositionIgnoresTimesPastTheEnd) {
    auto P = NewPlayer();
    P->Open(ToneWav(10.0));
    P->SetPosition(4.0);
    EXPECT_DOUBLE_EQ(P->Position(), 4.0);
    // 10.5 s lies past the 10 s end and is ignored. 10.0 is accepted, so the end itself is a valid
    // position.
    P->SetPosition(10.5);
    EXPECT_DOUBLE_EQ(P->Position(), 4.0);
    P->SetPosition(10.0);
    EXPECT_DOUBLE_EQ(P->Position(), 10.0);
}

TEST(Player, FileNameDecoding) {
    struct Case {
        const char* File;
        const char* Code;
        const char* Performer;
        const char* Title;
    } Cases[] = {
        {"/x/0123 - Artist - Song.mp3", "0123", "Artist", "Song"},
        {"/x/Artist - Song.mp3", "Artist", "Artist", "Song"},
        {"/x/A - B - C - D.mp3", "A", "B", "C - D"},
        {"/x/Spot 12.mp3", "Spot 12", "Spot 12", "Spot 12"},
        {"/x.y/Canción ñ-Sin espacios.m4a", "Canción ñ", "Canción ñ", "Sin espacios"},
    };
    // The cases expect ' - ' to split code, performer and title. Two parts give the first part as
    // both code and performer. No separator gives the whole base name three times. A bare hyphen
    // separates as well, and a dot in the folder name is not taken as the extension.
    for (const Case& C : Cases) {
        const QString F = QString::fromUtf8(C.File);
        EXPECT_EQ(CodeFromFileName(F), QString::fromUtf8(C.Code)) << C.File;
        EXPECT_EQ(PerformerFromFileName(F), QString::fromUtf8(C.Performer)) << C.File;
        EXPECT_EQ(TitleFromFileName(F), QString::fromUtf8(C.Title)) << C.File;
    }

    // Open takes the names from a new file name, when asked to.
    const QString Dir = NewTempDir(QStringLiteral("names"));
    const QString Named = Dir + QStringLiteral("/0123 - Artist - Song.wav");
    ASSERT_TRUE(QFile::copy(ToneWav(1.0), Named));
    auto P = NewPlayer();
    P->Open(Named);
    EXPECT_EQ(P->AudioCode(), QStringLiteral("0123"));
    EXPECT_EQ(P->PerformerName(), QStringLiteral("Artist"));
    EXPECT_EQ(P->AudioName(), QStringLiteral("Song"));
    auto Q = NewPlayer();
    // With decoding off, Open leaves the names empty.
    Q->SetDecodeFileName(false);
    Q->Open(Named);
    EXPECT_TRUE(Q->AudioName().isEmpty());
}

TEST(Player, InitialValuesAndClampedProperties) {
    TZvmDXPlayer P;
    EXPECT_EQ(P.AudioDeviceIndex(), -1);
    EXPECT_TRUE(P.AutoCue());
    EXPECT_EQ(P.CueLevel(), 4000);
    EXPECT_TRUE(P.DecodeFileName());
    EXPECT_EQ(P.Volume(), 100);
    EXPECT_EQ(P.PlayerNumber(), -1);
    EXPECT_EQ(P.FadeTimeMS(), 3000);
    EXPECT_EQ(P.ClearProgressItems().size(), 6);
    EXPECT_FALSE(P.Loop() || P.AutoGetWave() || P.CueInEnabled() || P.IsAssigned() || P.EsMusica());

    struct Case {
        const char* Property;
        std::function<void(double)> Set;
        std::function<double()> Get;
        // The cases show the clamping: Volume to 0..100, and CueInSecs and FadeTimeMS below zero
        // to 0.
        double In, Stored;
    } Cases[] = {
        {"Volume", [&](double V) { P.SetVolume(int(V)); }, [&] { return double(P.Volume()); }, 150, 100},
        {"Volume", [&](double V) { P.SetVolume(int(V)); }, [&] { return double(P.Volume()); }, -5, 0},
        {"Volume", [&](double V) { P.SetVolume(int(V)); }, [&] { return double(P.Volume()); }, 42, 42},
        {"CueInSecs", [&](double V) { P.SetCueInSecs(V); }, [&] { return P.CueInSecs(); }, -2, 0},
        {"CueInSecs", [&](double V) { P.SetCueInSecs(V); }, [&] { return P.CueInSecs(); }, 1.5, 1.5},
        {"FadeTimeMS", [&](double V) { P.SetFadeTimeMS(int(V)); }, [&] { return double(P.FadeTimeMS()); }, -1,
         0},
        {"FadeTimeMS", [&](double V) { P.SetFadeTimeMS(int(V)); }, [&] { return double(P.FadeTimeMS()); },
         250, 250},
    };
    for (const Case& C : Cases) {
        C.Set(C.In);
        EXPECT_EQ(C.Get(), C.Stored) << C.Property << " := " << C.In;
    }

    // With a stream open the channel volume follows at once.
    P.SetAudioDeviceIndex(0);
    P.SetAutoCue(false);
    P.Open(ToneWav(1.0));
    P.SetVolume(30);
    float V = 0;
    ASSERT_TRUE(BASS_ChannelGetAttribute(P.Stream(), BASS_ATTRIB_VOL, &V));
    // The library's volume attribute runs from 0 to 1, so Volume 30 reads back as 0.3.
    EXPECT_FLOAT_EQ(V, 0.3f);
}

TEST(Player, OwnerMustBeAWidgetWhenGiven) {
    QObject NotAWidget;
    auto* P = new TZvmDXPlayer(&NotAWidget);
    try {
        // The owner error surfaces only at SetAudioDeviceIndex, not in the constructor.
        P->SetAudioDeviceIndex(0);
        ADD_FAILURE() << "no error raised";
    } catch (const EZvmError& E) {
        EXPECT_EQ(E.Message(), QStringLiteral("El owner debe ser twincontrol"));
    }
}

TEST(Player, LevelToMeterAndErrorNames) {
    const std::pair<int, int> Levels[] = {{0, 0},      {1, 0},      {2, 6}, {4000, 72},
                                          {16384, 84}, {32768, 90}, {-1, 0}};
    // The expected values fit 90 plus the level in dB relative to 32768, rounded and not below 0.
    // For example, 16384 is -6 dB, giving 84, and 4000 is about -18.3 dB, giving 72.
    for (auto [In, Out] : Levels)
        EXPECT_EQ(LevelToMeter(In), Out) << In;
    const std::pair<int, const char*> Names[] = {{0, "BASS_OK"},
                                                 {2, "BASS_ERROR_FILEOPEN"},
                                                 {41, "BASS_ERROR_FILEFORM"},
                                                 {46, "BASS_ERROR_BUSY"},
                                                 {-1, "BASS_ERROR_UNKNOWN"},
                                                 {11, ""},
                                                 {47, ""}};
    // Codes missing from the name table give empty text, while -1 has a name of its own.
    for (auto [Code, Name] : Names)
        EXPECT_EQ(BassErrorName(Code), QString::fromLatin1(Name)) << Code;
}

TEST(Player, PlaysToTheEndInRealTimeAndRaisesCueReachedOnce) {
    auto P = NewPlayer();
    EventLog Log;
    Log.Attach(*P);
    P->Open(ToneWav(1.5));
    P->SetCue(0.5); // the cue point at 1.0 s, then the end at 1.5 s: one CueReached
    P->Play();
    EXPECT_TRUE(P->IsPlaying());
    EXPECT_TRUE(P->TimerActive());
    // After 600 ms the position must be within 10% of the wall clock, so playback runs in real
    // time and not faster.
    Pump(600);
    const double Elapsed = Log.Clock.elapsed() / 1000.0;
    EXPECT_NEAR(P->Position(), Elapsed, 0.1 * Elapsed);
    ASSERT_TRUE(WaitFor([&] { return Log.Count(QStringLiteral("Stop")) > 0; }, 3000));
    Pump(100);
    EXPECT_EQ(Log.Names, (QStringList{"Play", "CueReached", "Stop"}));
    // Times[1] is CueReached at the cue point, 1.5 s minus the 0.5 s cue. Times[2] is the stop at
    // the end.
    EXPECT_NEAR(Log.Times[1], 1.0, 0.1);
    EXPECT_NEAR(Log.Times[2], 1.5, 0.15);
    EXPECT_GT(Log.Progress, 20); // a tick every 33 ms
    EXPECT_FALSE(P->IsPlaying());
    EXPECT_FALSE(P->TimerActive());
    // A file that ends by itself leaves the position back at 0 and the timer off.
    EXPECT_EQ(P->Position(), 0);

    // A second start fires CueReached again (once per start).
    P->SetCue(0);
    // With cue 0 the cue point is the end itself, so starting at 1.3 s still reaches it before the
    // stop.
    P->SetPosition(1.3);
    P->Play();
    ASSERT_TRUE(WaitFor([&] { return Log.Count(QStringLiteral("Stop")) == 2; }, 2000));
    EXPECT_EQ(Log.Count(QStringLiteral("CueReached")), 2);
}

TEST(Player, LoopWithCueInJumpsBackAndNeverStops) {
    auto P = NewPlayer();
    EventLog Log;
    Log.Attach(*P);
    P->Open(ToneWav(1.0));
    P->SetLoop(true);
    P->SetCueInSecs(0.5);
    P->SetCueInEnabled(true);
    // Enabling cue-in moves the position to it at once, before any play.
    EXPECT_DOUBLE_EQ(P->Position(), 0.5);
    P->Play();
    Pump(1800); // about three wraps
    EXPECT_TRUE(P->IsPlaying());
    EXPECT_EQ(Log.Count(QStringLiteral("CueReached")), 0);
    EXPECT_EQ(Log.Count(QStringLiteral("Stop")), 0);
    // Each wrap back to the cue-in is reported as another OnPlay. With 0.5 s per pass, 1.8 s gives
    // about three.
    ASSERT_GE(Log.Count(QStringLiteral("Play")), 3);
    // Every event, including the wrap plays, happens at or after the cue-in; 1e-9 allows for float
    // rounding.
    for (double At : Log.Positions)
        EXPECT_GE(At, 0.5 - 1e-9);
    P->Stop();
    EXPECT_EQ(Log.Count(QStringLiteral("Stop")), 1);

    // Without cue-in the library loops by itself: one OnPlay only.
    auto Q = NewPlayer();
    EventLog QLog;
    QLog.Attach(*Q);
    Q->Open(ToneWav(0.3));
    Q->SetLoop(true);
    Q->Play();
    Pump(900);
    EXPECT_TRUE(Q->IsPlaying());
    EXPECT_EQ(QLog.Names, QStringList{"Play"});
    // Loop cleared while playing: the file now ends.
    Q->SetLoop(false);
    ASSERT_TRUE(WaitFor([&] { return QLog.Count(QStringLiteral("Stop")) == 1; }, 1500));
    // Once loop is off, the end is reached normally, raising CueReached before Stop.
    EXPECT_EQ(QLog.Names, (QStringList{"Play", "CueReached", "Stop"}));
}

TEST(Player, ResumingFromPauseRaisesNoOnPlay) {
    auto P = NewPlayer();
    EventLog Log;
    Log.Attach(*P);
    P->Open(ToneWav(2.0));
    P->Play();
    Pump(200);
    P->TogglePause();
    EXPECT_TRUE(P->IsPaused());
    // Pausing halts the progress timer, and the position stays exactly where it was.
    EXPECT_FALSE(P->TimerActive());
    const double Held = P->Position();
    Pump(200);
    EXPECT_DOUBLE_EQ(P->Position(), Held);
    P->Play(); // resumes
    EXPECT_TRUE(P->IsPlaying());
    P->TogglePause();
    P->TogglePause(); // resumes too
    EXPECT_TRUE(P->IsPlaying());
    EXPECT_TRUE(P->TimerActive());
    // Neither resume, by Play or by a second TogglePause, added an OnPlay.
    EXPECT_EQ(Log.Names, QStringList{"Play"});
    P->Stop();
    EXPECT_EQ(Log.Names, (QStringList{"Play", "Stop"}));
}

TEST(Player, RefusedPlayRaisesCueReachedBeforeOnPlay) {
    auto P = NewPlayer();
    EventLog Log;
    Log.Attach(*P);
    P->Open(ToneWav(1.0));
    ASSERT_TRUE(BASS_SetDevice(0));
    // Stopping the library's output on device 0 makes the player's start fail.
    ASSERT_TRUE(BASS_Stop()); // the output refuses every start
    P->Play();
    // Output is restarted so later tests on the same device can play again.
    BASS_Start();
    // CueReached is raised before OnPlay even when nothing plays.
    EXPECT_EQ(Log.Names, (QStringList{"CueReached", "Play"}));
    EXPECT_FALSE(P->IsPlaying());
}

TEST(Player, FeedsAnAttachedDisplayAndMeters) {
    auto P = NewPlayer();
    auto D = std::make_unique<RecordingDisplay>();
    P->SetAudioProgress(D.get());
    // Attaching the display calls back its SetPlayer with this player.
    EXPECT_EQ(D->LinkedPlayer, P.get());

    const QString Dir = NewTempDir(QStringLiteral("display"));
    const QString Named = Dir + QStringLiteral("/0123 - Artist - Song.wav");
    ASSERT_TRUE(QFile::copy(ToneWav(1.0, 44100, 2, 16000), Named));
    P->Open(Named);
    // Opening clears the wave once. Calls is then emptied, so only what SetCue refreshes is
    // compared.
    EXPECT_EQ(D->With(QStringLiteral("ClearWave")).size(), 1);
    D->Calls.clear();
    P->SetCue(0.25);
    // SetCue resends every field in this order. The number 1.0 prints as 1, and the author is
    // empty.
    EXPECT_EQ(D->Calls, (QStringList{"Duration 1", "Title Song", "Performer Artist", "Author ", "Code 0123",
                                     "Cue 0.25", "Intro 0", "Fade 3000"}));

    RecordingMeter Left;
    P->SetLevelLeft(&Left);
    EXPECT_EQ(Left.Levels, (QList<int>{5, 0})); // its minimum, then the level of nothing playing
    P->Play();
    Pump(300);
    // 16000 of 32768 is about -6 dB: 84 on the meter scale.
    EXPECT_TRUE(D->With(QStringLiteral("Left")).contains(QStringLiteral("Left 84")));
    EXPECT_TRUE(D->With(QStringLiteral("Right")).contains(QStringLiteral("Right 84")));
    EXPECT_TRUE(Left.Levels.contains(84));
    EXPECT_FALSE(D->With(QStringLiteral("Position")).isEmpty());

    // Stop clears only the chosen items.
    P->SetClearProgressItems({cpPosition, cpTitle});
    D->Calls.clear();
    P->Stop();
    // Stop zeroes both levels first, then clears only the chosen items: position 0 and an empty
    // title. Cue and code are left alone.
    EXPECT_EQ(D->Calls.mid(0, 4), (QStringList{"Left 0", "Right 0", "Position 0", "Title "}));
    EXPECT_TRUE(D->With(QStringLiteral("Cue")).isEmpty());
    EXPECT_TRUE(D->With(QStringLiteral("Code")).isEmpty());
    EXPECT_EQ(Left.Current, 0);

    // Destroyed display and meter: the player forgets them and plays on.
    P->Play();
    D.reset();
    // The destroyed display no longer appears as the player's progress target.
    EXPECT_EQ(P->AudioProgress(), nullptr);
    {
        RecordingMeter Gone;
        P->SetLevelRight(&Gone);
    }
    // The meter destroyed at the end of the block is forgotten the same way.
    EXPECT_EQ(P->LevelRight(), nullptr);
    Pump(150);
    EXPECT_TRUE(P->IsPlaying());
    // And a player destroyed first tells the display.
    RecordingDisplay Other;
    P->SetAudioProgress(&Other);
    EXPECT_EQ(Other.LinkedPlayer, P.get());
    P.reset();
    // Destroying the player calls PlayerRemoved on the display, which drops the link.
    EXPECT_EQ(Other.LinkedPlayer, nullptr);
}

TEST(Player, PlugInFilesNextToTheExecutableAreHandedToTheLibrary) {
    // An empty file is enough; only its name and its place next to the executable matter here.
    const QString Fake = QCoreApplication::applicationDirPath() + QStringLiteral("/bass_test_plugin.dll");
    QFile F(Fake);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.close();
    const QStringList Loaded = InitializeZvmDXPlayer();
    // The file is removed before the check, so a failure still leaves no stray plug-in for later
    // runs.
    QFile::remove(Fake);
    EXPECT_TRUE(Loaded.contains(QStringLiteral("bass_test_plugin.dll")));
}
