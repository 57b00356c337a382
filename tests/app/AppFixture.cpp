/*
 * Sets up a per-test temporary folder holding a Config.db and two recording folders, opens the
 * host window over that database, and drives the station form the way an operator would. SetUp
 * must run before anything else. It builds the folders and the database, and it creates the
 * scripted prompts and recording progress objects. AbreHost then creates and shows the host.
 * Muestra only works after AbreHost, because Frm() is null until a host exists.
 * RutaGuardarGuardada opens its own connection, so it reads what is stored in the file rather than
 * what the host holds. TearDown destroys the host first, while the prompt and progress objects
 * still exist.
 */
#include "AppFixture.h"

#include "support/TestEnv.h"
#include "support/ZvmIni.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

void AppFixture::SetUp() {
    // This removes any settings file left by an earlier test, so each test starts from the
    // program's defaults.
    QFile::remove(IniFileName());
    Dir = NewTempDir(QStringLiteral("app"));
    ConfigDb = Dir + QStringLiteral("/Config.db");
    Atalayo1 = Dir + QStringLiteral("/atalayo1");
    Atalayo2 = Dir + QStringLiteral("/atalayo2");
    QDir().mkpath(Atalayo1);
    QDir().mkpath(Atalayo2);
    // Read directly: tests that never reach the server must not fail for want of one.
    CreaConfig(ConfigDb, true, qEnvironmentVariable("FIDARIAS_TEST_DB_HOST"), Atalayo1, Atalayo2);
    Prompts_ = std::make_unique<ScriptedPrompts>();
    Progress = std::make_unique<RecordingProgress>();
}

void AppFixture::TearDown() {
    // The host goes before the prompts and progress objects, so its windows are destroyed while
    // those still exist. The settings file and folder are removed last.
    Host.reset();
    Progress.reset();
    Prompts_.reset();
    QFile::remove(IniFileName());
    QDir(Dir).removeRecursively();
}

void AppFixture::CreaConfig(const QString& Path, bool Estaciones, const QString& CabinaIP,
                            const QString& Atalayo1, const QString& Atalayo2) {
    // A fresh UUID gives every call its own connection name. Repeated or overlapping calls never
    // reuse a connection Qt already has registered.
    const QString name = QStringLiteral("cfg_") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(Path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        if (Estaciones) {
            ASSERT_TRUE(q.exec(QStringLiteral(
                "CREATE TABLE Estaciones (ID integer primary key autoincrement, Nombre text, CabinaIP text, "
                "RutaAtalayo text, RutaGuardar text, Extra text, Borrado integer default 0, TS timestamp)")))
                << q.lastError().text().toStdString();
            q.prepare(
                QStringLiteral("INSERT INTO Estaciones (ID, Nombre, CabinaIP, RutaAtalayo, RutaGuardar) "
                               "VALUES (?, ?, ?, ?, ?)"));
            // The IDs are fixed at 1 and 2 so that tests can address stations by number. Both rows
            // share the same CabinaIP, and each row points at its own recording folder.
            const struct {
                int ID;
                QString Nombre, Atalayo;
            } filas[] = {{1, QStringLiteral("Radio 98.5"), Atalayo1}, {2, QStringLiteral("Ameca"), Atalayo2}};
            for (const auto& f : filas) {
                q.addBindValue(f.ID);
                q.addBindValue(f.Nombre);
                q.addBindValue(CabinaIP);
                q.addBindValue(f.Atalayo);
                q.addBindValue(QString());
                ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
            }
        } else {
            // The file exists but has no Estaciones table, for tests of a Config.db without
            // stations.
            ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE Otra (ID integer)")));
        }
        db.close();
    }
    // The database and query objects die at the closing brace above. This makes the connection
    // unused before it is removed from Qt's registry.
    QSqlDatabase::removeDatabase(name);
}

void AppFixture::AbreHost() {
    Host = std::make_unique<TFrmFidariasMain>(ConfigDb);
    Host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Host.get()));
}

// This returns an empty string when the file cannot be opened, the query fails, or no station has
// that ID.
QString AppFixture::RutaGuardarGuardada(int ID) const {
    const QString name = QStringLiteral("cfgr_") + QUuid::createUuid().toString(QUuid::Id128);
    QString out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(ConfigDb);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT RutaGuardar FROM Estaciones WHERE ID = ?"));
            q.addBindValue(ID);
            if (q.exec() && q.next()) out = q.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

void AppFixture::Muestra(int EstacionID, const QDate& Desde, const QDate& Hasta, bool Comerciales, bool Otros,
                         bool Locuciones) {
    TfrmFidarias* f = Frm();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->SeleccionaEstacion(EstacionID));
    f->Fecha1->setDate(Desde);
    f->Fecha2->setDate(Hasta);
    f->chkComerciales->setChecked(Comerciales);
    f->chkOtrosAudios->setChecked(Otros);
    f->chkLocuciones->setChecked(Locuciones);
    // The click on btnAvanzado is the "Mostrar" press. The station, dates and kinds are set first
    // so the report is built with them.
    QTest::mouseClick(f->btnAvanzado, Qt::LeftButton);
}
