#pragma once
// TZvmDXPlayer: a non-visual player of one audio file at a time over the audio library
// (platform/bass), with cue detection and the wave overview running on worker threads.
//
// Reading a file's length without playing it (what the proof engine does):
//
//     TZvmDXPlayer Player;                 // no owner needed when headless
//     Player.SetAudioDeviceIndex(0);       // the no-sound device
//     Player.SetAutoCue(true);
//     Player.Open(Path);
//     double Seconds = Player.Duration();  // 0 when the file could not be opened
//     QString Error = Player.Error();      // empty on success
//
// Every operation runs on the main thread. Events are plain callbacks called with the player
// as Sender; a display (TZvmAudioDisplay) and level meters (TZvmLevelMeter) are optional.
#include "audio/ZvmLists.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QTimer;
class TZvmDXPlayer;

// ---- What the player uses of a display and of level meters ----

// Base of everything a player links to: the link is dropped from the player's side when the
// linked object goes away, and from this side when the player goes away.
class TZvmPlayerLinked {
public:
    TZvmPlayerLinked() = default;
    TZvmPlayerLinked(const TZvmPlayerLinked&) = delete;
    TZvmPlayerLinked& operator=(const TZvmPlayerLinked&) = delete;
    // Sends the removal notice to every player that refers to this object.
    virtual ~TZvmPlayerLinked();

protected:
    // Called when a player that referred to this object is destroyed.
    virtual void PlayerRemoved(TZvmDXPlayer* APlayer) {}

private:
    friend class TZvmDXPlayer;
    std::vector<TZvmDXPlayer*> FLinkedPlayers;
};

// The position display (TZvmAudioProgress implements it).
class TZvmAudioDisplay : public TZvmPlayerLinked {
public:
    virtual void ShowDuration(double ASeconds) = 0;
    virtual void ShowPosition(double ASeconds) = 0;
    virtual void ShowTitle(const QString& AText) = 0;
    virtual void ShowPerformer(const QString& AText) = 0;
    virtual void ShowAuthor(const QString& AText) = 0;
    virtual void ShowCode(const QString& AText) = 0;
    virtual void ShowCue(double ASeconds) = 0;
    virtual void ShowIntro(double ASeconds) = 0;
    virtual void ShowLeftLevel(int AValue) = 0;
    virtual void ShowRightLevel(int AValue) = 0;
    virtual bool ShowAudioLevel() const = 0;
    virtual void SetFadeTimeMS(int AValue) = 0;
    // Copies the items.
    virtual void SetWaveSamples(const TIntegerList& AList) = 0;
    virtual void ClearWaveSamples() = 0;
    // The player tells the display that it is (or, with nullptr, is no longer) its player.
    // When the display itself is told to change players, it should call
    // NewPlayer->SetAudioProgress(this), and OldPlayer->SetAudioProgress(nullptr) only while
    // OldPlayer->AudioProgress() is still this display (the player ignores a repeated value).
    virtual void SetPlayer(TZvmDXPlayer* APlayer) = 0;
};

// A stand-alone level meter (TZvmLevel implements it).
class TZvmLevelMeter : public TZvmPlayerLinked {
public:
    virtual int Level() const = 0;
    virtual void SetLevel(int AValue) = 0;
    virtual int MinValue() const = 0;
};

// ---- Free helpers ----

// Name of the audio library's error constant for a code ("BASS_ERROR_FILEFORM"); empty for others.
QString BassErrorName(int ACode);
// Peak 0..32768 to the meter scale 0..90: 0 for 0, else 90 + 20·log10(a/32768), ties to even, at least 0.
int LevelToMeter(int ALevel);
// Parts of a "code - performer - title" file name.
QString CodeFromFileName(const QString& AFileName);
QString TitleFromFileName(const QString& AFileName);
QString PerformerFromFileName(const QString& AFileName);

// Module start: hands every plug-in file next to the executable to the library (returns their
// names). Module end: releases the library.
QStringList InitializeZvmDXPlayer();
void FinalizeZvmDXPlayer();

// ---- Cue detection and wave overview (pure computations, any thread) ----

inline constexpr int CueBlockBytes = 88200;
inline constexpr int WaveBufferSamples = 350003;

// Scans the file backwards by blocks on the calling thread's no-sound device and returns the
// seconds between the cue point and the end. Returns false (and no result) when StopRequested
// said yes before the scan ended.
bool DetectCue(const QString& AFileName, int ACueLevel, const std::function<bool()>& StopRequested,
               double& CueSecs);
// About 2000 non-negative peaks of the whole file; false when it cannot be opened or read.
// BufferSamples is the size of the one read buffer; a file too long for 2000 chunks of it is
// read in more chunks.
bool ObtenerMuestras(const QString& AFileName, TIntegerList& AList, int BufferSamples = WaveBufferSamples);

// ---- The player ----

enum TClearProgressItem { cpPosition, cpCue, cpIntro, cpPerformer, cpTitle, cpCode };
using TClearProgressItems = QSet<TClearProgressItem>;

class TDecodeThread;
class TObtenerMuestrasThread;

class TZvmDXPlayer : public QObject {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TZvmDXPlayer* Sender)>;

    // AOwner, when given, must be a widget ("El owner debe ser twincontrol" otherwise, raised
    // when the device is initialised); nullptr is accepted for headless use.
    explicit TZvmDXPlayer(QObject* AOwner = nullptr);
    ~TZvmDXPlayer() override;

    // Events
    TNotifyEvent OnPlay, OnStop, OnCueReached, OnCueFound, OnProgress;
    TIntegerListEvent OnSamplesFound;

    // Operations
    void Open(const QString& AFileName);
    void Play();
    void TogglePause();
    void Stop();
    bool IsPlaying() const;
    bool IsPaused() const;
    double Position() const;
    double Duration() const;
    void SetPosition(double ASeconds);
    void SetCue(double ASeconds);
    void SetIntro(double ASeconds);
    void ClearProgress(bool AAll);
    void UpdateProgress();
    void UpdateLevels();
    void ResetLevels();

    // Properties
    QString Name() const { return objectName(); }
    void SetName(const QString& AName) { setObjectName(AName); }
    int TipoAudio() const { return FTipoAudio; }
    void SetTipoAudio(int AValue) { FTipoAudio = AValue; }
    bool EsMusica() const { return FEsMusica; }
    void SetEsMusica(bool AValue) { FEsMusica = AValue; }
    QString AudioCode() const { return FAudioCode; }
    void SetAudioCode(const QString& AValue);
    int AudioDeviceIndex() const { return FAudioDeviceIndex; }
    void SetAudioDeviceIndex(int AValue);
    QString AudioName() const { return FAudioName; }
    void SetAudioName(const QString& AValue);
    TZvmAudioDisplay* AudioProgress() const { return FAudioProgress; }
    void SetAudioProgress(TZvmAudioDisplay* AValue);
    bool AutoCue() const { return FAutoCue; }
    void SetAutoCue(bool AValue);
    int CueLevel() const { return FCueLevel; }
    void SetCueLevel(int AValue) { FCueLevel = AValue; }
    bool DecodeFileName() const { return FDecodeFileName; }
    void SetDecodeFileName(bool AValue) { FDecodeFileName = AValue; }
    QString PerformerName() const { return FPerformerName; }
    void SetPerformerName(const QString& AValue);
    QString AuthorName() const { return FAuthorName; }
    void SetAuthorName(const QString& AValue);
    int Volume() const { return FVolume; }
    void SetVolume(int AValue);
    bool Loop() const { return FLoop; }
    void SetLoop(bool AValue);
    TZvmLevelMeter* LevelLeft() const { return FLevelLeft; }
    void SetLevelLeft(TZvmLevelMeter* AValue);
    TZvmLevelMeter* LevelRight() const { return FLevelRight; }
    void SetLevelRight(TZvmLevelMeter* AValue);
    int PlayerNumber() const { return FPlayerNumber; }
    void SetPlayerNumber(int AValue) { FPlayerNumber = AValue; }
    bool IsAssigned() const { return FIsAssigned; }
    void SetIsAssigned(bool AValue) { FIsAssigned = AValue; }
    QString Error() const { return FError; }
    bool AutoGetWave() const { return FAutoGetWave; }
    void SetAutoGetWave(bool AValue) { FAutoGetWave = AValue; }
    TClearProgressItems ClearProgressItems() const { return FClearProgressItems; }
    void SetClearProgressItems(const TClearProgressItems& AValue) { FClearProgressItems = AValue; }
    int FadeTimeMS() const { return FFadeTimeMS; }
    void SetFadeTimeMS(int AValue);
    double CueInSecs() const { return FCueInSecs; }
    void SetCueInSecs(double AValue);
    bool CueInEnabled() const { return FCueInEnabled; }
    void SetCueInEnabled(bool AValue);

    // State worth reading from outside
    QString AudioFileName() const { return FAudioFileName; }
    double CueSecs() const { return FCueSecs; }
    double IntroSecs() const { return FIntroSecs; }
    quint32 Stream() const { return FStream; }
    int InitialisedDevice() const { return FInitialisedDevice; }
    bool TimerActive() const;
    // True while a cue detection started by this player runs.
    bool CueDetectionRunning() const;

private:
    friend class TZvmPlayerLinked;
    void InitDevice();
    void ApplyCueIn();
    void AfterStop();
    void RaiseCueReached();
    void TimerTick();
    void StartCueDetection();
    void StartWaveReading();
    void WaveSamplesReady(TIntegerList* AList);
    void LinkRemoved(TZvmPlayerLinked* AObject);
    void Link(TZvmPlayerLinked* AObject);
    void Unlink(TZvmPlayerLinked* AObject);
    // Library callbacks (library thread); their work runs on the main thread.
    static void CueSyncProc(quint32 AHandle, quint32 AChannel, quint32 AData, void* AUser);
    static void EndSyncproc(quint32 AHandle, quint32 AChannel, quint32 AData, void* AUser);
    void EndReached();

    int FTipoAudio = 0;
    bool FEsMusica = false;
    QString FAudioCode;
    int FAudioDeviceIndex = -1;
    QString FAudioName;
    TZvmAudioDisplay* FAudioProgress = nullptr;
    bool FAutoCue = true;
    int FCueLevel = 4000;
    bool FDecodeFileName = true;
    QString FPerformerName;
    QString FAuthorName;
    int FVolume = 100;
    bool FLoop = false;
    TZvmLevelMeter* FLevelLeft = nullptr;
    TZvmLevelMeter* FLevelRight = nullptr;
    int FPlayerNumber = -1;
    bool FIsAssigned = false;
    QString FError;
    bool FAutoGetWave = false;
    TClearProgressItems FClearProgressItems{cpPosition, cpCue, cpIntro, cpPerformer, cpTitle, cpCode};
    int FFadeTimeMS = 3000;
    double FCueInSecs = 0;
    bool FCueInEnabled = false;

    QString FAudioFileName;
    quint32 FStream = 0;
    int FInitialisedDevice = -1;
    QTimer* FTimer = nullptr;
    bool FCueReachedFired = false;
    double FCueSecs = 0;
    double FIntroSecs = 0;
    quint32 FCueSync = 0;
    QPointer<TDecodeThread> FCueWorker;
};

// ---- Worker threads (created suspended by the player, free themselves when done) ----

class TDecodeThread : public QThread {
    Q_OBJECT
public:
    TDecodeThread(int ACueLevel, TZvmDXPlayer* APlayer, const QString& AAudioFileName);
    // Asks the scan to end; nothing is delivered afterwards. Any thread.
    void RequestStop() { FStopRequested->store(true); }
    double CueSecs() const { return FCueSecs; }

protected:
    void run() override;

private:
    int FCueLevel;
    QPointer<TZvmDXPlayer> FPlayer;
    QString FAudioFileName;
    double FCueSecs = 0;
    // Shared with the delivery on the main thread, which may run after this object is gone.
    std::shared_ptr<std::atomic<bool>> FStopRequested = std::make_shared<std::atomic<bool>>(false);
};

class TObtenerMuestrasThread : public QThread {
    Q_OBJECT
public:
    using TSamplesReady = std::function<void(TObtenerMuestrasThread* Sender, TIntegerList* AList)>;
    // OnSamplesReady runs on the main thread, and only while Receiver is alive.
    TObtenerMuestrasThread(const QString& AAudioFileName, QObject* Receiver, TSamplesReady OnSamplesReady);

protected:
    void run() override;

private:
    QString FAudioFileName;
    QPointer<QObject> FReceiver;
    TSamplesReady FOnSamplesReady;
};
