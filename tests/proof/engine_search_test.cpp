// Finding the recording that covers a moment: month folders, the hour rule, names that are no moment.
#include "proof/FidariasUtils.h"
#include "support/RecordingFixtures.h"
#include "support/TestEnv.h"
#include "support/ZvmExceptions.h"
#include "support/ZvmStrings.h"
#include "support/zvmDebugUtils.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

QDateTime Naive(int Y, int M, int D, int h, int n, int s) {
    return QDateTime(QDate(Y, M, D), QTime(h, n, s), Qt::UTC);
}

// The search reads names only: empty files will do.
void Touch(const QString& Path) {
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

} // namespace

TEST(BuscaGrabacion, AppliesTheHourRuleAcrossSubfoldersAndLetterCase) {
    const QString root = NewTempDir(QStringLiteral("search"));
    const QString month = root + QStringLiteral("/2024 03/");
    for (const char* name : {"20240315_100000.m4a", "sub/deeper/20240315_103000.M4A", "20240315_110005.m4a",
                             "20240315_095000.m4a", "20240314_103500.m4a", "20240315_104500.mp3", "notes.txt",
                             "20240315_1045xx.m4a"})
        Touch(month + QString::fromLatin1(name));
    // This file sits in the next month's folder, so it is neither found nor counted for any March
    // moment; the count of 6 below depends on that.
    Touch(root + QStringLiteral("/2024 04/20240401_000000.m4a"));

    const struct {
        QDateTime Moment;
        const char* Expected; // relative to the month folder; "" for none
        QDateTime Start;
    } cases[] = {
        {Naive(2024, 3, 15, 10, 29, 59), "20240315_100000.m4a", Naive(2024, 3, 15, 10, 0, 0)},
        {Naive(2024, 3, 15, 10, 30, 0), "sub/deeper/20240315_103000.M4A", Naive(2024, 3, 15, 10, 30, 0)},
        {Naive(2024, 3, 15, 10, 59, 59), "sub/deeper/20240315_103000.M4A", Naive(2024, 3, 15, 10, 30, 0)},
        // Before the first file of its hour: the previous hour's file does not count.
        {Naive(2024, 3, 15, 11, 0, 3), "", {}},
        {Naive(2024, 3, 15, 11, 0, 5), "20240315_110005.m4a", Naive(2024, 3, 15, 11, 0, 5)},
        // Same hour, another day.
        {Naive(2024, 3, 14, 10, 40, 0), "20240314_103500.m4a", Naive(2024, 3, 14, 10, 35, 0)},
        {Naive(2024, 3, 16, 10, 40, 0), "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Moment.toString(Qt::ISODate).toStdString());
        QDateTime start;
        int count = -1;
        const QString found = BuscaGrabacion(root, c.Moment, &start, &count);
        // An empty Expected means no match, and the search must then return an empty QString.
        EXPECT_EQ(found, *c.Expected ? month + QString::fromLatin1(c.Expected) : QString());
        if (*c.Expected) {
            EXPECT_EQ(start, c.Start);
        }
        // Six names end in .m4a in either case: 100000, 103000.M4A, 110005, 095000,
        // 20240314_103500 and 1045xx. The same count comes back on misses too, so it counts
        // candidates, not matches.
        EXPECT_EQ(count, 6); // every .m4a of the month folder, the unreadable name included
    }
}

// With no folder for the moment's month, the search returns empty and writes to neither
// out-parameter, so callers keep whatever defaults they set.
TEST(BuscaGrabacion, MissingMonthFolderLeavesStartAndCountAsTheyWere) {
    const QString root = NewTempDir(QStringLiteral("search-nomonth"));
    QDateTime start = Naive(2000, 1, 1, 0, 0, 0);
    int count = 7;
    EXPECT_TRUE(BuscaGrabacion(root, Naive(2024, 3, 15, 10, 0, 0), &start, &count).isEmpty());
    EXPECT_EQ(count, 7);
    EXPECT_EQ(start, Naive(2000, 1, 1, 0, 0, 0));
}

// Both name shapes below end in 19 characters: 8 date digits, one separator of any kind, 6 time
// digits and a 4-character extension. So "Radio " and the folder part are ignored, and '-' and '_'
// both work.
TEST(InicioGrabacion, ReadsTheLastNineteenCharacters) {
    EXPECT_EQ(InicioGrabacion(QStringLiteral("/x/2024 03/Radio 20240315-235959.m4a")),
              Naive(2024, 3, 15, 23, 59, 59));
    EXPECT_EQ(InicioGrabacion(QStringLiteral("20240229_000000.M4A")), Naive(2024, 2, 29, 0, 0, 0));
    // Each bad name fails to convert: 30 February, hour 24, letters in the seconds, a name too
    // short, and a full-width digit in the day.
    for (const char* bad : {"20240230_100000.m4a", "20240315_240000.m4a", "20240315_1000xx.m4a", "x.m4a",
                            "2024031５_100000.m4a"})
        EXPECT_THROW(InicioGrabacion(QString::fromUtf8(bad)), EConvertError) << bad;
}

// A name that cannot be read as a moment is logged once as a silent exception and scanning goes
// on. It still adds to Cuantos, which is why the count is 2, and the next name can still become
// Archivo.
TEST(DoOnFile, LogsAndSkipsNamesThatAreNoMoment) {
    const QString logs = NewTempDir(QStringLiteral("search-log"));
    const QDateTime now(QDate(2024, 3, 15), QTime(12, 0));
    SetLogBaseFolder(logs);
    // The clock is fixed so that DailyLogPath(now) names the same daily file the logger writes to.
    SetLogClock([now] { return now; });
    TBusquedaGrabacion b;
    b.Momento = Naive(2024, 3, 15, 10, 30, 0);
    b.DoOnFile(QStringLiteral("/r/2024 03/20240315_10xx00.m4a"));
    b.DoOnFile(QStringLiteral("/r/2024 03/20240315_100000.m4a"));
    QFile log(DailyLogPath(now));
    // The global log settings are reset before any assertion, so an early ASSERT return cannot
    // leak the temp folder or clock into later tests.
    SetLogClock(nullptr);
    SetLogBaseFolder(QString());
    EXPECT_EQ(b.Cuantos, 2);
    EXPECT_EQ(b.Archivo, QStringLiteral("/r/2024 03/20240315_100000.m4a"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_EQ(
        text.count(QStringLiteral("Silent except: OndariaUtils.DoOnFile -> EConvertError: 'xx' is not a "
                                  "valid integer value")),
        1)
        << text.toStdString();
}

// Each message is stored in its FormatMessageText form, and a repeat of an earlier message is
// dropped, keeping first-seen order.
TEST(AgregaError, ShapesAndKeepsEachMessageOnce) {
    QStringList errors;
    AgregaError(QStringLiteral("uno"), errors);
    AgregaError(QStringLiteral("dos"), errors);
    AgregaError(QStringLiteral("uno"), errors);
    EXPECT_EQ(errors, (QStringList{FormatMessageText(QStringLiteral("uno")),
                                   FormatMessageText(QStringLiteral("dos"))}));
}
