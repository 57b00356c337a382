#pragma once
// What many modules need from the operating system: version note, keys and folders,
// archives, folder walk, main-thread hand-off, network identity.
#include <QString>
#include <QStringList>
#include <functional>

// ---- Version (from the ELF note every binary of ours carries) ----
QString ProductName();     // "FIDARIAS"
QString MajorVersion();    // "1"
QString FileVersionText(); // "1.0.0.37"
// Four-number version of any file's note; empty when the file has none or is not an executable.
QString FileVersionOf(const QString& FileName);

// ---- Keys and folders ----
QString ConfigKey(bool WithMajor);       // "ZUVEMA/FIDARIAS" or "ZUVEMA/FIDARIAS1"
QString VisualConfigKey(bool WithMajor); // ConfigKey + "/CONFVISUAL"
// Per-user temporary base ($TMPDIR or /tmp + "/fidarias-<uid>", mode 0700, with a trailing "/").
// Raises EInOutError when it is owned by another user or is a link.
QString TempBase();
QString TempFolder(); // TempBase + ProductName + MajorVersion + "/"
QString DesktopFolder();
bool CreateDesktopShortcut(const QString& Target);

// ---- Archives (7z) ----
QStringList ListArchive(const QString& Archive, const QString& Destination);
QStringList ExtractArchive(const QString& Archive, const QString& Destination);

// ---- Folder walk ----
using TFileCallback = std::function<void(const QString& Path)>;
void EnumFolder(const QString& Folder, const QString& Extensions, bool Recursive, const TFileCallback& OnFile,
                const TFileCallback& OnFolder = {}, const QString& Mask = QStringLiteral("*.*"),
                const QStringList& Excluded = {});
// True once the application has begun to terminate (walks stop early).
bool ApplicationTerminating();

// ---- Threads ----
bool IsMainThread();
// Runs Proc on the main thread: at once when called there; otherwise hands it over and waits.
void RunInMainThread(const std::function<void()>& Proc);

// ---- Network identity ----
QString LocalIpAddress();
QString LocalMacAddress();

// ---- Paths ----
// Adds the platform separator when missing.
QString IncludeTrailingPathDelimiter(const QString& Path);
