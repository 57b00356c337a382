/*
 * Exercises the debug log with a fresh folder and a fixed clock set by the fixture, so every stamp
 * and the daily file path are known in advance. The tests check the line layout, indentation from
 * enter and exit markers, thread tagging, the day and month rollover, the command-line debug words
 * and the SQL error dumps. SetUp clears levels and debug mode left by earlier tests, and TearDown
 * restores the real clock and folder.
 */
#include "support/TestEnv.h"
#include "support/ZvmExceptions.h"
#include "support/zvmDebugUtils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

QDateTime At(int Y, int Mo, int D, int H, int Mi, int S, int Ms) {
    return QDateTime(QDate(Y, Mo, D), QTime(H, Mi, S, Ms));
}

QString ReadAll(const QString& Path) {
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? QString::fromUtf8(F.readAll()) : QString();
}

QString ExeBase() {
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

class LogTest : public ::testing::Test {
protected:
    QString Base;
    QDateTime Clock = At(2024, 5, 15, 9, 41, 7, 250);

    void SetUp() override {
        SetDebugMode(false);
        FinalizeDebugUtils(); // forgets levels left by earlier tests; writes nothing with debug off
        Base = NewTempDir(QStringLiteral("log"));
        SetLogBaseFolder(Base);
        // The lambda captures this, so a test moves time by assigning Clock before a write;
        // TearDown clears it before the fixture is destroyed.
        SetLogClock([this] { return Clock; });
    }
    void TearDown() override {
        SetLogClock(nullptr);
        SetLogBaseFolder(QString());
        SetDebugMode(false);
    }
    QString Today() const {
        // For the fixed clock: LOGS/year/month, then the binary's file name and _yyyyMMdd.log.
        return Base + QStringLiteral("/LOGS/2024/05/") + ExeBase() + QStringLiteral("_20240515.log");
    }
};

} // namespace

TEST_F(LogTest, LinesCarryStampIndentationAndThreadOfWorkers) {
    EXPECT_EQ(DailyLogPath(Clock), Today());
    WriteLog(QStringLiteral("uno"));
    LogEnter(QStringLiteral("bloque"));
    WriteLog(QStringLiteral("dentro"));
    quint32 Worker = 0;
    std::thread T([&] {
        // The worker's kernel thread id is the number its line is expected to carry as ThreadID.
        Worker = static_cast<quint32>(gettid());
        WriteLog(QStringLiteral("hilo")); // the main thread's markers do not indent it
    });
    T.join();
    WriteLog(QStringLiteral("solo en depuración"), -1, true, true);
    WriteLog(QStringLiteral("sin hora"), 2, false);
    LogExit(QStringLiteral("bloque"));
    WriteLog(QStringLiteral("fuera"));

    // Inside the block level 1 adds three spaces, the explicit level 2 gives six, a false third
    // argument drops the stamp, and the -1, true, true line is absent because debug mode is off.
    const QString S = QStringLiteral("2024/05/15 - 09:41:07.250: ");
    const QString Expected = S + QStringLiteral("uno\r\n") + S + QStringLiteral("--> bloque\r\n") + S +
                             QStringLiteral("   dentro\r\n") + S +
                             QStringLiteral("hilo (ThreadID: %1)\r\n").arg(Worker) +
                             QStringLiteral("      sin hora\r\n") + S + QStringLiteral("<-- bloque\r\n") + S +
                             QStringLiteral("fuera\r\n");
    EXPECT_EQ(ReadAll(Today()), Expected);
}

TEST_F(LogTest, ExitMarkerAtLevelZeroStaysUnindented) {
    // Exits with no matching enter must not push the level below zero, so the following line stays
    // unindented.
    LogExit(QStringLiteral("sin entrada"));
    LogExit(QStringLiteral("otra"));
    WriteLog(QStringLiteral("despues"));
    const QString S = QStringLiteral("2024/05/15 - 09:41:07.250: ");
    EXPECT_EQ(ReadAll(Today()), S + QStringLiteral("<-- sin entrada\r\n") + S +
                                    QStringLiteral("<-- otra\r\n") + S + QStringLiteral("despues\r\n"));
}

TEST_F(LogTest, MessageWithLineBreaksIsWrittenAsItStands) {
    // Embedded CRLF pairs are kept, with a single stamp in front and one CRLF added at the end.
    WriteLog(QStringLiteral("línea uno\r\nlínea dos"));
    EXPECT_EQ(ReadAll(Today()), QStringLiteral("2024/05/15 - 09:41:07.250: línea uno\r\nlínea dos\r\n"));
}

TEST_F(LogTest, MidnightGoesToNewDayFileAndNewMonthFolder) {
    // One millisecond either side of midnight at month end switches both the folder (05 to 06) and
    // the file (20240531 to 20240601).
    Clock = At(2024, 5, 31, 23, 59, 59, 999);
    WriteLog(QStringLiteral("antes"));
    Clock = At(2024, 6, 1, 0, 0, 0, 1);
    WriteLog(QStringLiteral("despues"));
    const QString May = Base + QStringLiteral("/LOGS/2024/05/") + ExeBase() + QStringLiteral("_20240531.log");
    const QString June =
        Base + QStringLiteral("/LOGS/2024/06/") + ExeBase() + QStringLiteral("_20240601.log");
    EXPECT_EQ(ReadAll(May), QStringLiteral("2024/05/31 - 23:59:59.999: antes\r\n"));
    EXPECT_EQ(ReadAll(June), QStringLiteral("2024/06/01 - 00:00:00.001: despues\r\n"));
}

TEST_F(LogTest, ThreadsNeverMixTheirLines) {
    constexpr int Threads = 4, Lines = 200;
    std::vector<std::thread> Pool;
    for (int t = 0; t < Threads; ++t)
        Pool.emplace_back([t] {
            for (int i = 0; i < Lines; ++i)
                WriteLog(QStringLiteral("hilo %1 linea %2").arg(t).arg(i));
        });
    for (auto& T : Pool)
        T.join();
    const QStringList Got = ReadAll(Today()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // 4 threads times 200 lines give 800; interleaved writes would change the count or break the
    // pattern below.
    ASSERT_EQ(Got.size(), Threads * Lines);
    const QRegularExpression Re(
        QStringLiteral("^2024/05/15 - 09:41:07\\.250: hilo \\d linea \\d+ \\(ThreadID: \\d+\\)$"));
    for (const QString& L : Got)
        EXPECT_TRUE(Re.match(L).hasMatch()) << L.toStdString();
}

TEST_F(LogTest, DebugWordsOnTheCommandLine) {
    struct Case {
        QStringList Args;
        bool On;
    } Cases[] = {
        {{QStringLiteral("debug")}, true},
        {{QStringLiteral("-Debug")}, true},
        {{QStringLiteral("\\DEBUG")}, true},
        {{QStringLiteral("/debug")}, true},
        {{QStringLiteral("x"), QStringLiteral("DEBUG")}, true},
        {{QStringLiteral("--debug")}, false},
        {{QStringLiteral("DEBUG=1")}, false},
        {{QStringLiteral(" DEBUG")}, false},
        {{QStringLiteral("DEBUGGER")}, false},
        {{}, false},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(DebugModeFromArguments(C.Args), C.On) << C.Args.join(' ').toStdString();
}

TEST_F(LogTest, QuietRunLeavesNoLogsAndDebugRunIsFramedByMarkers) {
    // A run without the debug word writes nothing, not even the start and end markers, and leaves
    // no LOGS folder.
    InitDebugUtils({QStringLiteral("ordinario")});
    EXPECT_FALSE(IsDebugMode());
    WriteLog(QStringLiteral("solo depuración"), -1, true, true);
    FinalizeDebugUtils();
    EXPECT_FALSE(QFileInfo::exists(Base + QStringLiteral("/LOGS")));

    InitDebugUtils({QStringLiteral("-debug")});
    EXPECT_TRUE(IsDebugMode());
    WriteLog(QStringLiteral("trabajo"));
    FinalizeDebugUtils();
    const QStringList Got = ReadAll(Today()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(Got.size(), 3);
    EXPECT_TRUE(Got.first().endsWith(QStringLiteral(": --> Comienza el programa ...")))
        << Got.first().toStdString();
    EXPECT_TRUE(Got.last().endsWith(QStringLiteral(": <-- Termina el programa.")))
        << Got.last().toStdString();
}

TEST_F(LogTest, SqlDumpNamedByMomentAndReplacedWithinTheSameMillisecond) {
    // The dump is named after the clock to the millisecond and holds the statement followed by two
    // CRLFs, then the exception class and message lines.
    DumpSqlError(EDatabaseError(QStringLiteral("Table 'r05' doesn't exist")),
                 QStringLiteral("SELECT *\r\nFROM r05\r\n"));
    const QString Name = Base + QStringLiteral("/DEBUG/SQLERROR_20240515_094107.250.txt");
    EXPECT_EQ(ReadAll(Name),
              QStringLiteral("SELECT *\r\nFROM r05\r\n\r\n\r\nExceptionClass: EDatabaseError\r\n"
                             "ExceptionMessage: Table 'r05' doesn't exist\r\n"));
    // A second dump within the same millisecond replaces the file; an exception outside the
    // library's own classes is named Exception.
    DumpSqlError(std::runtime_error("otro"), QStringLiteral("SELECT 1"));
    EXPECT_EQ(QDir(Base + QStringLiteral("/DEBUG")).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(ReadAll(Name),
              QStringLiteral("SELECT 1\r\n\r\nExceptionClass: Exception\r\nExceptionMessage: otro\r\n"));
}

TEST_F(LogTest, DumpRaisesWhereTheLogStaysQuiet) {
    // Files standing where the folders should be.
    for (const char* Name : {"DEBUG", "LOGS"}) {
        QFile F(Base + QLatin1Char('/') + QLatin1String(Name));
        ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    }
    // With files blocking the folders, the dump throws EInOutError while the log calls lose their
    // lines quietly.
    EXPECT_THROW(DumpSqlError(EDatabaseError(QStringLiteral("x")), QStringLiteral("SELECT 1")), EInOutError);
    EXPECT_NO_THROW(WriteLog(QStringLiteral("se pierde")));
    EXPECT_NO_THROW(LogEnter(QStringLiteral("se pierde")));
    EXPECT_NO_THROW(LogExit(QStringLiteral("se pierde")));
}
