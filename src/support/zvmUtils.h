#pragma once
// What many modules need from the operating system: version note, keys and folders,
// archives, folder walk, main-thread hand-off, network identity, process-wide formats.
#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QDate;
class QDateTime;

// ---- Process-wide formats ----
// The same separators on every machine, whatever the operator's regional settings.
struct TFormatSettings {
    QChar ThousandSeparator;
    QChar DecimalSeparator;
    QChar DateSeparator;
    QChar TimeSeparator;
    QChar ListSeparator;
    QString CurrencyString;
    int CurrencyFormat = 0; // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
    int NegCurrFormat = 0;  // 0 "($1)", 1 "-$1", ... (Windows numbering)
    int CurrencyDecimals = 2;
    // Date/time patterns use the letters of FormatDateTime below ("dd/MM/yyyy", "hh:nn:ss").
    QString ShortDateFormat;
    QString LongDateFormat;
    QString TimeAMString;
    QString TimePMString;
    QString ShortTimeFormat;
    QString LongTimeFormat;
    QStringList ShortMonthNames; // January first
    QStringList LongMonthNames;
    QStringList ShortDayNames; // Sunday first
    QStringList LongDayNames;
    int TwoDigitYearCenturyWindow = 50;
};

// Spanish (Mexico) with "," thousands, "." decimals and "dd/MM/yyyy" dates. Valid from program start.
extern TFormatSettings ZvmFormatSettings;
// Called once before any window exists: makes Spanish (Mexico) the default QLocale and
// (re)loads ZvmFormatSettings.
void SetupFormatSettings();
// A settings record for Spanish (Mexico) with the fixed separators above.
TFormatSettings MakeZvmFormatSettings();

// Number by a picture: "0" digit, "#" optional digit, "," thousands grouping, "." decimal point,
// text around the digits kept ('quoted' or plain). An empty picture gives the shortest exact form.
QString FormatFloat(const QString& Format, double Value, const TFormatSettings& Settings = ZvmFormatSettings);
// Moment by a picture (letters in either case): d dd ddd dddd, m mm mmm mmmm (minutes right after h/hh), yy
// yyyy, h hh, n nn, s ss, z zzz, am/pm, ampm, "/" date and ":" time separator, 'quoted' text.
QString FormatDateTime(const QString& Format, const QDateTime& Moment,
                       const TFormatSettings& Settings = ZvmFormatSettings);
// The short date form ("03/05/2024").
QString FormatDate(const QDate& Date, const TFormatSettings& Settings = ZvmFormatSettings);

// ---- Version (from the ELF note every binary of ours carries) ----
QString ProductName();     // "FIDARIAS"
QString MajorVersion();    // "1"
QString FileVersionText(); // "1.0.0.37"
// Four-number version of any file's note; empty when the file has none or is not an executable.
QString FileVersionOf(const QString& FileName);

// What a note holds; both empty when the file has none.
struct TVersionInfo {
    QString ProductName; // in capitals
    QString FileVersion; // four numbers joined by "."
};
TVersionInfo ReadVersionInfo(const QString& FileName);
// The checks behind the three getters: raise EAssertionFailed when the value is missing.
QString CheckedProductName(const TVersionInfo& Info);
QString CheckedMajorVersion(const TVersionInfo& Info);
QString CheckedFileVersion(const TVersionInfo& Info);

// ---- Keys and folders ----
QString ConfigKey(bool WithMajor);       // "ZUVEMA/FIDARIAS" or "ZUVEMA/FIDARIAS1"
QString VisualConfigKey(bool WithMajor); // ConfigKey + "/CONFVISUAL"
// Per-user temporary base ($TMPDIR or /tmp + "/fidarias-<uid>", mode 0700, with a trailing "/").
// Raises EInOutError when it is owned by another user or is a link.
QString TempBase();
QString TempFolder();    // TempBase + ProductName + MajorVersion + "/"
QString DesktopFolder(); // with a trailing "/"; empty when the user has none
// A ".desktop" launcher named after Target's file name; false when one exists already or saving fails.
bool CreateDesktopShortcut(const QString& Target);

// ---- Archives (7z) ----
// Paths the archive's files get below Destination; empty when the archive cannot be read or holds
// a name that would land outside Destination.
QStringList ListArchive(const QString& Archive, const QString& Destination);
// Extracts keeping folders and never overwriting; on failure shows the error box and returns empty.
QStringList ExtractArchive(const QString& Archive, const QString& Destination);
inline const QString kExtractError = QStringLiteral(" No fue posible extraer los archivos.");

// ---- Folder walk ----
using TFileCallback = std::function<void(const QString& Path)>;
void EnumFolder(const QString& Folder, const QString& Extensions, bool Recursive, const TFileCallback& OnFile,
                const TFileCallback& OnFolder = {}, const QString& Mask = QStringLiteral("*.*"),
                const QStringList& Excluded = {});
// True once the application has begun to terminate (walks stop early).
bool ApplicationTerminating();
// Marks (or clears) termination; also set by the application's aboutToQuit.
void SetApplicationTerminating(bool Terminating);

// ---- Threads ----
bool IsMainThread();
// Runs Proc on the main thread: at once when called there; otherwise hands it over and waits.
// An exception thrown by Proc reaches the caller.
void RunInMainThread(const std::function<void()>& Proc);

// ---- Network identity ----
inline const QString kLocalIpError = QStringLiteral("Error al obtener la IP de la PC");
QString LocalIpAddress();
QString LocalMacAddress();

// One network interface as the kernel lists it.
struct TNetAdapter {
    QString Name;
    bool Loopback = false;
    QByteArray HardwareAddress;
};
QList<TNetAdapter> NetworkAdapters();
// "00-1A-2B-3C-4D-5E" of the first non-loopback adapter with a non-zero six-byte address; empty if none.
QString FirstHardwareAddress(const QList<TNetAdapter>& Adapters);

// ---- Paths ----
// Adds the platform separator when missing.
QString IncludeTrailingPathDelimiter(const QString& Path);
