/*
 * Gathers process-wide helpers for a Qt application on Linux. Format settings are built from a
 * fixed Spanish (Mexico) locale plus fixed separators, and FormatFloat and FormatDateTime render
 * number and date pictures against them. The product name and version come from a note inside the
 * executable's ELF image; they are read once and feed the configuration keys and the per-user
 * temporary folder. Update packages are 7-Zip archives, checked name by name in a first pass and
 * extracted in a second pass with the destination as working folder. The rest covers a cancellable
 * folder walk, running code on the main thread, and the machine's IPv4 and hardware addresses.
 */
#include "zvmUtils.h"

#include "UserPrompts.h"
#include "ZvmExceptions.h"
#include "ZvmProgress.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <gelf.h>
#include <ifaddrs.h>
#include <libelf.h>
#include <memory>
#include <mutex>
#include <net/if.h>
#include <netdb.h>
#include <netpacket/packet.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

// ======================================================================================
// Process-wide formats
// ======================================================================================

namespace {

// Qt date/time patterns use "m" for minutes and "M" for months; ours use m/n as FormatDateTime does.
QString QtPatternToOurs(const QString& Qt) {
    // Converts runs of one letter: "MM" becomes "mm", "mm" becomes "nn", "H" becomes "h", and any
    // run of "y" becomes "yy" or "yyyy". An "AP"/"ap" pair becomes "ampm", "t" runs are dropped,
    // and quoted Qt text is rewritten in double quotes. For example, "h:mm ap" gives "h:nn ampm",
    // and trimming removes a space left by a dropped time zone.
    QString Out;
    for (qsizetype I = 0; I < Qt.size(); ++I) {
        const QChar C = Qt[I];
        // A quote with no closing quote takes the rest of the pattern as literal text.
        if (C == u'\'') {
            const qsizetype End = Qt.indexOf(u'\'', I + 1);
            const qsizetype Stop = End < 0 ? Qt.size() : End;
            Out += u'"' + Qt.mid(I + 1, Stop - I - 1) + u'"';
            I = Stop;
            continue;
        }
        qsizetype Run = 1;
        while (I + Run < Qt.size() && Qt[I + Run] == C)
            ++Run;
        const QString Same(Run, C);
        if (C == u'M')
            Out += QString(Run, u'm');
        else if (C == u'm')
            Out += QString(Run, u'n');
        else if (C == u'H')
            Out += QString(Run, u'h');
        else if (C == u'y')
            Out += Run <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
        else if ((C == u'A' || C == u'a') && I + 1 < Qt.size() && (Qt[I + 1] == u'P' || Qt[I + 1] == u'p')) {
            Out += QStringLiteral("ampm");
            Run = 2;
        } else if (C != u't') // the time zone is not part of our patterns
            Out += Same;
        I += Run - 1;
    }
    return Out.trimmed();
}

} // namespace

// Separators, currency string, decimals and the short date format are fixed. Only the currency
// placement, the long date and time patterns, the am/pm texts and the month and day names come
// from the locale.
TFormatSettings MakeZvmFormatSettings() {
    const QLocale L(QLocale::Spanish, QLocale::Mexico);
    TFormatSettings F;
    F.ThousandSeparator = u',';
    F.DecimalSeparator = u'.';
    F.DateSeparator = u'/';
    F.TimeSeparator = u':';
    F.ListSeparator = u',';
    F.CurrencyString = QStringLiteral("$");
    // Where the locale puts its symbol, read from its own rendering of 1 and -1.
    const QString Sym = L.currencySymbol();
    // A symbol in front gives 0 and a symbol behind gives 1, plus 2 when a space separates symbol
    // and number; "$1.00" would give 0 and "1.00 $" gives 3. For negatives, a leading parenthesis,
    // a leading minus or anything else maps to 0, 1 or 2 with the symbol in front, and to 4, 5 or
    // 8 with it behind.
    const QString Pos = L.toCurrencyString(1.0);
    const QString Neg = L.toCurrencyString(-1.0);
    const bool Before = Pos.startsWith(Sym);
    const bool Spaced = Before ? Pos.mid(Sym.size(), 1).trimmed().isEmpty() : Pos.contains(u' ');
    F.CurrencyFormat = (Before ? 0 : 1) + (Spaced ? 2 : 0);
    if (Neg.startsWith(u'('))
        F.NegCurrFormat = Before ? 0 : 4;
    else if (Neg.startsWith(u'-'))
        F.NegCurrFormat = Before ? 1 : 5;
    else
        F.NegCurrFormat = Before ? 2 : 8;
    F.CurrencyDecimals = 2;
    F.ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    F.LongDateFormat = QtPatternToOurs(L.dateFormat(QLocale::LongFormat));
    F.ShortTimeFormat = QtPatternToOurs(L.timeFormat(QLocale::ShortFormat));
    F.LongTimeFormat = QtPatternToOurs(L.timeFormat(QLocale::LongFormat));
    F.TimeAMString = L.amText();
    F.TimePMString = L.pmText();
    // Month lists start at index 0 for January, which FormatDateTime relies on with month() - 1.
    for (int M = 1; M <= 12; ++M) {
        F.ShortMonthNames << L.monthName(M, QLocale::ShortFormat);
        F.LongMonthNames << L.monthName(M, QLocale::LongFormat);
    }
    // Qt numbers days from 1 for Monday to 7 for Sunday, so D 0 takes day 7; FormatDateTime reads
    // these lists with dayOfWeek() % 7, which also maps Sunday to 0.
    for (int D = 0; D < 7; ++D) {
        const int QtDay = D == 0 ? 7 : D; // Sunday first
        F.ShortDayNames << L.dayName(QtDay, QLocale::ShortFormat);
        F.LongDayNames << L.dayName(QtDay, QLocale::LongFormat);
    }
    F.TwoDigitYearCenturyWindow = 50;
    return F;
}

// Built during static initialisation; SetupFormatSettings rebuilds it after setting the default Qt
// locale, which MakeZvmFormatSettings itself does not read.
TFormatSettings ZvmFormatSettings = MakeZvmFormatSettings();

void SetupFormatSettings() {
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Mexico));
    ZvmFormatSettings = MakeZvmFormatSettings();
}

// NaN and infinities come back as fixed words whatever the picture is.
QString FormatFloat(const QString& Format, double Value, const TFormatSettings& Settings) {
    if (!std::isfinite(Value)) return std::isnan(Value) ? QStringLiteral("NAN") : Value > 0 ? "INF" : "-INF";
    // With no picture, up to 15 significant digits are used: 0.1 gives "0.1" and 1e20 gives
    // "1e+20", with the dot replaced by the settings' decimal separator.
    if (Format.isEmpty()) {
        QString S = QString::number(Value, 'g', 15);
        S.replace(u'.', Settings.DecimalSeparator);
        return S;
    }
    // Split the picture into text before, the digit part and text after; quotes make text literal.
    QString Prefix, Suffix, Digits;
    bool InQuote = false, DigitsStarted = false, DigitsEnded = false;
    QChar Quote;
    // Only the first run of "0", "#", "," and "." forms the digit part; once any other character
    // or quoted text follows it, later digit characters land in the suffix as plain text.
    for (const QChar C : Format) {
        if (InQuote) {
            if (C == Quote) {
                InQuote = false;
                continue;
            }
            (DigitsStarted ? Suffix : Prefix) += C;
            if (DigitsStarted) DigitsEnded = true;
            continue;
        }
        if (C == u'"' || C == u'\'') {
            InQuote = true;
            Quote = C;
            continue;
        }
        const bool IsDigitChar = C == u'0' || C == u'#' || C == u',' || C == u'.';
        if (IsDigitChar && !DigitsEnded) {
            DigitsStarted = true;
            Digits += C;
        } else if (!DigitsStarted) {
            Prefix += C;
        } else {
            DigitsEnded = true;
            Suffix += C;
        }
    }
    // Zeros before the dot set the minimum integer digits, zeros after it the minimum decimals,
    // and "#"s after it further optional decimals; a "," before the dot turns on grouping by
    // three.
    const qsizetype Dot = Digits.indexOf(u'.');
    const QString IntPic = Dot < 0 ? Digits : Digits.left(Dot);
    const QString FracPic = Dot < 0 ? QString() : Digits.mid(Dot + 1);
    const bool Grouping = IntPic.contains(u',');
    const int IntZeros = int(IntPic.count(u'0'));
    const int FracZeros = int(FracPic.count(u'0'));
    const int FracMax = FracZeros + int(FracPic.count(u'#'));

    // The value is rounded once to the most decimals allowed, and optional zeros are trimmed
    // afterwards. With "#,##0.00" and -1234.5, Text is "1234.50", nothing is trimmed since two
    // decimals are required, grouping gives "1,234", and the result is "-1,234.50". With "0.##",
    // 2.5 gives "2.50", which trims to "2.5".
    QString Text = QString::number(std::fabs(Value), 'f', FracMax);
    QString IntPart = Text, FracPart;
    if (const qsizetype P = Text.indexOf(u'.'); P >= 0) {
        IntPart = Text.left(P);
        FracPart = Text.mid(P + 1);
    }
    while (FracPart.size() > FracZeros && FracPart.endsWith(u'0'))
        FracPart.chop(1);
    // Judged after rounding, so -0.001 with "0.00" prints "0.00" with no minus sign.
    const bool IsZero = IntPart.count(u'0') == IntPart.size() && FracPart.count(u'0') == FracPart.size();
    // With no required integer digit, a zero integer part is dropped: 0.5 with "#.##" gives ".5",
    // and 0.001 gives "0" through the empty-result fallback below.
    if (IntPart == QStringLiteral("0") && IntZeros == 0) IntPart.clear();
    while (IntPart.size() < IntZeros)
        IntPart.prepend(u'0');
    // Separators go in from the right every three digits, stopping before the first digit:
    // "1234567" becomes "1,234,567".
    if (Grouping)
        for (qsizetype I = IntPart.size() - 3; I > 0; I -= 3)
            IntPart.insert(I, Settings.ThousandSeparator);
    QString Out = IntPart;
    if (!FracPart.isEmpty()) Out += Settings.DecimalSeparator + FracPart;
    if (Out.isEmpty()) Out = QStringLiteral("0");
    // The minus sign precedes the prefix, so "$#,##0" with -5 gives "-$5".
    const bool Negative = Value < 0 && !IsZero;
    return (Negative ? QStringLiteral("-") : QString()) + Prefix + Out + Suffix;
}

// Letters are read in runs regardless of case. "d" to "dddd" give the day number, the padded day,
// and the short and long day names; five or more give the short date format. "m" means minutes
// right after an hour and the month otherwise, while "n" always means minutes. "y" and "yy" give
// two digits and longer runs four; "h" follows a 12-hour clock when the picture holds "am/pm" or
// "ampm". Other characters are copied as they are.
QString FormatDateTime(const QString& Format, const QDateTime& Moment, const TFormatSettings& Settings) {
    const QDate D = Moment.date();
    const QTime T = Moment.time();
    QString Out;
    bool AfterHour = false; // "m" right after an hour means minutes
    bool UsesAmPm = false;
    {
        const QString Low = Format.toLower();
        // Checked over the whole picture first, so the hour is on a 12-hour clock even when am/pm
        // comes after it: 15:04 with "h:nn ampm" gives "3:04" followed by the settings' pm text.
        UsesAmPm = Low.contains(QStringLiteral("am/pm")) || Low.contains(QStringLiteral("ampm"));
    }
    auto Two = [](int N) { return QStringLiteral("%1").arg(N, 2, 10, QLatin1Char('0')); };
    for (qsizetype I = 0; I < Format.size();) {
        const QChar C = Format[I];
        const QChar L = C.toLower();
        qsizetype Run = 1;
        while (I + Run < Format.size() && Format[I + Run].toLower() == L)
            ++Run;
        // Quoted text is copied without its quotes; an unclosed quote takes the rest of the
        // picture.
        if (C == u'"' || C == u'\'') {
            const qsizetype End = Format.indexOf(C, I + 1);
            const qsizetype Stop = End < 0 ? Format.size() : End;
            Out += Format.mid(I + 1, Stop - I - 1);
            I = Stop + 1;
            continue;
        }
        // "am/pm" always prints the fixed "am" or "pm", whereas "ampm" uses the settings' texts.
        if (Format.mid(I, 5).compare(QStringLiteral("am/pm"), Qt::CaseInsensitive) == 0) {
            Out += T.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm");
            I += 5;
            continue;
        }
        if (Format.mid(I, 4).compare(QStringLiteral("ampm"), Qt::CaseInsensitive) == 0) {
            Out += T.hour() < 12 ? Settings.TimeAMString : Settings.TimePMString;
            I += 4;
            continue;
        }
        // Day names are looked up with dayOfWeek() % 7, turning Qt's 7 for Sunday into index 0 of
        // the Sunday-first lists.
        if (L == u'd') {
            if (Run == 1)
                Out += QString::number(D.day());
            else if (Run == 2)
                Out += Two(D.day());
            else if (Run == 3)
                Out += Settings.ShortDayNames.value(D.dayOfWeek() % 7);
            else if (Run == 4)
                Out += Settings.LongDayNames.value(D.dayOfWeek() % 7);
            else
                Out += FormatDateTime(Settings.ShortDateFormat, Moment, Settings);
            AfterHour = false;
        } else if (L == u'm') {
            // A ":" does not reset AfterHour, so "hh:mm" gives minutes, while in "dd/mm/yyyy" the
            // "d" clears it and "mm" gives the month.
            if (AfterHour && Run <= 2) {
                Out += Run == 1 ? QString::number(T.minute()) : Two(T.minute());
            } else if (Run == 1)
                Out += QString::number(D.month());
            else if (Run == 2)
                Out += Two(D.month());
            else if (Run == 3)
                Out += Settings.ShortMonthNames.value(D.month() - 1);
            else
                Out += Settings.LongMonthNames.value(D.month() - 1);
            AfterHour = false;
        } else if (L == u'y') {
            // Two-digit years keep the last two digits; longer runs pad the full year to at least
            // four.
            Out += Run <= 2 ? Two(D.year() % 100) : QString::number(D.year()).rightJustified(4, u'0');
            AfterHour = false;
        } else if (L == u'h') {
            int H = T.hour();
            if (UsesAmPm) H = H % 12 == 0 ? 12 : H % 12;
            Out += Run == 1 ? QString::number(H) : Two(H);
            AfterHour = true;
        } else if (L == u'n') {
            Out += Run == 1 ? QString::number(T.minute()) : Two(T.minute());
            AfterHour = false;
        } else if (L == u's') {
            Out += Run == 1 ? QString::number(T.second()) : Two(T.second());
            AfterHour = false;
        } else if (L == u'z') {
            // "z" and "zz" give the plain millisecond count and "zzz" pads it to three digits. A
            // longer run is cut to three, so the extra letters are read again as a new run: "zzzz"
            // at 7 ms gives "0077".
            Out += Run >= 3 ? QStringLiteral("%1").arg(T.msec(), 3, 10, QLatin1Char('0'))
                            : QString::number(T.msec());
            if (Run > 3) Run = 3;
            AfterHour = false;
        } else if (C == u'/') {
            Out += QString(Run, Settings.DateSeparator);
        } else if (C == u':') {
            Out += QString(Run, Settings.TimeSeparator);
        } else {
            Out += Format.mid(I, Run);
        }
        I += Run;
    }
    return Out;
}

// The date is placed at midnight UTC only to reuse FormatDateTime; in "dd/MM/yyyy" the "MM"
// follows no hour and therefore prints the month.
QString FormatDate(const QDate& Date, const TFormatSettings& Settings) {
    return FormatDateTime(Settings.ShortDateFormat, QDateTime(Date, QTime(0, 0), Qt::UTC), Settings);
}

// ======================================================================================
// Version note
// ======================================================================================

namespace {

constexpr uint32_t kNoteType = 0x46564552u; // 'FVER'
constexpr char kNoteName[] = "FIDARIAS";    // with its NUL: namesz 9

struct ElfCloser {
    void operator()(Elf* E) const { elf_end(E); }
};
// Closes the descriptor when the scope ends; a negative value means there is nothing to close.
struct FdCloser {
    int Fd;
    ~FdCloser() {
        if (Fd >= 0) ::close(Fd);
    }
};

// Looks for our note in one block of note data.
bool FindNote(Elf_Data* Data, bool BigEndian, TVersionInfo& Info) {
    if (!Data || !Data->d_buf) return false;
    const auto* Bytes = static_cast<const unsigned char*>(Data->d_buf);
    GElf_Nhdr Hdr;
    size_t NameOff = 0, DescOff = 0;
    for (size_t Off = 0; (Off = gelf_getnote(Data, Off, &Hdr, &NameOff, &DescOff)) > 0;) {
        if (Hdr.n_type != kNoteType || Hdr.n_namesz != sizeof(kNoteName) || Hdr.n_descsz < 8) continue;
        if (std::memcmp(Bytes + NameOff, kNoteName, sizeof(kNoteName)) != 0) continue;
        QStringList Parts;
        for (int I = 0; I < 4; ++I) {
            const unsigned char* P = Bytes + DescOff + 2 * I;
            const unsigned V = BigEndian ? (P[0] << 8 | P[1]) : (P[1] << 8 | P[0]);
            Parts << QString::number(V);
        }
        // The product name is the note name in upper case, so it is set whenever a note matched.
        Info.ProductName = QString::fromLatin1(kNoteName).toUpper();
        Info.FileVersion = Parts.join(u'.');
        return true;
    }
    return false;
}

// Read once on first use from the running executable; a failed read stays empty for the life of
// the process, and the Checked functions then throw on every call.
const TVersionInfo& OwnVersionInfo() {
    static const TVersionInfo Info = ReadVersionInfo(QStringLiteral("/proc/self/exe"));
    return Info;
}

} // namespace

// Returns an empty TVersionInfo when the file cannot be opened, is not an ELF image, or holds no
// matching note; note sections are searched before PT_NOTE program headers.
TVersionInfo ReadVersionInfo(const QString& FileName) {
    TVersionInfo Info;
    static std::once_flag Once;
    // libelf needs elf_version before any other call; call_once does it a single time across
    // threads.
    std::call_once(Once, [] { elf_version(EV_CURRENT); });
    FdCloser F{::open(QFile::encodeName(FileName).constData(), O_RDONLY | O_CLOEXEC)};
    if (F.Fd < 0) return Info;
    // Declared after F, so elf_end runs before the descriptor is closed.
    std::unique_ptr<Elf, ElfCloser> E(elf_begin(F.Fd, ELF_C_READ_MMAP, nullptr));
    if (!E || elf_kind(E.get()) != ELF_K_ELF) return Info;
    const char* Ident = elf_getident(E.get(), nullptr);
    // Byte order comes from the ELF identification bytes; anything other than big-endian is read
    // as little-endian.
    const bool BigEndian = Ident && Ident[EI_DATA] == ELFDATA2MSB;
    for (Elf_Scn* Scn = elf_nextscn(E.get(), nullptr); Scn; Scn = elf_nextscn(E.get(), Scn)) {
        GElf_Shdr Sh;
        if (!gelf_getshdr(Scn, &Sh) || Sh.sh_type != SHT_NOTE) continue;
        if (FindNote(elf_getdata(Scn, nullptr), BigEndian, Info)) return Info;
    }
    // Section headers can be stripped away; the loadable note segments remain.
    size_t Count = 0;
    if (elf_getphdrnum(E.get(), &Count) != 0) return Info;
    for (size_t I = 0; I < Count; ++I) {
        GElf_Phdr Ph;
        if (!gelf_getphdr(E.get(), int(I), &Ph) || Ph.p_type != PT_NOTE) continue;
        // Reads the segment straight from the file by its offset and size, since no section
        // describes it.
        if (FindNote(elf_getdata_rawchunk(E.get(), Ph.p_offset, Ph.p_filesz, ELF_T_NHDR), BigEndian, Info))
            return Info;
    }
    return Info;
}

// Each Checked function raises EAssertionFailed when its part is missing, so ConfigKey and
// TempFolder fail on a binary without the note.
QString CheckedProductName(const TVersionInfo& Info) {
    if (Info.ProductName.isEmpty())
        throw EAssertionFailed(
            QStringLiteral("No se ha definido el ProductName en las opciones del proyecto"));
    return Info.ProductName;
}

QString CheckedMajorVersion(const TVersionInfo& Info) {
    const QString Major = Info.FileVersion.section(u'.', 0, 0);
    if (Major.isEmpty())
        throw EAssertionFailed(
            QStringLiteral("No se ha definido la Versión Mayor en las opciones del proyecto"));
    return Major;
}

QString CheckedFileVersion(const TVersionInfo& Info) {
    if (Info.FileVersion.isEmpty())
        throw EAssertionFailed(QStringLiteral("No se ha definido la Versión en las opciones del proyecto"));
    return Info.FileVersion;
}

QString ProductName() {
    return CheckedProductName(OwnVersionInfo());
}
QString MajorVersion() {
    return CheckedMajorVersion(OwnVersionInfo());
}
QString FileVersionText() {
    return CheckedFileVersion(OwnVersionInfo());
}
// Unlike FileVersionText, this does not throw: a file without the note gives an empty string.
QString FileVersionOf(const QString& FileName) {
    return ReadVersionInfo(FileName).FileVersion;
}

// ======================================================================================
// Keys and folders
// ======================================================================================

QString IncludeTrailingPathDelimiter(const QString& Path) {
    // Only "/" counts as a separator: "a/b" becomes "a/b/", "a/b/" is unchanged, and "" becomes
    // "/".
    return Path.endsWith(u'/') ? Path : Path + u'/';
}

// A fixed prefix is followed by the product name and, when asked, the major version with no
// separator: product "APP" with major 3 gives "<prefix>/APP3".
QString ConfigKey(bool WithMajor) {
    return QStringLiteral("ZUVEMA/") + ProductName() + (WithMajor ? MajorVersion() : QString());
}

QString VisualConfigKey(bool WithMajor) {
    return ConfigKey(WithMajor) + QStringLiteral("/CONFVISUAL");
}

// Builds one folder per effective user under TMPDIR, or under /tmp when TMPDIR is unset or
// relative. The folder is created with mode 0700 and accepted only when it is a real directory
// owned by that user, with its permission bits reset to 0700. The path is returned with a trailing
// "/", and any refusal raises EInOutError.
QString TempBase() {
    QString System = qEnvironmentVariable("TMPDIR");
    if (System.isEmpty() || !System.startsWith(u'/')) System = QStringLiteral("/tmp");
    const QString Base =
        IncludeTrailingPathDelimiter(System) + QStringLiteral("fidarias-%1").arg(::geteuid());
    const QByteArray Native = QFile::encodeName(Base);
    // EEXIST is accepted, because whatever already sits at that name is checked below.
    if (::mkdir(Native.constData(), 0700) != 0 && errno != EEXIST)
        throw EInOutError(QStringLiteral("No se pudo crear la carpeta temporal %1: %2")
                              .arg(Base, QString::fromLocal8Bit(std::strerror(errno))));
    // Opened without following links, so what is checked is what will be used.
    FdCloser F{::open(Native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    struct stat St {};
    // The lstat only chooses the message: a link gets its own advice, and any other failure gets
    // the general one.
    if (F.Fd < 0) {
        if (::lstat(Native.constData(), &St) == 0 && S_ISLNK(St.st_mode))
            throw EInOutError(
                QStringLiteral("La carpeta temporal %1 es un enlace; bórrela y vuelva a intentar").arg(Base));
        throw EInOutError(QStringLiteral("La carpeta temporal %1 no es una carpeta utilizable").arg(Base));
    }
    if (::fstat(F.Fd, &St) != 0)
        throw EInOutError(QStringLiteral("No se pudo revisar la carpeta temporal %1").arg(Base));
    // A folder at this name that belongs to another user is refused rather than reused.
    if (St.st_uid != ::geteuid())
        throw EInOutError(
            QStringLiteral("La carpeta temporal %1 pertenece a otro usuario; bórrela y vuelva a intentar")
                .arg(Base));
    if ((St.st_mode & 0777) != 0700) ::fchmod(F.Fd, 0700);
    return Base + u'/';
}

// The product name and major version name a subfolder beneath the per-user folder, e.g. "APP3/".
QString TempFolder() {
    const QString Folder = TempBase() + ProductName() + MajorVersion() + u'/';
    QDir().mkpath(Folder); // a failure shows on first use
    return Folder;
}

QString DesktopFolder() {
    const QString Folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return Folder.isEmpty() ? QString() : IncludeTrailingPathDelimiter(Folder); // no home: no desktop
}

namespace {

// A value of a desktop entry's Exec key: one quoted argument (desktop entry rules).
QString QuoteExecArgument(const QString& Arg) {
    QString Q;
    for (const QChar C : Arg) {
        if (C == u'"' || C == u'`' || C == u'$' || C == u'\\') Q += u'\\';
        Q += C;
    }
    Q = u'"' + Q + u'"';
    // The Exec key is also a string value: backslashes doubled, and "%" is a field code there.
    Q.replace(u'\\', QStringLiteral("\\\\"));
    Q.replace(u'%', QStringLiteral("%%"));
    return Q;
}

// Doubles backslashes so Name and Path keep them literally; line breaks are already refused by
// CreateDesktopShortcut.
QString EscapeDesktopString(const QString& Value) {
    QString V = Value;
    V.replace(u'\\', QStringLiteral("\\\\"));
    return V;
}

} // namespace

bool CreateDesktopShortcut(const QString& Target) {
    const QFileInfo Info(Target);
    const QString Name = Info.fileName();
    // A line break would let a file name add keys of its own to the launcher.
    if (Name.isEmpty() || Target.contains(u'\n') || Target.contains(u'\r')) return false;
    const QString Desktop = DesktopFolder();
    if (Desktop.isEmpty() || !QDir().mkpath(Desktop)) return false;
    QFile Link(Desktop + Name + QStringLiteral(".desktop"));
    if (Link.exists()) return false;
    // NewOnly: an existing launcher is never replaced, not even one that appears meanwhile.
    if (!Link.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
    // A name with no base part, such as ".tool", falls back to the full file name for the Name
    // key.
    const QString Text =
        QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nPath=%3\nTerminal=false\n")
            .arg(EscapeDesktopString(Info.completeBaseName().isEmpty() ? Name : Info.completeBaseName()),
                 QuoteExecArgument(Info.absoluteFilePath()), EscapeDesktopString(Info.absolutePath()));
    const QByteArray Bytes = Text.toUtf8();
    const bool Ok = Link.write(Bytes) == Bytes.size() && Link.flush();
    Link.setPermissions(Link.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    Link.close();
    if (!Ok) Link.remove();
    return Ok;
}

// ======================================================================================
// Archives
// ======================================================================================

namespace {

// Each reader and writer is freed on every return path.
struct ArchiveReadCloser {
    void operator()(archive* A) const { archive_read_free(A); }
};
struct ArchiveWriteCloser {
    void operator()(archive* A) const { archive_write_free(A); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReadCloser>;
using ArchiveWriter = std::unique_ptr<archive, ArchiveWriteCloser>;

// Only the 7-Zip format is enabled, read in 64 KiB blocks; an empty pointer means the reader could
// not be created or the file could not be opened.
ArchiveReader Open7z(const QString& Archive) {
    ArchiveReader R(archive_read_new());
    if (!R) return {};
    archive_read_support_format_7zip(R.get());
    if (archive_read_open_filename(R.get(), QFile::encodeName(Archive).constData(), 64 * 1024) != ARCHIVE_OK)
        return {};
    return R;
}

// One checked entry from the first pass, in archive order; ExtractEntries compares the second pass
// against this list position by position.
struct TArchiveEntry {
    QString Relative; // cleaned, "/"-separated, inside the destination
    bool Folder = false;
};

// Prefers the UTF-8 name and falls back to the raw name decoded with the local file-name encoding.
QString EntryName(archive_entry* E) {
    if (const char* U = archive_entry_pathname_utf8(E)) return QString::fromUtf8(U);
    if (const char* P = archive_entry_pathname(E)) return QFile::decodeName(P);
    return {};
}

// The stored name as a path below the destination; empty when it could land anywhere else.
// "\" counts as a separator too: packages made on Windows use it.
QString SafeRelative(QString Name) {
    // "dir\\sub\\a.txt" becomes "dir/sub/a.txt" and "./a//b" becomes "a/b", while "/etc/x", "C:x",
    // "a/../b" and "." are refused with an empty result.
    Name.replace(u'\\', u'/');
    if (Name.isEmpty() || Name.startsWith(u'/') || Name.contains(QChar(0))) return {};
    if (Name.size() >= 2 && Name[1] == u':' && Name[0].isLetter()) return {}; // drive letter
    const QStringList Parts = Name.split(u'/', Qt::SkipEmptyParts);
    for (const QString& P : Parts)
        if (P == QStringLiteral("..")) return {};
    const QString Clean = QDir::cleanPath(Parts.join(u'/'));
    if (Clean.isEmpty() || Clean == QStringLiteral(".")) return {};
    return Clean;
}

// First pass over the whole archive: every name is checked before anything is written.
bool ReadEntries(const QString& Archive, QList<TArchiveEntry>& Entries) {
    // The whole archive fails on any entry that is neither a folder nor a plain file, on any hard
    // link, and on any unsafe name. It also fails on a read error, since only ARCHIVE_EOF ends the
    // loop successfully; an empty archive succeeds with no entries.
    Entries.clear();
    ArchiveReader R = Open7z(Archive);
    if (!R) return false;
    archive_entry* E = nullptr;
    int Rc;
    while ((Rc = archive_read_next_header(R.get(), &E)) == ARCHIVE_OK) {
        const QString Stored = EntryName(E);
        const auto Type = archive_entry_filetype(E);
        // A name ending in a separator counts as a folder, whatever type the archive records.
        const bool Folder = Type == AE_IFDIR || Stored.endsWith(u'/') || Stored.endsWith(u'\\');
        // Links could point anywhere; update packages never need them.
        if (!Folder && (Type != AE_IFREG || archive_entry_hardlink(E))) return false;
        const QString Rel = SafeRelative(Stored);
        if (Rel.isEmpty()) return false;
        Entries.append({Rel, Folder});
        // Only headers matter in this pass, so the entry's data is skipped.
        archive_read_data_skip(R.get());
    }
    return Rc == ARCHIVE_EOF;
}

// Lists files only, as destination plus relative name: "/srv/upd" with "bin/a.so" gives
// "/srv/upd/bin/a.so".
QStringList FilePaths(const QList<TArchiveEntry>& Entries, const QString& Destination) {
    QStringList Out;
    const QString Dest = IncludeTrailingPathDelimiter(Destination);
    for (const TArchiveEntry& E : Entries)
        if (!E.Folder) Out << Dest + E.Relative;
    return Out;
}

// Copies block by block at the offsets libarchive reports; any result other than end of data fails
// the entry.
bool CopyData(archive* In, archive* Out) {
    const void* Buf = nullptr;
    size_t Size = 0;
    la_int64_t Offset = 0;
    for (;;) {
        const int Rc = archive_read_data_block(In, &Buf, &Size, &Offset);
        if (Rc == ARCHIVE_EOF) return true;
        if (Rc != ARCHIVE_OK) return false;
        if (archive_write_data_block(Out, Buf, Size, Offset) != ARCHIVE_OK) return false;
    }
}

// Second pass; runs with the destination as working folder so libarchive's secure flags
// (which refuse absolute names) apply to the names as stored.
bool ExtractEntries(const QString& Archive, const QList<TArchiveEntry>& Entries) {
    // Relative names resolve against the working folder, which ExtractInFolder has set to the
    // destination. The flags also refuse "..", paths through symlinks and absolute names, keep
    // existing entries from being overwritten, and restore the stored times.
    ArchiveReader R = Open7z(Archive);
    ArchiveWriter W(archive_write_disk_new());
    if (!R || !W) return false;
    archive_write_disk_set_options(W.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS |
                                                ARCHIVE_EXTRACT_NO_OVERWRITE | ARCHIVE_EXTRACT_TIME);
    archive_entry* E = nullptr;
    int Rc;
    qsizetype Index = 0;
    while ((Rc = archive_read_next_header(R.get(), &E)) == ARCHIVE_OK) {
        // The archive must read the same as in the first pass.
        if (Index >= Entries.size() || SafeRelative(EntryName(E)) != Entries[Index].Relative) return false;
        const TArchiveEntry& Entry = Entries[Index++];
        const QByteArray Native = QFile::encodeName(Entry.Relative);
        struct stat St {};
        // Existing files are skipped, yet they still appear in the list ExtractArchive returns;
        // lstat does not follow links, so an existing link also counts as present.
        if (!Entry.Folder && ::lstat(Native.constData(), &St) == 0) {
            archive_read_data_skip(R.get()); // an existing file is left as it is
            continue;
        }
        // The header gets the cleaned name, so what is written is exactly the name the first pass
        // approved.
        archive_entry_copy_pathname(E, Native.constData());
        // A name that only ends in a separator is turned into a folder entry here.
        if (Entry.Folder) archive_entry_set_filetype(E, AE_IFDIR);
        if (archive_write_header(W.get(), E) != ARCHIVE_OK) return false;
        // Folders and empty files have no data to copy.
        if (!Entry.Folder && archive_entry_size(E) > 0 && !CopyData(R.get(), W.get())) return false;
        if (archive_write_finish_entry(W.get()) != ARCHIVE_OK) return false;
    }
    // An archive with fewer entries than the first pass fails through the Index check, and the
    // writer must also close cleanly.
    return Rc == ARCHIVE_EOF && Index == Entries.size() && archive_write_close(W.get()) == ARCHIVE_OK;
}

// Serialises the fallback that changes the process-wide working folder.
std::mutex gSharedCwdMutex;

// Runs ExtractEntries in a thread of its own whose working folder is private (unshare), so no
// other thread sees the change. Where the kernel refuses that, the shared working folder is
// changed and restored under a lock.
bool ExtractInFolder(const QString& Archive, const QString& Destination,
                     const QList<TArchiveEntry>& Entries) {
    // Ok and the arguments are captured by reference; join() before returning keeps them alive for
    // the worker.
    bool Ok = false;
    std::thread Worker([&] {
        const QByteArray Dest = QFile::encodeName(Destination);
        std::unique_lock<std::mutex> Shared;
        FdCloser Home{-1};
        // unshare(CLONE_FS) gives this thread its own working folder, root and umask, so the chdir
        // below affects only this thread. When the kernel refuses, the lock is held for the rest
        // of the worker, and the current folder is saved as a descriptor to return to.
        if (::unshare(CLONE_FS) != 0) {
            Shared = std::unique_lock<std::mutex>(gSharedCwdMutex);
            Home.Fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (Home.Fd < 0) return;
        }
        if (::chdir(Dest.constData()) == 0) Ok = ExtractEntries(Archive, Entries);
        // Failing to return to the saved folder fails the whole extraction too.
        if (Home.Fd >= 0 && ::fchdir(Home.Fd) != 0) Ok = false;
    });
    Worker.join();
    return Ok;
}

} // namespace

// Runs only the first pass: names are checked and listed, and nothing is written; an invalid
// archive gives an empty list without any message.
QStringList ListArchive(const QString& Archive, const QString& Destination) {
    TBusyGuard Busy;
    QList<TArchiveEntry> Entries;
    if (!ReadEntries(Archive, Entries)) return {};
    return FilePaths(Entries, Destination);
}

// The destination is created when needed. On any failure the user sees kExtractError and gets an
// empty list, and entries already written before the failure are left in place.
QStringList ExtractArchive(const QString& Archive, const QString& Destination) {
    TBusyGuard Busy;
    QList<TArchiveEntry> Entries;
    bool Ok = !Destination.isEmpty() && ReadEntries(Archive, Entries);
    if (Ok) Ok = QDir().mkpath(Destination) && ExtractInFolder(Archive, Destination, Entries);
    if (!Ok) {
        Prompts().MessageDlg(kExtractError, TMsgDlgType::mtError, mbOK);
        return {};
    }
    return FilePaths(Entries, Destination);
}

// ======================================================================================
// Folder walk
// ======================================================================================

namespace {

// Set when the application announces it is about to quit, or by SetApplicationTerminating; every
// step of a walk checks it.
std::atomic<bool> gTerminating{false};

// Shared state of one EnumFolder call; the callbacks are held by reference and live as long as
// EnumFolder's own parameters.
struct TWalk {
    QStringList Extensions;
    bool Recursive;
    const TFileCallback& OnFile;
    const TFileCallback& OnFolder;
    QString Mask;
    // Compared with paths built from Folder plus entry names, so an exclusion must be spelled the
    // same way, differing only in case.
    QSet<QString> Excluded;  // lower case, no trailing separator
    QSet<QString> Ancestors; // canonical paths being walked: a link back up is not followed again
};

// Keeps a lone "/" intact: "/data//" becomes "/data", and "/" stays "/".
QString WithoutTrailingSeparator(QString Path) {
    while (Path.size() > 1 && Path.endsWith(u'/'))
        Path.chop(1);
    return Path;
}

void Walk(TWalk& W, const QString& Folder);

// OnFolder hears of every subfolder found, even one that is excluded or not descended into. A
// canonical path is held in Ancestors only during its own descent, so only a link back to a folder
// on the current path is skipped; one folder reached through two separate links is walked twice.
void HandleSubfolder(TWalk& W, const QString& Path) {
    if (W.OnFolder) W.OnFolder(Path);
    if (!W.Recursive || W.Excluded.contains(Path.toLower())) return;
    const QString Canonical = QFileInfo(Path).canonicalFilePath();
    if (Canonical.isEmpty() || W.Ancestors.contains(Canonical)) return;
    W.Ancestors.insert(Canonical);
    Walk(W, Path);
    W.Ancestors.remove(Canonical);
}

// "*.*" and "*" return every kind of entry, hidden and system ones included, unsorted; any other
// mask is a name filter applied to files and folders alike.
QFileInfoList Search(const QString& Folder, const QString& Mask) {
    QDir Dir(Folder);
    const auto Kinds = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    // "*.*" means every entry, also names without a dot; no name filter spares a pattern match per entry.
    if (Mask == QStringLiteral("*.*") || Mask == QStringLiteral("*"))
        return Dir.entryInfoList(Kinds, QDir::Unsorted);
    return Dir.entryInfoList({Mask}, Kinds, QDir::Unsorted);
}

// Stops as soon as ApplicationTerminating reports true, checked before the listing and before each
// entry.
void Walk(TWalk& W, const QString& Folder) {
    if (ApplicationTerminating()) return;
    const QString Base = IncludeTrailingPathDelimiter(Folder);
    const QFileInfoList Found = Search(Base, W.Mask);
    if (!Found.isEmpty()) {
        for (const QFileInfo& Entry : Found) {
            if (ApplicationTerminating()) return;
            const QString Path = Base + Entry.fileName();
            if (Entry.isDir()) {
                HandleSubfolder(W, Path);
            } else if (W.OnFile) {
                const QString Name = Entry.fileName();
                const qsizetype Dot = Name.lastIndexOf(u'.');
                // The extension keeps its dot and is lower-cased, so Extensions must hold entries
                // like ".txt"; a name without a dot matches only when no extensions were given.
                const QString Ext = Dot < 0 ? QString() : Name.mid(Dot).toLower();
                if (W.Extensions.isEmpty() || (!Ext.isEmpty() && W.Extensions.contains(Ext))) W.OnFile(Path);
            }
        }
    } else if (W.Mask != QStringLiteral("*.*") && W.Recursive) {
        // When the mask matched nothing here, the folder is listed again unfiltered so a recursive
        // walk can still descend into its subfolders.
        for (const QFileInfo& Entry : Search(Base, QStringLiteral("*.*"))) {
            if (ApplicationTerminating()) return;
            if (Entry.isDir()) HandleSubfolder(W, Base + Entry.fileName());
        }
    }
}

} // namespace

// The aboutToQuit connection is made once, on the first call that finds an application object;
// calls made before one exists rely on the flag and closingDown alone.
bool ApplicationTerminating() {
    static std::once_flag Watch;
    if (auto* App = QCoreApplication::instance())
        std::call_once(Watch, [App] {
            QObject::connect(App, &QCoreApplication::aboutToQuit, [] { gTerminating = true; });
        });
    return gTerminating.load() || QCoreApplication::closingDown();
}

// Lets callers stop walks themselves or clear the flag again; aboutToQuit sets it once more.
void SetApplicationTerminating(bool Terminating) {
    gTerminating = Terminating;
}

// Extensions is a ";"-separated list: ".TXT; .csv" gives ".txt" and ".csv". An empty Mask means
// "*.*", and nothing happens when Folder is not a folder. The root's canonical path is put into
// Ancestors first so a link back to the root is not followed.
void EnumFolder(const QString& Folder, const QString& Extensions, bool Recursive, const TFileCallback& OnFile,
                const TFileCallback& OnFolder, const QString& Mask, const QStringList& Excluded) {
    TWalk W{{}, Recursive, OnFile, OnFolder, Mask.isEmpty() ? QStringLiteral("*.*") : Mask, {}, {}};
    for (const QString& E : Extensions.split(u';', Qt::SkipEmptyParts))
        W.Extensions << E.trimmed().toLower();
    for (const QString& E : Excluded)
        W.Excluded.insert(WithoutTrailingSeparator(E).toLower());
    if (!QFileInfo(Folder).isDir()) return;
    W.Ancestors.insert(QFileInfo(Folder).canonicalFilePath());
    Walk(W, Folder);
}

// ======================================================================================
// Threads
// ======================================================================================

bool IsMainThread() {
    if (auto* App = QCoreApplication::instance()) return QThread::currentThread() == App->thread();
    // Without an application object, the main thread is the one whose kernel thread id equals the
    // process id.
    return ::syscall(SYS_gettid) == ::getpid();
}

// On the main thread Proc runs directly, which also avoids the deadlock that
// BlockingQueuedConnection causes when caller and receiver share a thread. Otherwise the caller
// blocks until the main thread's event loop runs Proc, which keeps the by-reference captures
// valid. An exception thrown by Proc is carried back and rethrown in the calling thread.
void RunInMainThread(const std::function<void()>& Proc) {
    if (IsMainThread()) {
        Proc();
        return;
    }
    auto* App = QCoreApplication::instance();
    // Without an application object there is no event loop to run Proc, so this raises
    // EAssertionFailed.
    if (!App) throw EAssertionFailed(QStringLiteral("RunInMainThread sin una aplicación que lo atienda"));
    std::exception_ptr Failure;
    // Queued as an event: served by the main loop and by any nested loop the main thread waits in.
    QMetaObject::invokeMethod(
        App,
        [&] {
            try {
                Proc();
            } catch (...) {
                Failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (Failure) std::rethrow_exception(Failure);
}

// ======================================================================================
// Network identity
// ======================================================================================

QString LocalIpAddress() {
    // The buffer is one byte longer than gethostname may fill and starts zeroed, so the name is
    // always terminated.
    char Host[129] = {};
    if (::gethostname(Host, 128) != 0) return kLocalIpError;
    addrinfo Hints{};
    Hints.ai_family = AF_INET;
    // IPv4 only, and SOCK_STREAM keeps one result per address instead of one per socket type; only
    // the first result is returned.
    Hints.ai_socktype = SOCK_STREAM;
    addrinfo* Res = nullptr;
    if (::getaddrinfo(Host, nullptr, &Hints, &Res) != 0 || !Res) return kLocalIpError;
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> Guard(Res, &::freeaddrinfo);
    char Text[INET_ADDRSTRLEN] = {};
    const auto* In = reinterpret_cast<const sockaddr_in*>(Res->ai_addr);
    if (!::inet_ntop(AF_INET, &In->sin_addr, Text, sizeof Text)) return kLocalIpError;
    return QString::fromLatin1(Text);
}

// Takes only AF_PACKET entries, one per interface that has a link layer; HardwareAddress holds
// sll_halen bytes of the link address.
QList<TNetAdapter> NetworkAdapters() {
    QList<TNetAdapter> Out;
    ifaddrs* List = nullptr;
    if (::getifaddrs(&List) != 0) return Out;
    std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> Guard(List, &::freeifaddrs);
    // The link-level entries come in the kernel's interface order.
    for (ifaddrs* I = List; I; I = I->ifa_next) {
        if (!I->ifa_addr || I->ifa_addr->sa_family != AF_PACKET) continue;
        const auto* Ll = reinterpret_cast<const sockaddr_ll*>(I->ifa_addr);
        TNetAdapter A;
        A.Name = QString::fromLocal8Bit(I->ifa_name);
        A.Loopback = (I->ifa_flags & IFF_LOOPBACK) != 0;
        A.HardwareAddress = QByteArray(reinterpret_cast<const char*>(Ll->sll_addr), Ll->sll_halen);
        Out.append(A);
    }
    return Out;
}

// Picks the first adapter that is not loopback and has a six-byte address that is not all zeros,
// formatted as upper-case hex joined by "-". For example, bytes 00 1a 2b 3c 4d 5e give
// "00-1A-2B-3C-4D-5E"; the result is empty when no adapter qualifies.
QString FirstHardwareAddress(const QList<TNetAdapter>& Adapters) {
    for (const TNetAdapter& A : Adapters) {
        if (A.Loopback || A.HardwareAddress.size() != 6) continue;
        if (A.HardwareAddress.count('\0') == 6) continue;
        return QString::fromLatin1(A.HardwareAddress.toHex('-').toUpper());
    }
    return {};
}

QString LocalMacAddress() {
    return FirstHardwareAddress(NetworkAdapters());
}
