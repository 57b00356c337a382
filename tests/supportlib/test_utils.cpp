// Version note, keys and folders, folder walk, main-thread hand-off, network identity, formats.
#include "support/TestEnv.h"
#include "support/ZvmExceptions.h"
#include "support/ZvmStrings.h"
#include "support/zvmUtils.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

namespace {

// Sets an environment variable for one scope.
class EnvGuard {
public:
    // Records whether the variable was set and its old value before overwriting it, so the
    // destructor can put back exactly that state. Only the pointer to Name is kept, so the
    // caller's string must outlive the guard; every use here passes a literal.
    EnvGuard(const char* Name, const QByteArray& Value) : Name(Name), Had(qEnvironmentVariableIsSet(Name)) {
        Old = qgetenv(Name);
        qputenv(Name, Value);
    }
    // A variable that was unset before is removed again rather than left set to an empty value, so
    // later tests see the environment they would have seen without the guard.
    ~EnvGuard() {
        if (Had)
            qputenv(Name, Old);
        else
            qunsetenv(Name);
    }

private:
    const char* Name;
    bool Had;
    QByteArray Old;
};

// Creates any missing parent folders first, so callers can name nested paths such as "a/b/03.m4a"
// directly. Being a void helper, a failed open ends only this function with a fatal failure, and
// the calling test goes on.
void WriteFile(const QString& Path, const QByteArray& Bytes = "x") {
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile F(Path);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly)) << Path.toStdString();
    F.write(Bytes);
}

// Points at the running test binary, which carries the build's own version note; the version tests
// read it, and the format test starts it as a child.
QString OwnExe() {
    return QCoreApplication::applicationFilePath();
}

} // namespace

// ---- Version note ----

TEST(Version, OwnNoteIsTheBuildVersion) {
    const QString V = FileVersionText();
    // Expects exactly four dot-separated numbers, since later checks take fields 0 and 3 by
    // position.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$")).match(V).hasMatch())
        << V.toStdString();
    EXPECT_EQ(FileVersionOf(OwnExe()), V);
    EXPECT_EQ(ProductName(), QStringLiteral("FIDARIAS"));
    EXPECT_EQ(MajorVersion(), V.section(u'.', 0, 0));
    EXPECT_EQ(ConfigKey(false), QStringLiteral("ZUVEMA/FIDARIAS"));
    // The versioned key is the plain key with the major version appended directly, with no
    // separator.
    EXPECT_EQ(ConfigKey(true), QStringLiteral("ZUVEMA/FIDARIAS") + MajorVersion());
    EXPECT_EQ(VisualConfigKey(false), QStringLiteral("ZUVEMA/FIDARIAS/CONFVISUAL"));
}

TEST(Version, FilesWithoutNoteGiveEmpty) {
    const QString Dir = NewTempDir(QStringLiteral("version"));
    // The content opens with the ELF magic bytes yet is plain text, and the expected result is
    // still empty.
    WriteFile(Dir + QStringLiteral("/notes.txt"), "\x7f"
                                                  "ELF but only text\n");
    EXPECT_EQ(FileVersionOf(Dir + QStringLiteral("/notes.txt")), QString());
    EXPECT_EQ(FileVersionOf(Dir + QStringLiteral("/missing.exe")), QString());
    EXPECT_EQ(FileVersionOf(Dir), QString()); // a folder
    // An ELF file of somebody else's build carries no note of ours.
    EXPECT_EQ(FileVersionOf(QStringLiteral("/bin/sh")), QString());
}

TEST(Version, MissingValuesRaiseTheirAssertion) {
    // The system shell has no note of this product, so every field of None is missing, and each
    // checked getter below must throw.
    const TVersionInfo None = ReadVersionInfo(QStringLiteral("/bin/sh"));
    const struct {
        QString (*Check)(const TVersionInfo&);
        const char* Text;
    } Cases[] = {
        {CheckedProductName, "No se ha definido el ProductName en las opciones del proyecto"},
        {CheckedMajorVersion, "No se ha definido la Versión Mayor en las opciones del proyecto"},
        {CheckedFileVersion, "No se ha definido la Versión en las opciones del proyecto"},
    };
    // A getter that returns instead of throwing is recorded as a failure. The caught message must
    // match the Spanish text exactly, accents included.
    for (const auto& C : Cases) {
        try {
            C.Check(None);
            ADD_FAILURE() << "no assertion for " << C.Text;
        } catch (const EAssertionFailed& E) {
            EXPECT_EQ(E.Message(), QString::fromUtf8(C.Text));
        }
    }
}

// Two builds differ only in the note: the copy's last number is raised by one.
TEST(Version, PatchedCopyReadsAsNewer) {
    QFile Own(OwnExe());
    ASSERT_TRUE(Own.open(QIODevice::ReadOnly));
    QByteArray Bytes = Own.readAll();
    // namesz 9, descsz 8, type 'FVER', "FIDARIAS\0" padded to 12 bytes (little-endian build).
    const QByteArray Header = QByteArray::fromHex("09000000080000005245564646494441524941530000000000");
    // Only the first 24 bytes are searched for; the test stops at once if the note is not found in
    // the binary.
    const qsizetype At = Bytes.indexOf(Header.left(24));
    ASSERT_GE(At, 0);
    // The 24 header bytes end where the 8-byte descriptor starts, and the extra 6 skip its first
    // three 16-bit numbers. Last therefore addresses the fourth number, which is read and written
    // low byte first.
    const qsizetype Last = At + 24 + 6;
    const quint16 Old = quint16(uchar(Bytes[Last]) | uchar(Bytes[Last + 1]) << 8);
    // quint16 arithmetic wraps, so an old value of 65535 would become 0.
    const quint16 New = Old + 1;
    Bytes[Last] = char(New & 0xff);
    Bytes[Last + 1] = char(New >> 8);
    const QString Copy = NewTempDir(QStringLiteral("version")) + QStringLiteral("/fidarias");
    QFile Out(Copy);
    ASSERT_TRUE(Out.open(QIODevice::WriteOnly));
    Out.write(Bytes);
    Out.close();

    const QString Mine = FileVersionOf(OwnExe());
    const QString Theirs = FileVersionOf(Copy);
    EXPECT_EQ(Theirs.section(u'.', 3, 3).toInt(), Old + 1);
    // Only the last field may differ; the first three must equal the running build's.
    EXPECT_EQ(Theirs.section(u'.', 0, 2), Mine.section(u'.', 0, 2));
    // A negative result means the first argument is older, and the comparison is checked in both
    // directions.
    EXPECT_LT(CompareVersions(Mine, Theirs, 0), 0);
    EXPECT_GT(CompareVersions(Theirs, Mine, 0), 0);
}

// ---- Temporary folder ----

class TempFolderTest : public ::testing::Test {
protected:
    // Members initialise in declaration order. System is made first, then TMPDIR points at it, and
    // Base derives from it. This keeps each test's base inside a fresh folder instead of the real
    // temporary folder.
    QString System = NewTempDir(QStringLiteral("tmpbase"));
    EnvGuard Tmp{"TMPDIR", QFile::encodeName(System)};
    // The per-user base holds the effective user id, so users on one machine get separate bases.
    QString Base = System + QStringLiteral("/fidarias-%1").arg(::geteuid());

    // TempFolder must throw EInOutError naming the base, and must not create the product folder
    // inside a base it refused.
    void ExpectRefused(const char* Why) {
        try {
            TempFolder();
            ADD_FAILURE() << "accepted " << Why;
        } catch (const EInOutError& E) {
            EXPECT_TRUE(E.Message().contains(Base)) << E.Message().toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(Base + QStringLiteral("/FIDARIAS1")));
    }
};

TEST_F(TempFolderTest, CreatedPrivateBelowTheBase) {
    const QString Folder = TempFolder();
    // The folder is base, product name and major version, always ending in a separator.
    EXPECT_EQ(Folder, Base + QStringLiteral("/") + ProductName() + MajorVersion() + QStringLiteral("/"));
    EXPECT_TRUE(QFileInfo(Folder).isDir());
    struct stat St {};
    ASSERT_EQ(::stat(QFile::encodeName(Base).constData(), &St), 0);
    // Only the owner may enter the base: the permission bits are 0700.
    EXPECT_EQ(St.st_mode & 0777, 0700u);
    // A base of ours left open to others is closed again.
    ::chmod(QFile::encodeName(Base).constData(), 0777);
    // A second call returns the same folder and tightens a base that was opened to 0777 back to
    // 0700.
    EXPECT_EQ(TempFolder(), Folder);
    ASSERT_EQ(::stat(QFile::encodeName(Base).constData(), &St), 0);
    EXPECT_EQ(St.st_mode & 0777, 0700u);
}

TEST_F(TempFolderTest, RefusesABaseOwnedByAnotherUser) {
    // Only root can hand a folder to another user, so the test is skipped for anyone else.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
    ASSERT_EQ(::mkdir(QFile::encodeName(Base).constData(), 0777), 0);
    ASSERT_EQ(::chown(QFile::encodeName(Base).constData(), 65534, 65534), 0);
    ExpectRefused("a base owned by nobody");
}

TEST_F(TempFolderTest, RefusesABasePlantedAsALink) {
    const QString Elsewhere = System + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(Elsewhere));
    // Base is a symbolic link to Elsewhere, and TempFolder must refuse it without writing through
    // it.
    ASSERT_EQ(::symlink(QFile::encodeName(Elsewhere).constData(), QFile::encodeName(Base).constData()), 0);
    ExpectRefused("a link");
    EXPECT_TRUE(QDir(Elsewhere).isEmpty());
}

// ---- Desktop launcher ----

TEST(DesktopShortcut, CreatedOnceNamedAfterTheTarget) {
    const QString Root = NewTempDir(QStringLiteral("desktop"));
    const QString Desktop = Root + QStringLiteral("/Escritorio");
    // DesktopFolder reads XDG_DESKTOP_DIR from user-dirs.dirs under XDG_CONFIG_HOME. The expected
    // result carries a trailing separator.
    WriteFile(Root + QStringLiteral("/config/user-dirs.dirs"),
              "XDG_DESKTOP_DIR=\"" + QFile::encodeName(Desktop) + "\"\n");
    EnvGuard Config("XDG_CONFIG_HOME", QFile::encodeName(Root + QStringLiteral("/config")));
    ASSERT_EQ(DesktopFolder(), Desktop + QStringLiteral("/"));

    // The space in the folder and the "$" in the name test quoting and escaping.
    const QString Target = Root + QStringLiteral("/Mi programa/Fidarias$1.exe");
    WriteFile(Target);
    ASSERT_TRUE(CreateDesktopShortcut(Target));
    // The launcher is named after the target's file name with ".desktop" appended.
    QFile Link(Desktop + QStringLiteral("/Fidarias$1.exe.desktop"));
    ASSERT_TRUE(Link.open(QIODevice::ReadOnly));
    const QString Text = QString::fromUtf8(Link.readAll());
    Link.close();
    EXPECT_TRUE(Text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    // Quoted whole, with "$" escaped so no shell sees a variable.
    EXPECT_TRUE(Text.contains(QStringLiteral("Exec=\"") + Root +
                              QStringLiteral("/Mi programa/Fidarias\\\\$1.exe\"\n")))
        << Text.toStdString();
    // Path is the target's folder, written without quotes or a trailing separator.
    EXPECT_TRUE(Text.contains(QStringLiteral("Path=") + Root + QStringLiteral("/Mi programa\n")));

    // An existing launcher is left alone.
    ASSERT_TRUE(Link.open(QIODevice::WriteOnly));
    Link.write("mine");
    Link.close();
    // A false result means the existing file was kept.
    EXPECT_FALSE(CreateDesktopShortcut(Target));
    ASSERT_TRUE(Link.open(QIODevice::ReadOnly));
    EXPECT_EQ(Link.readAll(), QByteArray("mine"));
}

// ---- Folder walk ----

class EnumFolderTest : public ::testing::Test {
protected:
    // Each test gets a fresh folder, and the two lists collect every path the walk reports.
    QString Root = NewTempDir(QStringLiteral("enum"));
    QStringList Files, Folders;
    TFileCallback OnFile = [this](const QString& P) { Files << P; };
    TFileCallback OnFolder = [this](const QString& P) { Folders << P; };

    void SetUp() override {
        // The tree mixes an upper-case extension, a hidden file, a file without an extension and a
        // double extension, and includes nested folders.
        for (const char* F : {"00.m4a", "a/01.M4A", "a/02.m4a", "a/notes.txt", "a/b/03.m4a", "c/04.m4a",
                              "c/d/05.m4a", "noext", ".hidden.m4a", "x.m4a.bak"})
            WriteFile(Root + u'/' + QString::fromLatin1(F));
    }
    // Joins with a single separator, matching the absolute paths the walk is expected to report.
    QString P(const char* Rel) { return Root + u'/' + QString::fromLatin1(Rel); }
};

TEST_F(EnumFolderTest, MissingFolderCallsNothing) {
    EnumFolder(Root + QStringLiteral("/nope"), QString(), true, OnFile, OnFolder);
    EXPECT_TRUE(Files.isEmpty());
    EXPECT_TRUE(Folders.isEmpty());
}

TEST_F(EnumFolderTest, FindsExtensionsWhateverTheirCaseInSubfolders) {
    // 01.M4A matches despite its case, and the hidden file counts. x.m4a.bak does not, so only the
    // final extension is compared. Folders are reported whether or not they hold matches.
    EnumFolder(Root, QStringLiteral(".m4a"), true, OnFile, OnFolder);
    EXPECT_THAT(Files, UnorderedElementsAre(P("00.m4a"), P("a/01.M4A"), P("a/02.m4a"), P("a/b/03.m4a"),
                                            P("c/04.m4a"), P("c/d/05.m4a"), P(".hidden.m4a")));
    EXPECT_THAT(Folders, UnorderedElementsAre(P("a"), P("a/b"), P("c"), P("c/d")));
}

TEST_F(EnumFolderTest, NonRecursiveAndEveryFile) {
    // A trailing separator on the root changes no reported path. An empty extension list accepts
    // every file, and the non-recursive walk reports only the top-level files and folders.
    EnumFolder(Root + u'/', QString(), false, OnFile, OnFolder);
    EXPECT_THAT(Files, UnorderedElementsAre(P("00.m4a"), P("noext"), P(".hidden.m4a"), P("x.m4a.bak")));
    EXPECT_THAT(Folders, UnorderedElementsAre(P("a"), P("c")));
    Files.clear();
    // Several extensions are separated by semicolons and compared regardless of case. The folder
    // callback is left out here.
    EnumFolder(Root, QStringLiteral(".TXT;.bak"), true, OnFile);
    EXPECT_THAT(Files, UnorderedElementsAre(P("a/notes.txt"), P("x.m4a.bak")));
}

TEST_F(EnumFolderTest, ExcludedFoldersAreNotWalkedInto) {
    // Compared without regard to case, with or without a trailing separator.
    EnumFolder(Root, QStringLiteral(".m4a"), true, OnFile, OnFolder, QStringLiteral("*.*"),
               {Root + QStringLiteral("/A"), P("c/d/")});
    // Files inside an excluded folder are skipped. The excluded folders themselves still reach the
    // folder callback, as the list below shows.
    EXPECT_THAT(Files, UnorderedElementsAre(P("00.m4a"), P("c/04.m4a"), P(".hidden.m4a")));
    EXPECT_THAT(Folders, UnorderedElementsAre(P("a"), P("c"), P("c/d")));
}

TEST_F(EnumFolderTest, MaskWithoutMatchesStillWalksSubfolders) {
    // The mask limits which entries are handled. At the top it matches 00.m4a, and the folders a
    // and c do not match it.
    EnumFolder(Root, QString(), true, OnFile, OnFolder, QStringLiteral("0?.m4a"));
    EXPECT_THAT(Files, UnorderedElementsAre(P("00.m4a")));
    EXPECT_TRUE(Folders.isEmpty()); // the top matched, so only matching entries are handled there

    Files.clear();
    // Nothing in a matches "*.wav", so its subfolder is still entered and reported, though 03.m4a
    // there is not.
    EnumFolder(P("a"), QString(), true, OnFile, OnFolder, QStringLiteral("*.wav"));
    EXPECT_TRUE(Files.isEmpty());
    EXPECT_THAT(Folders, UnorderedElementsAre(P("a/b")));
}

TEST_F(EnumFolderTest, LinkBackUpIsNotFollowedForever) {
    ASSERT_EQ(::symlink(QFile::encodeName(Root).constData(), QFile::encodeName(P("a/b/loop")).constData()),
              0);
    // The link is reported as a folder, yet the count stays at the seven .m4a files of SetUp, so
    // nothing is counted twice.
    EnumFolder(Root, QStringLiteral(".m4a"), true, OnFile, OnFolder);
    EXPECT_EQ(Files.size(), 7);
    EXPECT_TRUE(Folders.contains(P("a/b/loop")));
}

TEST_F(EnumFolderTest, StopsWhenTheApplicationTerminates) {
    // The first file callback raises the terminating flag, so the walk must stop before any other
    // file is reported.
    EnumFolder(Root, QString(), true, [&](const QString& Path) {
        Files << Path;
        SetApplicationTerminating(true);
    });
    // Clears the flag before the expectation, so a failure cannot leave later tests seeing a
    // terminating application.
    SetApplicationTerminating(false);
    EXPECT_EQ(Files.size(), 1);
}

// ---- Main thread ----

TEST(MainThread, WorkersHandOverAndWaitAlsoDuringANestedLoop) {
    ASSERT_TRUE(IsMainThread());
    // Six workers making fifty calls each give 300 hand-offs in all.
    constexpr int kWorkers = 6, kCalls = 50;
    std::atomic<int> Ran{0}, OffMain{0}, WorkersDone{0};
    // A plain int counts correctly only if every call runs on the one main thread in turn.
    int Unsynchronised = 0; // touched only on the main thread
    std::atomic<bool> CaughtInWorker{false};

    auto Work = [&] {
        if (IsMainThread()) OffMain++;
        for (int I = 0; I < kCalls; ++I)
            RunInMainThread([&] {
                if (!IsMainThread()) OffMain++;
                ++Unsynchronised;
                Ran++;
            });
        try {
            // An exception thrown inside the main-thread call must reach the worker that asked for
            // it, with its message intact.
            RunInMainThread([] { throw EAssertionFailed(QStringLiteral("desde el hilo principal")); });
        } catch (const EAssertionFailed& E) {
            CaughtInWorker = E.Message() == QStringLiteral("desde el hilo principal");
        }
        WorkersDone++;
    };

    std::vector<std::thread> Threads;
    QEventLoop Outer;
    bool TimedOut = false;
    // A zero-delay timer first runs inside Outer.exec. Inner is then a loop nested within it, and
    // the workers start only once it exists.
    QTimer::singleShot(0, [&] {
        // The main thread waits inside a nested loop, as under a modal window.
        QEventLoop Inner;
        for (int I = 0; I < kWorkers; ++I)
            Threads.emplace_back(Work);
        QTimer Poll;
        // Polling every 5 ms ends the nested loop once all six workers have finished. The 30 s
        // timer ends it anyway, so a lost hand-off fails the test instead of hanging it.
        QObject::connect(&Poll, &QTimer::timeout, [&] {
            if (WorkersDone == kWorkers) Inner.quit();
        });
        Poll.start(5);
        QTimer::singleShot(30000, &Inner, [&] {
            TimedOut = true;
            Inner.quit();
        });
        Inner.exec();
        Outer.quit();
    });
    Outer.exec();
    // Joined only after both loops end. Joining earlier would block the main thread the workers
    // are waiting on.
    for (auto& T : Threads)
        T.join();

    EXPECT_FALSE(TimedOut);
    EXPECT_EQ(Ran, kWorkers * kCalls);
    EXPECT_EQ(Unsynchronised, kWorkers * kCalls);
    EXPECT_EQ(OffMain, 0);
    EXPECT_TRUE(CaughtInWorker);

    int Direct = 0;
    // Called on the main thread, the function runs at once, so Direct is already set when it
    // returns.
    RunInMainThread([&] { Direct = 1; }); // on the main thread: at once
    EXPECT_EQ(Direct, 1);
}

// ---- Network identity ----

TEST(Network, FirstNonZeroAddressInOrderSkippingLoopback) {
    const QByteArray Zero(6, '\0');
    const QByteArray Real = QByteArray::fromHex("001A2B3C4D5E");
    const QByteArray Other = QByteArray::fromHex("0A0B0C0D0E0F");
    const struct {
        QList<TNetAdapter> Adapters;
        QString Expected;
    } Cases[] = {
        {{{"eth0", false, Zero}, {"eth1", false, Real}, {"eth2", false, Other}}, "00-1A-2B-3C-4D-5E"},
        {{{"lo", true, Other}, {"eth0", false, Real}}, "00-1A-2B-3C-4D-5E"},
        {{{"tun0", false, QByteArray()}, {"ip6gre0", false, QByteArray(16, '\1')}, {"eth0", false, Other}},
         "0A-0B-0C-0D-0E-0F"},
        {{{"lo", true, Zero}, {"eth0", false, Zero}}, ""},
        {{}, ""},
    };
    // Loopback is skipped even with a non-zero address. An empty address and a 16-byte one are
    // passed over too, and no usable address gives an empty string.
    for (const auto& C : Cases)
        EXPECT_EQ(FirstHardwareAddress(C.Adapters), C.Expected);
}

TEST(Network, ThisMachine) {
    // Every interface the kernel lists shows up, loopback flagged.
    QStringList Names;
    bool LoopbackSeen = false;
    for (const TNetAdapter& A : NetworkAdapters()) {
        Names << A.Name;
        if (A.Name == QStringLiteral("lo")) LoopbackSeen = A.Loopback;
    }
    // The adapter names must equal the kernel's entries under /sys/class/net, with none missing or
    // added.
    EXPECT_THAT(Names,
                UnorderedElementsAreArray(QDir(QStringLiteral("/sys/class/net"))
                                              .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)));
    EXPECT_TRUE(LoopbackSeen);

    const QString Mac = LocalMacAddress();
    // A machine may lack a usable address, so the format is checked only when one is returned.
    if (!Mac.isEmpty()) {
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^[0-9A-F]{2}(-[0-9A-F]{2}){5}$")).match(Mac).hasMatch());
        EXPECT_NE(Mac, QStringLiteral("00-00-00-00-00-00"));
    }
    const QString Ip = LocalIpAddress();
    // kLocalIpError stands for no address. Anything else must be four dotted numbers, each parsing
    // and at most 255.
    if (Ip != kLocalIpError) {
        const QStringList Parts = Ip.split(u'.');
        ASSERT_EQ(Parts.size(), 4) << Ip.toStdString();
        for (const QString& P : Parts) {
            bool Ok = false;
            EXPECT_TRUE(P.toInt(&Ok) <= 255 && Ok) << Ip.toStdString();
        }
    }
}

// ---- Formats ----

TEST(Formats, FixedSeparatorsAndPictures) {
    // Sets the default locale to es_MX and fixes the separators and pictures checked below.
    SetupFormatSettings();
    EXPECT_EQ(QLocale().name(), QStringLiteral("es_MX"));
    const TFormatSettings& F = ZvmFormatSettings;
    EXPECT_EQ(F.ThousandSeparator, u',');
    EXPECT_EQ(F.DecimalSeparator, u'.');
    EXPECT_EQ(F.DateSeparator, u'/');
    EXPECT_EQ(F.TimeSeparator, u':');
    EXPECT_EQ(F.ListSeparator, u',');
    EXPECT_EQ(F.CurrencyString, QStringLiteral("$"));
    EXPECT_EQ(F.ShortDateFormat, QStringLiteral("dd/MM/yyyy"));
    // Month names are indexed from zero, so index 4 is May.
    EXPECT_EQ(F.LongMonthNames.value(4), QStringLiteral("mayo"));
    EXPECT_EQ(F.LongDayNames.size(), 7);

    // The fixed moment is 3 May 2024 at 14:07:09.045 UTC.
    const QDateTime May3(QDate(2024, 5, 3), QTime(14, 7, 9, 45), Qt::UTC);
    EXPECT_EQ(FormatDate(May3.date()), QStringLiteral("03/05/2024"));
    const struct {
        const char* Picture;
        const char* Expected;
    } Moments[] = {
        {"dd/mm/yyyy hh:nn:ss", "03/05/2024 14:07:09"},
        {"hh:mm:ss.zzz", "14:07:09.045"},
        {"d/m/yy h:n", "3/5/24 14:7"},
        {"dddd d 'de' mmmm", "viernes 3 de mayo"},
        {"h:nn am/pm", "2:07 pm"},
        {"yyyymmdd_hhnnss", "20240503_140709"},
    };
    for (const auto& M : Moments)
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(M.Picture), May3), QString::fromUtf8(M.Expected))
            << M.Picture;

    const struct {
        const char* Picture;
        double Value;
        const char* Expected;
    } Numbers[] = {
        {"#,##0.##", 1234.5, "1,234.5"},
        {"#,##0.00", 1234.5, "1,234.50"},
        {"#,##0.00", -1234567.891, "-1,234,567.89"},
        {"0.0", 0.04, "0.0"},
        {"0.0", -0.04, "0.0"},
        {"#,##0", 999.5, "1,000"},
        {"000", 7, "007"},
        {"$#,##0.00", 5, "$5.00"},
        {"0.00 'seg'", 2.5, "2.50 seg"},
        {"", 1234.5, "1234.5"},
        {"0.00", 0.125, "0.13"},
        {"#.##", 0.5, ".5"},
    };
    for (const auto& N : Numbers)
        EXPECT_EQ(FormatFloat(QString::fromUtf8(N.Picture), N.Value), QString::fromUtf8(N.Expected))
            << N.Picture << " " << N.Value;
    // The default QLocale also groups with a comma, since it is es_MX now.
    EXPECT_EQ(QLocale().toString(1234.5, 'f', 1), QStringLiteral("1,234.5"));
}

// The same results under other regional settings: the suite above runs again in a child process.
TEST(Formats, SameWhateverTheRegionalSettings) {
    // The child runs this same binary and would start children again; the variable makes it skip
    // this test.
    if (qEnvironmentVariableIsSet("FIDARIAS_FORMATS_CHILD")) GTEST_SKIP();
    for (const char* Locale : {"de_DE.UTF-8", "fr_FR.UTF-8", "en_US.UTF-8"}) {
        QProcess Child;
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.insert(QStringLiteral("LANG"), QString::fromLatin1(Locale));
        Env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(Locale));
        Env.insert(QStringLiteral("FIDARIAS_FORMATS_CHILD"), QStringLiteral("1"));
        Child.setProcessEnvironment(Env);
        // The other locales are set through LANG and LC_ALL, and the child runs only the Formats
        // tests.
        Child.start(OwnExe(), {QStringLiteral("--gtest_filter=Formats.*")});
        ASSERT_TRUE(Child.waitForFinished(60000));
        const QString Out = QString::fromUtf8(Child.readAllStandardOutput());
        EXPECT_EQ(Child.exitCode(), 0) << Locale << "\n" << Out.toStdString();
        // Requiring the OK line shows the test really ran in the child rather than being skipped
        // or filtered out.
        EXPECT_TRUE(Out.contains(QStringLiteral("[       OK ] Formats.FixedSeparatorsAndPictures")))
            << Locale;
    }
}
