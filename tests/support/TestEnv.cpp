/*
 * Finds the throwaway database and the on-disk caches for tests from environment variables, with
 * fallbacks; the folder helpers all build on TestCacheDir and create every folder they return.
 */
#include "TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <gtest/gtest.h>

QString TestDbHost() {
    const QString h = qEnvironmentVariable("FIDARIAS_TEST_DB_HOST");
    // A missing host records a non-fatal test failure and still returns the empty string, so the
    // calling test keeps running.
    if (h.isEmpty())
        ADD_FAILURE() << "FIDARIAS_TEST_DB_HOST is not set: run the tests through scripts/test.sh, "
                         "or start scripts/mariadb.sh and export it";
    return h;
}

QString TestDbPassword() {
    return qEnvironmentVariable("FIDARIAS_DB_PASSWORD", QStringLiteral("zuvema-test"));
}

QString TestDbSocket() {
    return qEnvironmentVariable("FIDARIAS_TEST_DB_SOCKET");
}

QString TestCacheDir() {
    QString d = qEnvironmentVariable("FIDARIAS_TEST_CACHE");
    if (d.isEmpty()) d = QDir::tempPath() + QStringLiteral("/fidarias-test-cache");
    QDir().mkpath(d);
    return d;
}

QString NewTempDir(const QString& Hint) {
    // The first 12 hex digits of a fresh UUID make the folder unique per call, e.g. Hint "archive"
    // gives <cache>/tmp/archive-<12 digits>.
    const QString d = TestCacheDir() + QStringLiteral("/tmp/") + Hint + QLatin1Char('-') +
                      QUuid::createUuid().toString(QUuid::Id128).left(12);
    QDir().mkpath(d);
    return d;
}

QString TestCacheSubdir(const QString& Name) {
    const QString d = TestCacheDir() + QLatin1Char('/') + Name;
    QDir().mkpath(d);
    return d;
}

QString TempNameBeside(const QString& Final) {
    const QFileInfo fi(Final);
    return fi.absolutePath() + QStringLiteral("/.tmp-") +
           QUuid::createUuid().toString(QUuid::Id128).left(12) + QLatin1Char('-') + fi.fileName();
}
