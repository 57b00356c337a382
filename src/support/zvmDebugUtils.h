#pragma once
// Debug mode, the daily event log and the SQL error dumps.
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

class QDateTime;

bool IsDebugMode();
void SetDebugMode(bool On);

// Decides debug mode from a debugger and the command line, then writes the start marker.
void InitDebugUtils(const QStringList& Arguments);
// Drops waiting lines and writes the end marker.
void FinalizeDebugUtils();

void WriteLog(const QString& Message, int Level = -1, bool WithTime = true, bool OnlyInDebug = false,
              const QString& FileName = QString(), int LevelBefore = 0, int LevelAfter = 0);
void LogEnter(const QString& Text, bool OnlyInDebug = false, const QString& FileName = QString());
void LogExit(const QString& Text, bool OnlyInDebug = false, const QString& FileName = QString());

// Writes DEBUG/SQLERROR_<moment>.txt under the executable's folder. Raises EInOutError when
// the dump cannot be written.
void DumpSqlError(const std::exception& E, const QString& Sql);

// Folder the log and dumps live under (the executable's folder by default).
QString LogBaseFolder();
// Full path of the daily log file for a moment.
QString DailyLogPath(const QDateTime& Moment);

// The decision of debug mode at start-up, apart from the debugger: true when an argument,
// upper-cased, is exactly DEBUG, \DEBUG, /DEBUG or -DEBUG.
bool DebugModeFromArguments(const QStringList& Arguments);
// True when a debugger (any tracer) is attached to the process.
bool DebuggerAttached();

// Test seams: the clock that stamps lines and names files (nullptr: local time) and the folder
// the LOGS and DEBUG folders go under (empty: the executable's folder).
void SetLogClock(std::function<QDateTime()> Clock);
void SetLogBaseFolder(const QString& Folder);
