// 7z packages: listing, extraction that keeps folders and never overwrites, hostile names.
#include "support/RecordingProgress.h"
#include "support/ScriptedPrompts.h"
#include "support/TestEnv.h"
#include "support/zvmUtils.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <archive.h>
#include <archive_entry.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::UnorderedElementsAre;

namespace {

// Creates the parent folders first; an ASSERT in a void helper returns only from the helper, so a
// failed open is reported but the calling test carries on.
void WriteFile(const QString& Path, const QByteArray& Bytes) {
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile F(Path);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly)) << Path.toStdString();
    F.write(Bytes);
}

QByteArray ReadFile(const QString& Path) {
    QFile F(Path);
    // A file that cannot be opened reads as the marker <missing>, so a failed comparison shows a
    // readable value.
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray("<missing>");
}

// Everything below a folder, relative, sorted.
QStringList Tree(const QString& Root) {
    QStringList Out;
    // Hidden and system entries are included so that no stray file, dot files too, escapes the
    // comparison.
    QDirIterator It(Root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (It.hasNext())
        Out << QDir(Root).relativeFilePath(It.next());
    // Sorting makes the joined result independent of the order the iterator walks the disk.
    Out.sort();
    return Out;
}

// The 7z tool, run in Folder, adds Items to Archive.
void Make7z(const QString& Folder, const QString& Archive, const QStringList& Items) {
    QProcess P;
    P.setWorkingDirectory(Folder);
    // Items are relative to Folder, so the package stores paths like bin/a.dll and not absolute
    // ones.
    P.start(QStringLiteral("7z"), QStringList{QStringLiteral("a"), QStringLiteral("-t7z"), Archive} + Items);
    ASSERT_TRUE(P.waitForFinished(60000));
    ASSERT_EQ(P.exitCode(), 0) << P.readAllStandardOutput().toStdString();
}

// One entry for Write7z: Type is a libarchive file type, Data is written only for regular files,
// and a non-empty LinkTarget turns the entry into a symbolic link.
struct TEntryDef {
    QByteArray Name;
    QByteArray Data;
    unsigned Type = AE_IFREG;
    QByteArray LinkTarget;
};

// libarchive's own 7z writer stores names as given (the 7z tool refuses hostile ones).
void Write7z(const QString& Archive, const QList<TEntryDef>& Entries) {
    archive* A = archive_write_new();
    ASSERT_EQ(archive_write_set_format_7zip(A), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(A, QFile::encodeName(Archive).constData()), ARCHIVE_OK);
    for (const TEntryDef& S : Entries) {
        archive_entry* E = archive_entry_new();
        archive_entry_set_pathname(E, S.Name.constData());
        archive_entry_set_filetype(E, S.Type);
        archive_entry_set_perm(E, S.Type == AE_IFDIR ? 0755 : 0644);
        if (!S.LinkTarget.isEmpty()) archive_entry_set_symlink(E, S.LinkTarget.constData());
        // Only regular files declare a size; links and folders carry none, matching the data write
        // below.
        archive_entry_set_size(E, S.Type == AE_IFREG ? S.Data.size() : 0);
        ASSERT_EQ(archive_write_header(A, E), ARCHIVE_OK) << archive_error_string(A);
        if (S.Type == AE_IFREG) archive_write_data(A, S.Data.constData(), size_t(S.Data.size()));
        archive_entry_free(E);
    }
    ASSERT_EQ(archive_write_close(A), ARCHIVE_OK);
    archive_write_free(A);
}

// Each test gets a fresh Root and, below it, a Dest that does not exist yet; Prompts and Progress
// capture the boxes and progress calls for the test's lifetime.
class ArchiveTest : public ::testing::Test {
protected:
    QString Root = NewTempDir(QStringLiteral("archive"));
    QString Dest = Root + QStringLiteral("/destino");
    ScriptedPrompts Prompts;
    RecordingProgress Progress;

    // Checks that every busy period was closed and that exactly Calls were opened, one per
    // ListArchive or ExtractArchive call in the tests below.
    void ExpectBusyPairs(int Calls) {
        EXPECT_EQ(Progress.BusyDepth, 0);
        int Busy = 0;
        for (const TProgressCall& C : Progress.Calls)
            Busy += C.Op == QStringLiteral("busy");
        EXPECT_EQ(Busy, Calls);
    }
};

} // namespace

TEST_F(ArchiveTest, ExtractsFoldersAndLeavesExistingFilesAlone) {
    const QString Src = Root + QStringLiteral("/src");
    WriteFile(Src + QStringLiteral("/bin/a.dll"), "dll v2");
    WriteFile(Src + QStringLiteral("/b.exe"), "exe v2");
    const QString Pkg = Root + QStringLiteral("/paquete.7z");
    Make7z(Src, Pkg, {QStringLiteral("bin"), QStringLiteral("b.exe")});

    const auto Expected =
        UnorderedElementsAre(Dest + QStringLiteral("/bin/a.dll"), Dest + QStringLiteral("/b.exe"));
    EXPECT_THAT(ListArchive(Pkg, Dest), Expected);
    EXPECT_FALSE(QFileInfo::exists(Dest)); // listing writes nothing

    // A trailing slash on the destination must yield the same paths as the bare folder.
    EXPECT_THAT(ExtractArchive(Pkg, Dest + u'/'), Expected);
    EXPECT_EQ(ReadFile(Dest + QStringLiteral("/bin/a.dll")), QByteArray("dll v2"));
    EXPECT_EQ(ReadFile(Dest + QStringLiteral("/b.exe")), QByteArray("exe v2"));

    // A second run restores what is missing and leaves what is there.
    WriteFile(Dest + QStringLiteral("/b.exe"), "changed by hand");
    QFile::remove(Dest + QStringLiteral("/bin/a.dll"));
    // A repeat run still reports every entry while writing back only the missing file.
    EXPECT_THAT(ExtractArchive(Pkg, Dest), Expected);
    EXPECT_EQ(ReadFile(Dest + QStringLiteral("/b.exe")), QByteArray("changed by hand"));
    EXPECT_EQ(ReadFile(Dest + QStringLiteral("/bin/a.dll")), QByteArray("dll v2"));

    EXPECT_TRUE(Prompts.Records.isEmpty());
    ExpectBusyPairs(3);
}

TEST_F(ArchiveTest, OnlyFoldersListsNothing) {
    ASSERT_TRUE(QDir().mkpath(Root + QStringLiteral("/src/vacia/sub")));
    const QString Pkg = Root + QStringLiteral("/carpetas.7z");
    Make7z(Root + QStringLiteral("/src"), Pkg, {QStringLiteral("vacia")});
    // Folders alone, even nested ones, list as nothing: only files are reported.
    EXPECT_TRUE(ListArchive(Pkg, Dest).isEmpty());
}

TEST_F(ArchiveTest, BackslashesAreSeparators) {
    const QString Pkg = Root + QStringLiteral("/windows.7z");
    Write7z(Pkg, {{"win\\lib\\c.dll", "c"}, {"d.exe", "d"}});
    EXPECT_THAT(ExtractArchive(Pkg, Dest), UnorderedElementsAre(Dest + QStringLiteral("/win/lib/c.dll"),
                                                                Dest + QStringLiteral("/d.exe")));
    EXPECT_EQ(ReadFile(Dest + QStringLiteral("/win/lib/c.dll")), QByteArray("c"));
}

TEST_F(ArchiveTest, UnreadableArchiveShowsTheErrorBox) {
    const QString Pkg = Root + QStringLiteral("/roto.7z");
    WriteFile(Pkg, "no es un 7z");
    // A corrupt package and a missing one each go through both calls; the four calls open four
    // busy periods but show only two error boxes between them.
    for (const QString& Archive : {Pkg, Root + QStringLiteral("/no-existe.7z")}) {
        EXPECT_TRUE(ListArchive(Archive, Dest).isEmpty());
        EXPECT_TRUE(ExtractArchive(Archive, Dest).isEmpty());
    }
    EXPECT_EQ(Prompts.Messages(), QStringList(2, QStringLiteral(" No fue posible extraer los archivos.")));
    EXPECT_EQ(Prompts.Records.value(0).Type, TMsgDlgType::mtError);
    EXPECT_EQ(Prompts.Records.value(0).Buttons, TMsgDlgButtons(mbOK));
    ExpectBusyPairs(4);
}

// A package with a name that leads out of the destination is refused whole: nothing is written,
// not even its harmless entries.
TEST_F(ArchiveTest, HostileNamesAreRefusedWithNothingWritten) {
    const QString Outside = Root + QStringLiteral("/fuera");
    ASSERT_TRUE(QDir().mkpath(Outside));
    const QByteArray Abs = QFile::encodeName(Outside) + "/absoluto.txt";
    // Each case pairs a harmless bueno.txt with one escaping entry; the link case escapes by
    // writing through a symlink that points at the outside folder.
    const struct {
        const char* Why;
        QList<TEntryDef> Entries;
    } Cases[] = {
        {"parent", {{"bueno.txt", "ok"}, {"../evil.txt", "x"}}},
        {"parent inside", {{"bueno.txt", "ok"}, {"sub/../../evil.txt", "x"}}},
        {"backslash parent", {{"bueno.txt", "ok"}, {"sub\\..\\..\\evil.txt", "x"}}},
        {"absolute", {{"bueno.txt", "ok"}, {Abs, "x"}}},
        {"drive", {{"bueno.txt", "ok"}, {"C:\\evil.txt", "x"}}},
        {"link out",
         {{"bueno.txt", "ok"},
          {"enlace", "", AE_IFLNK, QFile::encodeName(Outside)},
          {"enlace/evil.txt", "x"}}},
    };
    int Boxes = 0;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Why);
        const QString Pkg = Root + QStringLiteral("/hostil.7z");
        // The package is rebuilt for every case so no entry carries over from the previous one.
        QFile::remove(Pkg);
        Write7z(Pkg, C.Entries);
        EXPECT_TRUE(ListArchive(Pkg, Dest).isEmpty());
        EXPECT_TRUE(ExtractArchive(Pkg, Dest).isEmpty());
        // Each case adds exactly one error box over its list and extract calls.
        EXPECT_EQ(Prompts.Messages().size(), ++Boxes);
        // Only the outside folder and the package may exist below Root: no Dest, no bueno.txt,
        // nothing inside fuera.
        EXPECT_EQ(Tree(Root).join(u',').toStdString(), "fuera,hostil.7z");
    }
}
