#pragma once
// Where the test services and caches are. scripts/test.sh sets the variables.
#include <QString>

// "127.0.0.1:PORT" of the throwaway MariaDB; fails the calling test when unset.
QString TestDbHost();
// Password of user zuvema on it (FIDARIAS_DB_PASSWORD).
QString TestDbPassword();
// Unix socket of the throwaway server (for the mysql client in benches), may be empty.
QString TestDbSocket();
// Folder for fixtures cached across the test binaries of one build (created on demand).
QString TestCacheDir();
// A named folder below the cache folder (created on demand), shared by the runs of one build.
QString TestCacheSubdir(const QString& Name);
// A private temporary name beside Final, keeping its extension: write there, then rename onto Final,
// so test binaries running side by side never see half a file.
QString TempNameBeside(const QString& Final);
// A fresh empty folder below the cache folder, unique per call.
QString NewTempDir(const QString& Hint);
