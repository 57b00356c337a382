#pragma once
// For tests that link fidarias_db (header only): a log/dump folder of their own, a scratch MySQL
// database on the throwaway server, and SQLite files.
#include "db/ZvmDBUtils.h"
#include "support/TestEnv.h"
#include "support/zvmDebugUtils.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

// Points the log and the SQL dumps at a fresh folder for the test's lifetime.
struct LogFolder {
    QString Dir = NewTempDir(QStringLiteral("dblog"));
    LogFolder() { SetLogBaseFolder(Dir); }
    ~LogFolder() { SetLogBaseFolder(QString()); }

    QStringList LogLines() const {
        QStringList R;
        QDirIterator It(Dir + QStringLiteral("/LOGS"), {QStringLiteral("*.log")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (It.hasNext()) {
            QFile F(It.next());
            if (F.open(QIODevice::ReadOnly))
                R += QString::fromUtf8(F.readAll())
                         .split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
        }
        return R;
    }
    QStringList Dumps() const {
        return QDir(Dir + QStringLiteral("/DEBUG"))
            .entryList({QStringLiteral("SQLERROR_*.txt")}, QDir::Files, QDir::Name);
    }
    QString Read(const QString& RelPath) const {
        QFile F(Dir + QLatin1Char('/') + RelPath);
        return F.open(QIODevice::ReadOnly) ? QString::fromUtf8(F.readAll()) : QString();
    }
};

// A connection to the throwaway server with a scratch database, dropped at the end.
struct ScratchMySql {
    std::unique_ptr<TZConnection> Conn;
    QString Base;
    explicit ScratchMySql(const QString& Name) : Base(Name) {
        Conn =
            NuevaConeccion(TestDbHost(), QStringLiteral("MySQL"), QStringLiteral("zuvema"), TestDbPassword());
        if (!Conn) {
            ADD_FAILURE() << "no connection to the test server";
            return;
        }
        EjecutaSQL(Conn.get(), QStringLiteral("DROP DATABASE IF EXISTS ") + Base);
        EjecutaSQL(Conn.get(), QStringLiteral("CREATE DATABASE ") + Base);
        EjecutaSQL(Conn.get(), QStringLiteral("USE ") + Base);
    }
    ~ScratchMySql() {
        if (Conn) EjecutaSQL(Conn.get(), QStringLiteral("DROP DATABASE IF EXISTS ") + Base);
    }
};

inline std::unique_ptr<TZConnection> NewSqlite(const QString& File) {
    auto C = std::make_unique<TZConnection>();
    C->SetProtocol(kProtocolSqlite);
    C->SetDatabase(File);
    C->Connect();
    return C;
}
