/*
 * Keeps a process-wide debug flag and an event log shared by all threads, all of it guarded by the
 * one recursive lock in State(). WriteLog builds each line from an optional timestamp, three
 * spaces per nesting level of the calling thread, the message, and the thread id when off the main
 * thread. It queues the line in the buffer of its target file and then flushes every buffer at
 * once. LogEnter and LogExit move the caller's level so nested calls indent. DumpSqlError writes a
 * separate file per failed statement under the same base folder.
 */
#include "zvmDebugUtils.h"

#include "ZvmExceptions.h"
#include "ZvmIni.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct TLog {
    QString FileName;
    QStringList Lines;
};

// Everything the log shares between threads. The mutex is recursive so that a write started
// from inside a write (never expected) meets the in-progress mark instead of a deadlock.
struct TLogState {
    std::recursive_mutex Lock;
    std::vector<TLog> Buffers;
    // Nesting level per kernel thread id; entries are removed only when InitDebugUtils or
    // FinalizeDebugUtils clears the whole map.
    std::map<quint32, int> Levels;
    bool Writing = false;
    std::function<QDateTime()> Clock;
    QString BaseFolder;
};

TLogState& State() {
    static TLogState S;
    return S;
}

// Relaxed ordering is enough because only the flag itself is shared through it.
std::atomic<bool> gDebugMode{false};

// Static initialisation runs on the main thread; used when no application object exists.
const std::thread::id kStartThread = std::this_thread::get_id();

const QString kCRLF = QStringLiteral("\r\n");

quint32 ThreadId() {
    return static_cast<quint32>(gettid());
}

bool IsMainThread() {
    if (auto* App = QCoreApplication::instance()) return QThread::currentThread() == App->thread();
    return std::this_thread::get_id() == kStartThread;
}

QDateTime Now() {
    // Locked because SetLogClock may replace the clock from another thread; the recursive mutex
    // lets WriteLog call this while already holding the lock.
    std::lock_guard G(State().Lock);
    return State().Clock ? State().Clock() : QDateTime::currentDateTime();
}

QString ExeBaseName() {
    QString p = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    if (p.isEmpty()) p = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    QString name = QFileInfo(p).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // Only a dot after the first character counts: "tool.bin" gives "tool", while ".tool" stays
    // whole.
    if (dot > 0) name.truncate(dot);
    return name;
}

int& LevelOf(quint32 Tid) {
    // References into a std::map survive other threads inserting their own entries, so WriteLog
    // can hold one for the whole call.
    return State().Levels[Tid];
} // created at 0 on first use

// Caller holds the lock.
void WriteBuffers() {
    auto& S = State();
    // A nested call returns here and leaves its lines queued for a later flush; the Clear guard
    // resets the mark even when an exception leaves the loop.
    if (S.Writing) return;
    S.Writing = true;
    struct Clear {
        bool& Flag;
        ~Clear() { Flag = false; }
    } clear{S.Writing};
    for (auto& B : S.Buffers) {
        if (B.Lines.isEmpty()) continue;
        QFile F(B.FileName);
        if (!F.open(QIODevice::WriteOnly | QIODevice::Append)) {
            // Lines for a file that cannot be opened are lost rather than kept growing forever.
            B.Lines.clear();
            continue;
        }
        while (!B.Lines.isEmpty()) {
            const QByteArray Data = (B.Lines.first() + kCRLF).toUtf8();
            // A line is removed only once it has been written whole; a short write drops it and
            // the rest of that buffer.
            if (F.write(Data) != Data.size()) {
                B.Lines.clear();
                break;
            }
            B.Lines.removeFirst();
        }
        F.close();
    }
}

} // namespace

bool IsDebugMode() {
    return gDebugMode.load(std::memory_order_relaxed);
}
void SetDebugMode(bool On) {
    gDebugMode.store(On, std::memory_order_relaxed);
}

bool DebugModeFromArguments(const QStringList& Arguments) {
    static const QStringList Words = {QStringLiteral("DEBUG"), QStringLiteral("\\DEBUG"),
                                      QStringLiteral("/DEBUG"), QStringLiteral("-DEBUG")};
    for (const QString& A : Arguments)
        if (Words.contains(A.toUpper())) return true;
    return false;
}

bool DebuggerAttached() {
    QFile F(QStringLiteral("/proc/self/status"));
    if (!F.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    while (!F.atEnd()) {
        const QByteArray Line = F.readLine();
        // mid(10) skips the ten characters of "TracerPid:"; an unreadable status file or a missing
        // line gives false.
        if (Line.startsWith("TracerPid:")) return Line.mid(10).trimmed().toLongLong() != 0;
    }
    return false;
}

void SetLogClock(std::function<QDateTime()> Clock) {
    std::lock_guard G(State().Lock);
    State().Clock = std::move(Clock);
}

void SetLogBaseFolder(const QString& Folder) {
    std::lock_guard G(State().Lock);
    QString F = Folder;
    // "/var/x" becomes "/var/x/", so callers can append "LOGS/" or "DEBUG" directly.
    if (!F.isEmpty() && !F.endsWith(QLatin1Char('/'))) F += QLatin1Char('/');
    State().BaseFolder = F;
}

QString LogBaseFolder() {
    {
        std::lock_guard G(State().Lock);
        if (!State().BaseFolder.isEmpty()) return State().BaseFolder;
    }
    return ExeFolder();
}

QString DailyLogPath(const QDateTime& Moment) {
    // Gives <base>LOGS/<yyyy>/<MM>/<exe>_<yyyyMMdd>.log, which is one folder per month and one
    // file per day.
    return LogBaseFolder() + QStringLiteral("LOGS/") + Moment.toString(QStringLiteral("yyyy/MM/")) +
           ExeBaseName() + QLatin1Char('_') + Moment.toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral(".log");
}

void WriteLog(const QString& Message, int Level, bool WithTime, bool OnlyInDebug, const QString& FileName,
              int LevelBefore, int LevelAfter) {
    // Returning before the lock also leaves the level untouched, so debug-only enter and exit
    // pairs never shift indentation outside debug mode.
    if (OnlyInDebug && !IsDebugMode()) return;
    try {
        auto& S = State();
        std::lock_guard G(S.Lock);
        const quint32 Tid = ThreadId();
        int& Current = LevelOf(Tid);
        // Starting at level 0, LogEnter writes at 0 and leaves 1. A nested LogEnter writes at 1
        // (three spaces) and leaves 2. Its LogExit first drops to 1, so the exit line lines up
        // with its enter line.
        Current += LevelBefore;
        struct After { // the level moves on whatever happens while writing
            int& L;
            int Delta;
            ~After() {
                L += Delta;
                if (L < 0) L = 0;
            }
        } after{Current, LevelAfter};
        if (Level == -1) Level = Current;

        const QDateTime Moment = Now();
        QString Target = FileName;
        if (Target.isEmpty()) {
            Target = DailyLogPath(Moment);
            QDir().mkpath(QFileInfo(Target).absolutePath());
        }

        QString Line;
        if (WithTime)
            Line = Moment.toString(QStringLiteral("yyyy/MM/dd - hh:mm:ss.zzz")) + QStringLiteral(": ");
        if (Level > 0) Line += QString(3 * Level, QLatin1Char(' '));
        Line += Message;
        if (!IsMainThread()) Line += QStringLiteral(" (ThreadID: %1)").arg(Tid);

        // Names are compared without case, so two spellings of one path share a buffer.
        auto It = std::find_if(S.Buffers.begin(), S.Buffers.end(), [&](const TLog& B) {
            return B.FileName.compare(Target, Qt::CaseInsensitive) == 0;
        });
        if (It == S.Buffers.end()) {
            S.Buffers.push_back(TLog{Target, {}});
            It = std::prev(S.Buffers.end());
        }
        It->Lines.append(Line);
        WriteBuffers();
    } catch (...) {
        // The log never disturbs its caller.
    }
}

void LogEnter(const QString& Text, bool OnlyInDebug, const QString& FileName) {
    WriteLog(QStringLiteral("--> ") + Text, -1, true, OnlyInDebug, FileName, 0, 1);
}

void LogExit(const QString& Text, bool OnlyInDebug, const QString& FileName) {
    WriteLog(QStringLiteral("<-- ") + Text, -1, true, OnlyInDebug, FileName, -1, 0);
}

void InitDebugUtils(const QStringList& Arguments) {
    SetDebugMode(DebuggerAttached() || DebugModeFromArguments(Arguments));
    // With OnlyInDebug set, the marker appears only in debug mode; the clear below then resets the
    // level this LogEnter raised.
    LogEnter(QStringLiteral("Comienza el programa ..."), true);
    std::lock_guard G(State().Lock);
    State().Buffers.clear();
    State().Levels.clear();
}

void FinalizeDebugUtils() {
    {
        std::lock_guard G(State().Lock);
        // Queued lines are dropped before the end marker is written, and again after it together
        // with every thread's level.
        State().Buffers.clear();
    }
    LogExit(QStringLiteral("Termina el programa."), true);
    std::lock_guard G(State().Lock);
    State().Buffers.clear();
    State().Levels.clear();
}

void DumpSqlError(const std::exception& E, const QString& Sql) {
    // Dumps go to <base>DEBUG/SQLERROR_<yyyyMMdd_hhmmss.zzz>.txt, stamped by the log clock. Each
    // holds the SQL, a blank line, then the exception's class and message.
    const QString Folder = LogBaseFolder() + QStringLiteral("DEBUG");
    if (!QDir().mkpath(Folder))
        throw EInOutError(
            QStringLiteral("No se pudo crear la carpeta %1").arg(QDir::toNativeSeparators(Folder)));
    const QString Name = Folder + QStringLiteral("/SQLERROR_") +
                         Now().toString(QStringLiteral("yyyyMMdd_hhmmss.zzz")) + QStringLiteral(".txt");
    const QString Text = Sql + kCRLF + kCRLF + QStringLiteral("ExceptionClass: ") + ErrorClassName(E) +
                         kCRLF + QStringLiteral("ExceptionMessage: ") + ErrorMessage(E) + kCRLF;
    QFile F(Name);
    const QByteArray Data = Text.toUtf8();
    if (!F.open(QIODevice::WriteOnly | QIODevice::Truncate) || F.write(Data) != Data.size() || !F.flush())
        throw EInOutError(
            QStringLiteral("No se pudo escribir el archivo %1").arg(QDir::toNativeSeparators(Name)));
    F.close();
}
