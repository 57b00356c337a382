/*
 * Test doubles for the player's display and meter interfaces, plus two polling helpers. The player
 * calls the RecordingDisplay overrides, and the test then reads Calls, WaveCount and LinkedPlayer.
 * RecordingMeter answers the player's reads and also keeps every value it is given. WaitFor and
 * Pump keep the Qt event loop turning while a test waits, so queued signals and timer ticks reach
 * these doubles.
 */
#pragma once
// Shared by the player and cue tests: waiting with event dispatch, and a display and a level
// meter that record what the player tells them.
#include "audio/ZvmDXPlayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QThread>
#include <functional>

// Checks the condition first, so one that is already true returns at once. Otherwise each round
// dispatches up to 5 ms of events and sleeps 2 ms, and the wait gives up with false once more than
// Ms milliseconds have passed.
inline bool WaitFor(const std::function<bool()>& Cond, int Ms) {
    QElapsedTimer T;
    T.start();
    while (!Cond()) {
        if (T.elapsed() > Ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

// The condition is never true, so this always spends the whole Ms dispatching events.
inline void Pump(int Ms) {
    WaitFor([] { return false; }, Ms);
}

class RecordingDisplay : public TZvmAudioDisplay {
public:
    QStringList Calls;
    TZvmDXPlayer* LinkedPlayer = nullptr;
    bool Levels = true;
    // Stays -1 until the player hands over a sample list, so a delivered empty list (0) can be
    // told apart from none at all.
    int WaveCount = -1;

    void ShowDuration(double S) override { Calls << QStringLiteral("Duration %1").arg(S); }
    void ShowPosition(double S) override { Calls << QStringLiteral("Position %1").arg(S); }
    void ShowTitle(const QString& T) override { Calls << QStringLiteral("Title ") + T; }
    void ShowPerformer(const QString& T) override { Calls << QStringLiteral("Performer ") + T; }
    void ShowAuthor(const QString& T) override { Calls << QStringLiteral("Author ") + T; }
    void ShowCode(const QString& T) override { Calls << QStringLiteral("Code ") + T; }
    void ShowCue(double S) override { Calls << QStringLiteral("Cue %1").arg(S); }
    void ShowIntro(double S) override { Calls << QStringLiteral("Intro %1").arg(S); }
    void ShowLeftLevel(int V) override { Calls << QStringLiteral("Left %1").arg(V); }
    void ShowRightLevel(int V) override { Calls << QStringLiteral("Right %1").arg(V); }
    bool ShowAudioLevel() const override { return Levels; }
    void SetFadeTimeMS(int V) override { Calls << QStringLiteral("Fade %1").arg(V); }
    void SetWaveSamples(const TIntegerList& L) override { WaveCount = L.Count(); }
    void ClearWaveSamples() override { Calls << QStringLiteral("ClearWave"); }
    void SetPlayer(TZvmDXPlayer* P) override { LinkedPlayer = P; }
    void PlayerRemoved(TZvmDXPlayer* P) override {
        if (P == LinkedPlayer) LinkedPlayer = nullptr;
    }
    // Calls that start with Prefix.
    QStringList With(const QString& Prefix) const {
        QStringList R;
        for (const QString& C : Calls)
            if (C.startsWith(Prefix)) R << C;
        return R;
    }
};

class RecordingMeter : public TZvmLevelMeter {
public:
    QList<int> Levels;
    int Current = 50;
    int Min = 5;
    int Level() const override { return Current; }
    void SetLevel(int V) override {
        Current = V;
        Levels << V;
    }
    int MinValue() const override { return Min; }
};
