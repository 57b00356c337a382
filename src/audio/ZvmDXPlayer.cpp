/*
 * Implements the player over the BASS library. Open frees any previous stream and creates a new
 * one on the selected device with an end sync. It can then start two self-deleting worker threads:
 * cue detection (TDecodeThread, DetectCue) and the wave overview (TObtenerMuestrasThread,
 * ObtenerMuestras). Their results and every library sync callback are handed to the main thread,
 * where LivePlayers or a QPointer drops work for a destroyed player. While playing, a 33 ms timer
 * drives OnProgress, the display's position and the level meters. Displays and meters are linked
 * both ways through FLinkedPlayers, so either side may be destroyed first.
 */
#include "ZvmDXPlayer.h"

#include "platform/bass/bass.h"
#include "support/UserPrompts.h"
#include "support/ZvmExceptions.h"
#include "support/zvmDebugUtils.h"
#include "support/zvmUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cfenv>
#include <cmath>
#include <vector>

#ifndef FIDARIAS_PLUGIN_DEV_DIR
// Empty unless the build defines a folder, and an empty folder disables the debug-mode override in
// InitializeZvmDXPlayer.
#define FIDARIAS_PLUGIN_DEV_DIR ""
#endif

namespace {

// Players alive right now; touched only on the main thread. Library callbacks carry a raw
// pointer, so their work checks here (on the main thread) before touching the player.
QSet<const TZvmDXPlayer*>& LivePlayers() {
    // A function-local static is created on first use, so registration in the constructor never
    // meets an unconstructed set.
    static QSet<const TZvmDXPlayer*> Set;
    return Set;
}

QByteArray LibraryPath(const QString& FileName) {
    // The library takes an 8-bit char path, so the name is converted to the file system's
    // encoding.
    return QFile::encodeName(FileName);
}

bool FileExists(const QString& FileName) {
    const QFileInfo Info(FileName);
    // A folder with the requested name counts as missing.
    return Info.exists() && !Info.isDir();
}

// The file name without folder and extension.
QString BareName(const QString& FileName) {
    const QString Name = QFileInfo(FileName).fileName();
    const int Dot = Name.lastIndexOf(QLatin1Char('.'));
    // Only the last dot is cut: "/m/X1 - Ana - Sol.mp3" gives "X1 - Ana - Sol", and "a.b.mp3"
    // gives "a.b".
    return Dot < 0 ? Name : Name.left(Dot);
}

} // namespace

// ======================================================================================
// Free helpers
// ======================================================================================

QString BassErrorName(int ACode) {
    // Codes missing from the list, such as 11 to 13, fall to the default, so Open's error text
    // then shows empty parentheses.
    switch (ACode) {
    case 0:
        return QStringLiteral("BASS_OK");
    case 1:
        return QStringLiteral("BASS_ERROR_MEM");
    case 2:
        return QStringLiteral("BASS_ERROR_FILEOPEN");
    case 3:
        return QStringLiteral("BASS_ERROR_DRIVER");
    case 4:
        return QStringLiteral("BASS_ERROR_BUFLOST");
    case 5:
        return QStringLiteral("BASS_ERROR_HANDLE");
    case 6:
        return QStringLiteral("BASS_ERROR_FORMAT");
    case 7:
        return QStringLiteral("BASS_ERROR_POSITION");
    case 8:
        return QStringLiteral("BASS_ERROR_INIT");
    case 9:
        return QStringLiteral("BASS_ERROR_START");
    case 10:
        return QStringLiteral("BASS_ERROR_SSL");
    case 14:
        return QStringLiteral("BASS_ERROR_ALREADY");
    case 18:
        return QStringLiteral("BASS_ERROR_NOCHAN");
    case 19:
        return QStringLiteral("BASS_ERROR_ILLTYPE");
    case 20:
        return QStringLiteral("BASS_ERROR_ILLPARAM");
    case 21:
        return QStringLiteral("BASS_ERROR_NO3D");
    case 22:
        return QStringLiteral("BASS_ERROR_NOEAX");
    case 23:
        return QStringLiteral("BASS_ERROR_DEVICE");
    case 24:
        return QStringLiteral("BASS_ERROR_NOPLAY");
    case 25:
        return QStringLiteral("BASS_ERROR_FREQ");
    case 27:
        return QStringLiteral("BASS_ERROR_NOTFILE");
    case 29:
        return QStringLiteral("BASS_ERROR_NOHW");
    case 31:
        return QStringLiteral("BASS_ERROR_EMPTY");
    case 32:
        return QStringLiteral("BASS_ERROR_NONET");
    case 33:
        return QStringLiteral("BASS_ERROR_CREATE");
    case 34:
        return QStringLiteral("BASS_ERROR_NOFX");
    case 37:
        return QStringLiteral("BASS_ERROR_NOTAVAIL");
    case 38:
        return QStringLiteral("BASS_ERROR_DECODE");
    case 39:
        return QStringLiteral("BASS_ERROR_DX");
    case 40:
        return QStringLiteral("BASS_ERROR_TIMEOUT");
    case 41:
        return QStringLiteral("BASS_ERROR_FILEFORM");
    case 42:
        return QStringLiteral("BASS_ERROR_SPEAKER");
    case 43:
        return QStringLiteral("BASS_ERROR_VERSION");
    case 44:
        return QStringLiteral("BASS_ERROR_CODEC");
    case 45:
        return QStringLiteral("BASS_ERROR_ENDED");
    case 46:
        return QStringLiteral("BASS_ERROR_BUSY");
    case -1:
        return QStringLiteral("BASS_ERROR_UNKNOWN");
    default:
        return QString();
    }
}

int LevelToMeter(int ALevel) {
    // This avoids log10 of zero, which would be minus infinity.
    if (ALevel <= 0) return 0;
    // Worked values: 32768 gives 90. 16384 gives 90 − 6.02 = 83.98, which rounds to 84. 1 gives 90
    // − 90.31 = −0.31, which rounds to 0.
    const double Db = 90.0 + 20.0 * std::log10(double(ALevel) / 32768.0);
    // Ties to even, as the meters were always rounded.
    const int Saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double R = std::nearbyint(Db);
    std::fesetround(Saved);
    return std::max(0, int(R));
}

QString CodeFromFileName(const QString& AFileName) {
    const QString N = BareName(AFileName);
    const int P1 = N.indexOf(QLatin1Char('-'));
    // "X1 - Ana - Sol" gives "X1"; a name without a dash is returned whole.
    return P1 < 0 ? N : N.left(P1).trimmed();
}

// "X1 - Ana - Sol" gives "Sol". The two-part "X1 - Sol" also gives "Sol". "A - B - C - D" gives "C
// - D", because only the first two dashes split.
QString TitleFromFileName(const QString& AFileName) {
    const QString N = BareName(AFileName);
    const int P1 = N.indexOf(QLatin1Char('-'));
    if (P1 < 0) return N;
    const QString R = N.mid(P1 + 1).trimmed();
    const int P2 = R.indexOf(QLatin1Char('-'));
    return P2 < 0 ? R : R.mid(P2 + 1).trimmed();
}

QString PerformerFromFileName(const QString& AFileName) {
    const QString N = BareName(AFileName);
    const int P1 = N.indexOf(QLatin1Char('-'));
    if (P1 < 0) return N;
    const QString R = N.mid(P1 + 1).trimmed();
    const int P2 = R.indexOf(QLatin1Char('-'));
    // With two parts there is no performer field, so "X1 - Sol" yields the text before the dash,
    // "X1", the same as the code.
    return P2 < 0 ? N.left(P1).trimmed() : R.left(P2).trimmed();
}

QStringList InitializeZvmDXPlayer() {
    QString Folder = QCoreApplication::applicationDirPath();
    const QString DevFolder = QStringLiteral(FIDARIAS_PLUGIN_DEV_DIR);
    if (IsDebugMode() && !DevFolder.isEmpty()) Folder = DevFolder;
    // The Windows names, and the same names as this platform spells shared libraries.
    const QStringList Names =
        QDir(Folder).entryList({QStringLiteral("bass*.dll"), QStringLiteral("libbass*.so")}, QDir::Files);
    // Each load's result is ignored, so the returned list holds every matching file found,
    // including any the library refused.
    for (const QString& Name : Names)
        BASS_PluginLoad(Name.toUtf8().constData(), 0);
    return Names;
}

void FinalizeZvmDXPlayer() {
    // The device is freed before the plug-ins are released.
    BASS_Free();
    BASS_PluginFree(0);
}

// ======================================================================================
// Cue detection and wave overview
// ======================================================================================

bool DetectCue(const QString& AFileName, int ACueLevel, const std::function<bool()>& StopRequested,
               double& CueSecs) {
    // Decode-only, prescanned and mono, so each element read is one 16-bit sample and seeking by
    // byte is exact.
    const QByteArray Path = LibraryPath(AFileName);
    const HSTREAM S = BASS_StreamCreateFile(FALSE, Path.constData(), 0, 0,
                                            BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_MONO);
    if (S == 0) { // every call on it would fail: the rule for a file without a loud sample gives 0
        CueSecs = 0;
        // A file that cannot be opened still reports success with cue 0; only a stop request makes
        // it false.
        return !StopRequested();
    }
    // The length is kept in 64 bits: a 32-bit one turns negative past about 6.7 hours.
    const int64_t L = int64_t(BASS_ChannelGetLength(S, BASS_POS_BYTE));
    std::vector<int16_t> Block(CueBlockBytes / 2);
    // K counts blocks from the end. K = 1 seeks to L − CueBlockBytes, K = 2 one block earlier, and
    // so on.
    int64_t K = 1;
    bool SeekOk = true;
    bool Found = false;
    double Sec = 0;
    // The loop ends on a hit or on a refused seek. A file shorter than one block fails the very
    // first seek, so it is scanned once from where the stream stands.
    while (!Found && SeekOk) {
        if (StopRequested()) {
            BASS_StreamFree(S);
            return false;
        }
        // A negative target reads as a huge unsigned position, which the library refuses.
        SeekOk = BASS_ChannelSetPosition(S, QWORD(L - K * CueBlockBytes), BASS_POS_BYTE);
        // Sec is the start of the block just sought, in seconds, read before the data call moves
        // the position on.
        Sec = BASS_ChannelBytes2Seconds(S, BASS_ChannelGetPosition(S, BASS_POS_BYTE));
        const DWORD Got = BASS_ChannelGetData(S, Block.data(), CueBlockBytes);
        // An error return (−1) counts as an empty block, so nothing is scanned in it.
        const int N = Got == DWORD(-1) ? 0 : int(Got / 2);
        // The block is walked from its last sample backwards, so the first hit is the latest loud
        // sample in that block.
        for (int I = N; I >= 1; --I) {
            if (StopRequested()) {
                BASS_StreamFree(S);
                return false;
            }
            // The sample is widened to int before abs, so −32768 compares as 32768.
            if (std::abs(int(Block[I - 1])) >= ACueLevel) {
                // The hit's place in the block is added as a fraction of the block. For example, I
                // = N/2 adds 0.5.
                Sec += double(I) / N;
                Found = true;
                break;
            }
        }
        ++K;
    }
    // The result is the length in seconds minus the hit time. A 180 s file with a hit at 176.5 s
    // gives 3.5.
    CueSecs = BASS_ChannelBytes2Seconds(S, QWORD(L)) - Sec;
    BASS_StreamFree(S);
    return true;
}

bool ObtenerMuestras(const QString& AFileName, TIntegerList& AList, int BufferSamples) {
    // The list is emptied first, and a read failure later leaves the peaks gathered up to that
    // point.
    AList.Clear();
    const QByteArray Path = LibraryPath(AFileName);
    const HSTREAM S =
        BASS_StreamCreateFile(FALSE, Path.constData(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_MONO);
    if (S == 0) return false;
    bool Result = true;
    try {
        const QWORD Length = BASS_ChannelGetLength(S, BASS_POS_BYTE);
        // Whole samples, at least one, and never more than the buffer holds: a file too long
        // for 2000 chunks of the buffer is read in more chunks.
        QWORD Chunk = Length / 2000;
        Chunk -= Chunk % 2;
        BufferSamples = std::max(BufferSamples, 1);
        // Example: 1,000,001 bytes gives 500-byte chunks and about 2000 peaks. 2,000,000,000 bytes
        // gives 1,000,000, which is clamped to 700,006, so about 2857 peaks.
        Chunk = std::clamp<QWORD>(Chunk, 2, QWORD(BufferSamples) * 2);
        std::vector<int16_t> Buffer(static_cast<size_t>(BufferSamples));
        while (BASS_ChannelGetPosition(S, BASS_POS_BYTE) < Length) {
            const DWORD Got = BASS_ChannelGetData(S, Buffer.data(), DWORD(Chunk));
            // A zero or error return ends the loop with false, so a position that stops advancing
            // cannot loop forever.
            if (Got == DWORD(-1) || Got < 1) {
                Result = false;
                break;
            }
            const int N = int(Got / 2);
            qint32 Peak = 0;
            // Only even-indexed elements are compared, and Peak starts at 0, so negative samples
            // never raise it.
            for (int I = 0; I < N; I += 2)
                Peak = std::max<qint32>(Peak, Buffer[I]);
            AList.Add(Peak);
        }
    } catch (...) {
        // The error code is read here and captured by value, because the message is shown later on
        // the main thread.
        const QString Code = QString::number(BASS_ErrorGetCode());
        try {
            RunInMainThread([Code] { ShowMessage(Code, TMsgDlgType::mtError); });
        } catch (...) {
        }
        Result = false;
    }
    BASS_StreamFree(S);
    return Result;
}

TDecodeThread::TDecodeThread(int ACueLevel, TZvmDXPlayer* APlayer, const QString& AAudioFileName)
    : FCueLevel(ACueLevel), FPlayer(APlayer), FAudioFileName(AAudioFileName) {}

void TDecodeThread::run() {
    // Each worker initialises and selects device 0 for its own thread before decoding.
    BASS_Init(0, 44100, BASS_DEVICE_MONO, nullptr, nullptr);
    BASS_SetDevice(0);
    // The shared flag is copied, so the queued delivery can still read it after this thread object
    // has been deleted.
    const auto Stop = FStopRequested;
    double Cue = 0;
    if (!DetectCue(
            FAudioFileName, FCueLevel, [&Stop] { return Stop->load(std::memory_order_relaxed); }, Cue))
        return;
    FCueSecs = Cue;
    // Queued to the main thread; the player may be gone (or have asked to stop) by then.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [Player = FPlayer, Stop, Cue] {
            // Player is a QPointer, null once the player is destroyed. The flag also catches a
            // RequestStop that came after the scan ended but before delivery.
            if (!Player || Stop->load()) return;
            // SetCue puts the position sync on the player's current stream, at Duration minus Cue.
            Player->SetCue(Cue);
            if (Player->OnCueFound) Player->OnCueFound(Player.data());
        },
        Qt::QueuedConnection);
}

TObtenerMuestrasThread::TObtenerMuestrasThread(const QString& AAudioFileName, QObject* Receiver,
                                               TSamplesReady OnSamplesReady)
    : FAudioFileName(AAudioFileName), FReceiver(Receiver), FOnSamplesReady(std::move(OnSamplesReady)) {}

void TObtenerMuestrasThread::run() {
    BASS_Init(0, 44100, BASS_DEVICE_MONO, nullptr, nullptr);
    BASS_SetDevice(0);
    TIntegerList Samples;
    if (ObtenerMuestras(FAudioFileName, Samples)) {
        try {
            // Waits, so Samples outlives the call; the receiver copies what it keeps.
            RunInMainThread([&] {
                // FReceiver is a QPointer, so a destroyed receiver makes this a no-op.
                if (FReceiver && FOnSamplesReady) FOnSamplesReady(this, &Samples);
            });
        } catch (...) {
        }
    } else {
        WriteLog(QStringLiteral("ZvmdxPlayer.TObtenerMuestrasThread.Execute: BASS_StreamCreateFile = ") +
                     QString::number(BASS_ErrorGetCode()),
                 -1, true, true);
    }
}

// ======================================================================================
// Links
// ======================================================================================

TZvmPlayerLinked::~TZvmPlayerLinked() {
    // The list is copied because each LinkRemoved erases this player's entry from the original
    // during the loop.
    const auto Players = FLinkedPlayers;
    for (TZvmDXPlayer* P : Players)
        P->LinkRemoved(this);
}

void TZvmDXPlayer::Link(TZvmPlayerLinked* AObject) {
    auto& L = AObject->FLinkedPlayers;
    // A repeated Link does not add a second entry.
    if (std::find(L.begin(), L.end(), this) == L.end()) L.push_back(this);
}

void TZvmDXPlayer::Unlink(TZvmPlayerLinked* AObject) {
    if (!AObject) return;
    // Unlink refuses while the object is still one of this player's current references, so the
    // setters must assign the new field before calling it.
    if (AObject == FAudioProgress || AObject == FLevelLeft || AObject == FLevelRight) return;
    auto& L = AObject->FLinkedPlayers;
    L.erase(std::remove(L.begin(), L.end(), this), L.end());
}

// Runs from ~TZvmPlayerLinked. Every field that points at the dying object is cleared, so no later
// tick or update reaches it.
void TZvmDXPlayer::LinkRemoved(TZvmPlayerLinked* AObject) {
    if (AObject == FAudioProgress) FAudioProgress = nullptr;
    if (AObject == FLevelLeft) FLevelLeft = nullptr;
    if (AObject == FLevelRight) FLevelRight = nullptr;
    auto& L = AObject->FLinkedPlayers;
    L.erase(std::remove(L.begin(), L.end(), this), L.end());
}

// ======================================================================================
// The player
// ======================================================================================

TZvmDXPlayer::TZvmDXPlayer(QObject* AOwner) : QObject(AOwner) {
    FTimer = new QTimer(this);
    FTimer->setInterval(33);
    connect(FTimer, &QTimer::timeout, this, &TZvmDXPlayer::TimerTick);
    // Registration lets the sync callbacks check, on the main thread, that this player still
    // exists.
    LivePlayers().insert(this);
}

TZvmDXPlayer::~TZvmDXPlayer() {
    // Removal comes first, so sync work still queued when destruction starts is dropped.
    LivePlayers().remove(this);
    try {
        // Stop may call OnStop and the display; exceptions are swallowed because this is a
        // destructor.
        if (IsPlaying()) Stop();
    } catch (...) {
    }
    FTimer->stop();
    // This only sets the worker's flag; the worker deletes itself when done, and the flag stops
    // its delivery.
    if (FCueWorker) FCueWorker->RequestStop();
    if (FStream) BASS_StreamFree(FStream);
    FStream = 0;
    // Removal notices to what this player referred to.
    for (TZvmPlayerLinked* Obj :
         {static_cast<TZvmPlayerLinked*>(FAudioProgress), static_cast<TZvmPlayerLinked*>(FLevelLeft),
          static_cast<TZvmPlayerLinked*>(FLevelRight)}) {
        if (!Obj) continue;
        auto& L = Obj->FLinkedPlayers;
        // Only objects whose list still holds this player are notified. A meter set as both left
        // and right therefore gets one notice: the second pass finds nothing.
        if (std::find(L.begin(), L.end(), this) == L.end()) continue;
        L.erase(std::remove(L.begin(), L.end(), this), L.end());
        Obj->PlayerRemoved(this);
    }
}

void TZvmDXPlayer::InitDevice() {
    // The owner is checked when the device is initialised, not in the constructor, and a null
    // owner passes.
    if (QObject* Owner = parent(); Owner && !Owner->isWidgetType())
        throw EZvmError(QStringLiteral("El owner debe ser twincontrol"));
    BASS_Init(FAudioDeviceIndex, 44100, 0, nullptr, nullptr); // an initialised device is fine
    // −1 asks the library for its default device. The index actually chosen is stored, so the
    // device comparisons in Open and Play use a real number.
    if (FAudioDeviceIndex == -1) FAudioDeviceIndex = int(BASS_GetDevice());
    FInitialisedDevice = FAudioDeviceIndex;
}

void TZvmDXPlayer::Open(const QString& AFileName) {
    // Reopening the same file keeps the wave overview and the decoded names; only a different name
    // clears or redecodes them.
    const QString Previous = FAudioFileName;
    FAudioFileName = AFileName;
    FError.clear();
    if (FInitialisedDevice == -1) InitDevice();
    // SetCue(0) runs while the old handle is still valid, so the old cue sync is removed from the
    // old stream before it is freed.
    SetCue(0);
    if (FStream) BASS_StreamFree(FStream);
    FStream = 0;

    if (!AFileName.isEmpty() && FileExists(AFileName)) {
        if (AFileName != Previous) {
            RunInMainThread([this] {
                if (FAudioProgress) FAudioProgress->ClearWaveSamples();
            });
            if (FDecodeFileName) {
                SetAudioName(TitleFromFileName(AFileName));
                SetPerformerName(PerformerFromFileName(AFileName));
                SetAudioCode(CodeFromFileName(AFileName));
            }
        }
        // The new stream has no syncs yet, so the old sync handle must not be removed from it.
        FCueSync = 0;
        // The stream is created on the thread's current device, so the selected device is made
        // current first.
        if (FAudioDeviceIndex >= 0 && int(BASS_GetDevice()) != FAudioDeviceIndex)
            BASS_SetDevice(FAudioDeviceIndex);
        const QByteArray Path = LibraryPath(AFileName);
        FStream = BASS_StreamCreateFile(FALSE, Path.constData(), 0, 0, 0);
        if (FStream) {
            // this is passed as user data; EndSyncproc checks it against LivePlayers before use.
            BASS_ChannelSetSync(FStream, BASS_SYNC_END, 0, &TZvmDXPlayer::EndSyncproc, this);
            BASS_ChannelUpdate(FStream, 0);
            // The volume 0..100 maps to 0.0..1.0; 75 gives 0.75.
            BASS_ChannelSetAttribute(FStream, BASS_ATTRIB_VOL, float(FVolume) / 100.0f);
            // Both workers start only for a stream that opened.
            if (FAutoCue) StartCueDetection();
            if (FAutoGetWave) StartWaveReading();
        } else {
            FError = QStringLiteral("Ocurrió un error al abrir el archivo \"") + AFileName +
                     QStringLiteral("\" (") + BassErrorName(BASS_ErrorGetCode()) + QStringLiteral(")");
        }
        return;
    }
    // For a missing file the title, performer and cue are kept; only an empty name clears them.
    if (FStream) BASS_StreamFree(FStream);
    FStream = 0;
    if (!AFileName.isEmpty()) {
        FError = QStringLiteral("El archivo ") + AFileName + QStringLiteral(" no existe");
    } else {
        FError = QStringLiteral("Se paso un nombre de archivo vacio al reproductor");
        FAudioFileName.clear();
        SetCue(0);
        SetIntro(0);
        SetAudioName(QString());
        SetPerformerName(QString());
    }
}

void TZvmDXPlayer::Play() {
    // The timer starts even when no stream exists.
    FTimer->start();
    // The cue-reached event can fire once for each call to Play.
    FCueReachedFired = false;
    // A stream made for another device is made again for the one selected now.
    if (FStream && int(BASS_ChannelGetDevice(FStream)) != FAudioDeviceIndex) Open(FAudioFileName);
    if (!FStream) return;
    BASS_ChannelSetAttribute(FStream, BASS_ATTRIB_VOL, float(FVolume) / 100.0f);
    // A paused stream resumes without OnPlay and without touching its loop flag.
    if (BASS_ChannelIsActive(FStream) == BASS_ACTIVE_PAUSED) {
        BASS_ChannelPlay(FStream, FALSE);
    } else {
        // Only the loop bit is changed, set or cleared from FLoop.
        BASS_ChannelFlags(FStream, FLoop ? BASS_SAMPLE_LOOP : 0, BASS_SAMPLE_LOOP);
        // A refused start still lets a host that waits for the cue point move on.
        if (!BASS_ChannelPlay(FStream, FALSE)) RunInMainThread([this] { RaiseCueReached(); });
        RunInMainThread([this] {
            if (OnPlay) OnPlay(this);
        });
    }
    // Cue-in is applied after the start, and it only moves forward.
    ApplyCueIn();
    UpdateProgress();
}

void TZvmDXPlayer::TogglePause() {
    if (FStream && BASS_ChannelIsActive(FStream) == BASS_ACTIVE_PLAYING) {
        BASS_ChannelPause(FStream);
        FTimer->stop();
        RunInMainThread([this] { ResetLevels(); });
    } else {
        BASS_ChannelPlay(FStream, FALSE);
        FTimer->start();
    }
}

void TZvmDXPlayer::Stop() {
    FTimer->stop();
    // The timer stops before the channel, so no tick reads a stopping stream.
    BASS_ChannelStop(FStream);
    AfterStop();
}

void TZvmDXPlayer::AfterStop() {
    // The display is cleared, OnStop runs, the meters are zeroed and the position rewinds to 0, in
    // that order.
    if (FAudioProgress) ClearProgress(true);
    if (OnStop) OnStop(this);
    RunInMainThread([this] { ResetLevels(); });
    SetPosition(0);
}

bool TZvmDXPlayer::IsPlaying() const {
    if (!FStream) return false;
    const DWORD A = BASS_ChannelIsActive(FStream);
    // A stalled stream, waiting for data, still counts as playing.
    return A == BASS_ACTIVE_PLAYING || A == BASS_ACTIVE_STALLED;
}

bool TZvmDXPlayer::IsPaused() const {
    return FStream && BASS_ChannelIsActive(FStream) == BASS_ACTIVE_PAUSED;
}

double TZvmDXPlayer::Position() const {
    if (!FStream) return 0;
    return BASS_ChannelBytes2Seconds(FStream, BASS_ChannelGetPosition(FStream, BASS_POS_BYTE));
}

double TZvmDXPlayer::Duration() const {
    if (!FStream) return 0;
    return BASS_ChannelBytes2Seconds(FStream, BASS_ChannelGetLength(FStream, BASS_POS_BYTE));
}

void TZvmDXPlayer::SetPosition(double ASeconds) {
    // A target past the end is ignored and the end itself is allowed. With a duration of 120 s,
    // 121 does nothing.
    if (FStream && Duration() >= ASeconds)
        BASS_ChannelSetPosition(FStream, BASS_ChannelSeconds2Bytes(FStream, ASeconds), BASS_POS_BYTE);
}

void TZvmDXPlayer::ApplyCueIn() {
    if (FCueInEnabled && Position() < FCueInSecs) SetPosition(FCueInSecs);
}

void TZvmDXPlayer::SetCue(double ASeconds) {
    // Any previous cue sync is removed before a new one is placed.
    if (FCueSync != 0) BASS_ChannelRemoveSync(FStream, FCueSync);
    FCueSync = 0;
    if (ASeconds > 0) {
        FCueSecs = ASeconds;
        // The sync is placed Duration − ASeconds from the start. For a 180 s file and a 3.5 s cue,
        // it fires at 176.5 s.
        FCueSync = BASS_ChannelSetSync(FStream, BASS_SYNC_POS,
                                       BASS_ChannelSeconds2Bytes(FStream, Duration() - ASeconds),
                                       &TZvmDXPlayer::CueSyncProc, this);
    } else {
        // Zero or a negative value clears the cue without placing a sync.
        FCueSecs = 0;
    }
    UpdateProgress();
}

void TZvmDXPlayer::SetIntro(double ASeconds) {
    FIntroSecs = ASeconds;
    UpdateProgress();
}

void TZvmDXPlayer::RaiseCueReached() {
    // This guards against a second event after the cue sync, a refused start and the end sync.
    if (FCueReachedFired) return;
    FCueReachedFired = true;
    if (OnCueReached) OnCueReached(this);
}

void TZvmDXPlayer::CueSyncProc(quint32, quint32 AChannel, quint32, void* AUser) {
    auto* P = static_cast<TZvmDXPlayer*>(AUser);
    try {
        RunInMainThread([P, AChannel] {
            // The player may be gone, or on another stream, by the time this runs.
            if (!LivePlayers().contains(P) || P->FStream != AChannel) return;
            // A looping stream does not raise cue reached at its cue point.
            if (!P->FLoop) P->RaiseCueReached();
        });
    } catch (...) {
    }
}

void TZvmDXPlayer::EndSyncproc(quint32, quint32 AChannel, quint32, void* AUser) {
    auto* P = static_cast<TZvmDXPlayer*>(AUser);
    try {
        RunInMainThread([P, AChannel] {
            if (!LivePlayers().contains(P) || P->FStream != AChannel) return;
            P->EndReached();
        });
    } catch (...) {
    }
}

void TZvmDXPlayer::EndReached() {
    const QString Text = QStringLiteral("ZvmdxPlayer.EndSyncproc (") + Name() + QStringLiteral(": ") +
                         FAudioFileName + QStringLiteral(")");
    LogEnter(Text, true);
    // The guard logs the exit on every path, including an exception from Stop or Play.
    struct Exit {
        const QString& T;
        ~Exit() { LogExit(T, true); }
    } Guard{Text};
    // Without looping, cue reached is raised (if still pending) and Stop rewinds. With looping and
    // cue-in, playback jumps to cue-in and starts again. With looping and no cue-in, the library's
    // own loop flag handles it.
    if (!FLoop) {
        RaiseCueReached();
        Stop();
    } else if (FCueInEnabled) {
        SetPosition(FCueInSecs);
        Play();
    }
}

void TZvmDXPlayer::TimerTick() {
    if (OnProgress) OnProgress(this);
    if (FAudioProgress) {
        try {
            // Exceptions from the display are swallowed, so the tick goes on to the level meters.
            FAudioProgress->ShowPosition(Position());
        } catch (...) {
        }
    }
    RunInMainThread([this] { UpdateLevels(); });
}

void TZvmDXPlayer::UpdateLevels() {
    int Left = 0, Right = 0;
    if (FStream) {
        // The left peak is in the low 16 bits and the right in the high 16; an error (−1) leaves
        // both at 0.
        const DWORD V = BASS_ChannelGetLevel(FStream);
        if (V != DWORD(-1)) {
            Left = int(V & 0xFFFF);
            Right = int(V >> 16);
        }
    }
    const int L = LevelToMeter(Left);
    const int R = LevelToMeter(Right);
    try {
        // The display shows levels only when it reports that it does.
        if (FAudioProgress && FAudioProgress->ShowAudioLevel()) {
            FAudioProgress->ShowLeftLevel(L);
            FAudioProgress->ShowRightLevel(R);
        }
    } catch (...) {
    }
    try {
        if (FLevelRight) FLevelRight->SetLevel(R);
        if (FLevelLeft) FLevelLeft->SetLevel(L);
    } catch (...) {
    }
}

void TZvmDXPlayer::ResetLevels() {
    if (FAudioProgress) {
        FAudioProgress->ShowLeftLevel(0);
        FAudioProgress->ShowRightLevel(0);
    }
    if (FLevelLeft) FLevelLeft->SetLevel(0);
    if (FLevelRight) FLevelRight->SetLevel(0);
}

void TZvmDXPlayer::UpdateProgress() {
    RunInMainThread([this] {
        // The display is checked when the queued work runs, not when it is queued.
        if (!FAudioProgress) return;
        FAudioProgress->ShowDuration(Duration());
        FAudioProgress->ShowTitle(FAudioName);
        FAudioProgress->ShowPerformer(FPerformerName);
        FAudioProgress->ShowAuthor(FAuthorName);
        FAudioProgress->ShowCode(FAudioCode);
        FAudioProgress->ShowCue(FCueSecs);
        FAudioProgress->ShowIntro(FIntroSecs);
        FAudioProgress->SetFadeTimeMS(FFadeTimeMS);
    });
}

void TZvmDXPlayer::ClearProgress(bool AAll) {
    if (!FAudioProgress) return;
    FAudioProgress->ShowLeftLevel(0);
    FAudioProgress->ShowRightLevel(0);
    // FClearProgressItems picks what is reset; AAll also allows the text fields.
    if (FClearProgressItems.contains(cpPosition)) FAudioProgress->ShowPosition(0);
    if (FClearProgressItems.contains(cpCue)) FAudioProgress->ShowCue(0);
    if (FClearProgressItems.contains(cpIntro)) FAudioProgress->ShowIntro(0);
    if (AAll) {
        if (FClearProgressItems.contains(cpTitle)) FAudioProgress->ShowTitle(QString());
        if (FClearProgressItems.contains(cpPerformer)) FAudioProgress->ShowPerformer(QString());
        if (FClearProgressItems.contains(cpCode)) FAudioProgress->ShowCode(QString());
    }
}

bool TZvmDXPlayer::TimerActive() const {
    return FTimer->isActive();
}

bool TZvmDXPlayer::CueDetectionRunning() const {
    // The QPointer turns null once the finished worker is deleted, so the result is then false.
    return FCueWorker && !FCueWorker->isFinished();
}

// ---- Property setters ----

void TZvmDXPlayer::SetAudioCode(const QString& AValue) {
    FAudioCode = AValue;
    UpdateProgress();
}

void TZvmDXPlayer::SetAudioDeviceIndex(int AValue) {
    // The stream is not rebuilt here; Play rebuilds it when its device differs from the new index.
    if (AValue == FAudioDeviceIndex) return;
    FAudioDeviceIndex = AValue;
    InitDevice();
}

void TZvmDXPlayer::SetAudioName(const QString& AValue) {
    FAudioName = AValue;
    UpdateProgress();
}

void TZvmDXPlayer::SetAudioProgress(TZvmAudioDisplay* AValue) {
    if (AValue == FAudioProgress) return;
    TZvmAudioDisplay* Old = FAudioProgress;
    // The field is set before Unlink, because Unlink refuses a current reference. An equal value
    // returned early, so a display whose SetPlayer calls back does not loop.
    FAudioProgress = AValue;
    if (Old) {
        Unlink(Old);
        Old->SetPlayer(nullptr);
    }
    if (AValue) {
        Link(AValue);
        AValue->SetPlayer(this);
    }
    // While stopped, the display is not refreshed here.
    if (IsPlaying()) UpdateProgress();
}

void TZvmDXPlayer::SetAutoCue(bool AValue) {
    FAutoCue = AValue;
    // Turning the option off asks the running worker to stop. Turning it on with an open stream
    // starts a new scan.
    if (!AValue && FCueWorker) FCueWorker->RequestStop();
    if (AValue && FStream) StartCueDetection();
}

void TZvmDXPlayer::SetPerformerName(const QString& AValue) {
    FPerformerName = AValue;
    UpdateProgress();
}

void TZvmDXPlayer::SetAuthorName(const QString& AValue) {
    FAuthorName = AValue;
    UpdateProgress();
}

void TZvmDXPlayer::SetVolume(int AValue) {
    // 150 becomes 100 and −5 becomes 0.
    FVolume = std::clamp(AValue, 0, 100);
    if (FStream) BASS_ChannelSetAttribute(FStream, BASS_ATTRIB_VOL, float(FVolume) / 100.0f);
}

void TZvmDXPlayer::SetLoop(bool AValue) {
    FLoop = AValue;
    // When not playing, the flag takes effect at the next Play.
    if (IsPlaying()) BASS_ChannelFlags(FStream, FLoop ? BASS_SAMPLE_LOOP : 0, BASS_SAMPLE_LOOP);
}

void TZvmDXPlayer::SetLevelLeft(TZvmLevelMeter* AValue) {
    TZvmLevelMeter* Old = FLevelLeft;
    FLevelLeft = AValue;
    // Unlink(nullptr) returns at once. An old meter still used on the other side is refused, so it
    // keeps its link.
    Unlink(Old);
    if (AValue) {
        // The new meter starts at its own minimum until the next level update.
        AValue->SetLevel(AValue->MinValue());
        Link(AValue);
    }
    RunInMainThread([this] { UpdateLevels(); });
}

void TZvmDXPlayer::SetLevelRight(TZvmLevelMeter* AValue) {
    TZvmLevelMeter* Old = FLevelRight;
    FLevelRight = AValue;
    Unlink(Old);
    if (AValue) {
        AValue->SetLevel(AValue->MinValue());
        Link(AValue);
    }
    RunInMainThread([this] { UpdateLevels(); });
}

void TZvmDXPlayer::SetFadeTimeMS(int AValue) {
    // Negative values become 0.
    FFadeTimeMS = std::max(0, AValue);
    UpdateProgress();
}

void TZvmDXPlayer::SetCueInSecs(double AValue) {
    FCueInSecs = std::max(0.0, AValue);
    ApplyCueIn();
}

void TZvmDXPlayer::SetCueInEnabled(bool AValue) {
    FCueInEnabled = AValue;
    ApplyCueIn();
}

// ---- Workers ----

void TZvmDXPlayer::StartCueDetection() {
    if (!FileExists(FAudioFileName)) return;
    auto* Worker = new TDecodeThread(FCueLevel, this, FAudioFileName);
    // deleteLater frees the worker when it finishes, which also clears FCueWorker.
    connect(Worker, &QThread::finished, Worker, &QObject::deleteLater);
    FCueWorker = Worker;
    Worker->start();
}

void TZvmDXPlayer::StartWaveReading() {
    auto* Worker = new TObtenerMuestrasThread(
        FAudioFileName, this, [this](TObtenerMuestrasThread*, TIntegerList* L) { WaveSamplesReady(L); });
    connect(Worker, &QThread::finished, Worker, &QObject::deleteLater);
    Worker->start();
}

void TZvmDXPlayer::WaveSamplesReady(TIntegerList* AList) {
    // The list is valid only during this call, so the display and OnSamplesFound must copy what
    // they keep.
    if (FAudioProgress) FAudioProgress->SetWaveSamples(*AList);
    if (OnSamplesFound) OnSamplesFound(this, AList);
}
