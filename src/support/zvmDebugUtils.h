#pragma once
// Debug mode, the daily event log and the SQL error dumps.
#include <QString>
#include <QStringList>
#include <exception>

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
QString DailyLogPath(const class QDateTime& Moment);
