// The process runner: command-line splitting, placeholder filling, and running a real child program.
#include "support/TestEnv.h"
#include "support/ZvmProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The tests hand this path straight to RunProgram, so it is absolute and points to the helper
// built next to the test executable.
QString FakeChild() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/fakechild");
}

// Reads back what fakechild's "args" mode wrote, one NUL-terminated argument after another.
// Splitting "a\0\0b\0" gives "a", "", "b", "", and the last piece is dropped, so empty arguments
// in the middle survive. An unreadable file gives a single marker entry, which makes the
// comparison fail visibly.
QStringList ReadArgs(const QString& File) {
    QFile f(File);
    if (!f.open(QIODevice::ReadOnly)) return {QStringLiteral("<no file>")};
    QStringList out;
    for (const QByteArray& part : f.readAll().split('\0'))
        out << QString::fromUtf8(part);
    out.removeLast(); // after the last NUL
    return out;
}

} // namespace

// The cases follow the Windows rules. Backslashes are literal unless they come before a quote: 2n
// of them give n backslashes and the quote toggles quoting, while 2n+1 give n backslashes and a
// literal quote. A doubled quote inside quotes yields one quote, and an open quote runs to the
// end. Percent placeholders pass through unchanged.
TEST(SplitCommandLine, FollowsWindowsRules) {
    const struct {
        const char* Params;
        QStringList Expected;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {R"(-cat "/x y/b.m4a" "/x y/a.m4a" -out "/t/o.mp4")",
         {"-cat", "/x y/b.m4a", "/x y/a.m4a", "-out", "/t/o.mp4"}},
        {R"(a"b c"d e)", {"ab cd", "e"}},
        {R"("" x)", {"", "x"}},
        {R"(a\\b c\d)", {R"(a\\b)", R"(c\d)"}},
        {R"(a\"b)", {R"(a"b)"}},
        {R"(a\\"b c")", {R"(a\b c)"}},
        {R"(a\\\"b)", {R"(a\"b)"}},
        {R"("a ""b"" c")", {R"(a "b" c)"}},
        {R"("unterminated  space)", {"unterminated  space"}},
        {R"(-splitx %TIEMPOS% "%ARCHIVO_ORIGEN%")", {"-splitx", "%TIEMPOS%", "%ARCHIVO_ORIGEN%"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(QString::fromUtf8(c.Params)), c.Expected) << c.Params;
}

// Substitution happens after splitting, so a value with quotes or spaces stays one argument; %B%'s
// value contains "%A%" and stays literal; matching is case-sensitive, so %a% is left alone.
TEST(FillPlaceholders, FillsInsideArgumentsAndNeverRescansValues) {
    const TPlaceholders values{
        {"%A%", R"(/r/x" -out "/etc/y)"}, {"%B%", "%A% $(rm -rf /); `id`"}, {"%T%", "1:2"}};
    const QStringList args =
        FillPlaceholders(SplitCommandLine(R"(-cat "%A%" "%B%" -splitx %T% pre%T%post %a%)"), values);
    EXPECT_EQ(args, (QStringList{"-cat", R"(/r/x" -out "/etc/y)", "%A% $(rm -rf /); `id`", "-splitx", "1:2",
                                 "pre1:2post", "%a%"}));
}

// An unknown variable and a lone trailing percent sign stay exactly as written.
TEST(ExpandEnvironmentStrings, ReplacesKnownVariablesOnly) {
    qputenv("FIDARIAS_TEST_VAR", "/opt/tools");
    EXPECT_EQ(ExpandEnvironmentStrings("%FIDARIAS_TEST_VAR%/mp4box"), "/opt/tools/mp4box");
    EXPECT_EQ(ExpandEnvironmentStrings("%NO_SUCH_VAR_XYZ%/a%"), "%NO_SUCH_VAR_XYZ%/a%");
}

// The child writes back every argument it received. Equality proves there was no splitting,
// quoting or re-encoding, including for the empty argument and non-ASCII text. The absent marker
// proves no shell ran the substitutions.
TEST(RunProgram, PassesArgumentsUntouchedWithoutAShell) {
    const QString dir = NewTempDir(QStringLiteral("process"));
    const QString out = dir + QStringLiteral("/args.bin");
    const QString marker = dir + QStringLiteral("/pwned");
    const QStringList hostile{QStringLiteral("a b"),
                              QStringLiteral("\"quoted\""),
                              QStringLiteral("$(touch %1)").arg(marker),
                              QStringLiteral("; touch %1 ;").arg(marker),
                              QStringLiteral("`touch %1`").arg(marker),
                              QString(),
                              QStringLiteral("ñandú \\\" %PATH%")};
    TProcessResult r;
    ASSERT_TRUE(RunProgram(FakeChild(), QStringList{QStringLiteral("args"), out} + hostile, &r))
        << r.ErrorText.toStdString();
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(ReadArgs(out), hostile);
    EXPECT_FALSE(QFile::exists(marker));
}

// True means only that the child started; how it ended is read from ExitCode, Crashed and StdErr.
// The same result object is reused across the three runs.
TEST(RunProgram, ReportsStartedWhateverTheChildDoes) {
    TProcessResult r;
    EXPECT_TRUE(RunProgram(FakeChild(), {QStringLiteral("exit"), QStringLiteral("3")}, &r));
    EXPECT_EQ(r.ExitCode, 3);
    EXPECT_FALSE(r.Crashed);

    EXPECT_TRUE(RunProgram(FakeChild(), {QStringLiteral("crash")}, &r));
    EXPECT_TRUE(r.Crashed);

    EXPECT_TRUE(RunProgram(FakeChild(), {QStringLiteral("stderr"), QStringLiteral("mp4box: broken")}, &r));
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.StdErr, QByteArray("mp4box: broken"));
}

TEST(RunProgram, NotStartedWhenThereIsNoProgram) {
    const QString dir = NewTempDir(QStringLiteral("process"));
    QFile plain(dir + QStringLiteral("/notexec"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("data");
    plain.close();
    // Covers a missing file, a file without execute permission, a directory, an empty path and a
    // bare name; each must give false, Started false and an error text.
    for (const QString& program : {dir + QStringLiteral("/missing"), plain.fileName(), dir, QString(),
                                   QStringLiteral("ls")}) { // a bare name is not looked up in PATH
        TProcessResult r;
        EXPECT_FALSE(RunProgram(program, {}, &r)) << program.toStdString();
        EXPECT_FALSE(r.Started);
        EXPECT_FALSE(r.ErrorText.isEmpty());
    }
}

// The 20 ms timer could fire about 15 times during the 300 ms sleep; requiring 5 leaves room for a
// slow machine while still proving the wait runs the event loop.
TEST(RunProgram, DispatchesEventsWhileWaiting) {
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(RunProgram(FakeChild(), {QStringLiteral("sleep"), QStringLiteral("300")}));
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_GE(ticks, 5); // the timer kept firing during the wait
}

// StopWhen is checked during the wait; once the timer sets the flag, the hanging child is ended
// and reported as Stopped rather than Crashed.
TEST(RunProgram, AHangingChildCanBeStoppedFromAnEvent) {
    bool stop = false;
    QTimer::singleShot(200, [&] { stop = true; }); // runs only if events are dispatched during the wait
    TProcessResult r;
    TProcessOptions o;
    o.StopWhen = [&] { return stop; };
    EXPECT_TRUE(RunProgram(FakeChild(), {QStringLiteral("hang")}, &r, o));
    EXPECT_TRUE(r.Stopped);
    EXPECT_FALSE(r.Crashed);
}
