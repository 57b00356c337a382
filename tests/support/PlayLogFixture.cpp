/*
 * Creates and fills play-log month tables on a MySQL server through a Qt SQL connection of its
 * own. Each table operation first registers the year's database in Bases, which the destructor
 * drops; Tablas lists the month tables this fixture made, so Agrega creates each one once. Agrega
 * turns rows into parameterized multi-row inserts, one batch per run of consecutive rows in the
 * same month table.
 */
#include "PlayLogFixture.h"

#include "TestEnv.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <gtest/gtest.h>

namespace {
// Spliced verbatim between the parentheses of CREATE TABLE; ID is the auto-increment key, so a row
// bound with a NULL ID gets the next number.
const char* const kColumnas = R"(
  ID int(11) NOT NULL AUTO_INCREMENT,
  TS timestamp NULL DEFAULT current_timestamp() ON UPDATE current_timestamp(),
  Borrado tinyint(1) unsigned DEFAULT 0,
  Extra blob NULL,
  Fecha datetime DEFAULT NULL,
  Tipo int(11) DEFAULT NULL,
  Clave varchar(30) DEFAULT NULL,
  Interprete varchar(200) DEFAULT NULL,
  Titulo varchar(200) DEFAULT NULL,
  Autor varchar(200) DEFAULT NULL,
  FechaFin datetime DEFAULT NULL,
  Duracion double DEFAULT NULL,
  TipoAudio int(11) DEFAULT NULL,
  Categoria varchar(20) DEFAULT NULL,
  Archivo varchar(255) DEFAULT NULL,
  Contrato varchar(50) DEFAULT NULL,
  Fuente varchar(25) DEFAULT NULL,
  Usuario varchar(100) DEFAULT NULL,
  Error varchar(200) DEFAULT NULL,
  Siglas varchar(20) DEFAULT NULL,
  Comando varchar(200) DEFAULT NULL,
  Cue double DEFAULT NULL,
  BassChannel bigint(20) DEFAULT NULL,
  VersionOndaria varchar(20) DEFAULT NULL,
  PRIMARY KEY (ID))";

// Upper bound on rows per INSERT; a full batch binds 400 × 12 = 4800 values.
constexpr int kPorLote = 400;

QVariant TextoONull(const QString& S) {
    return S.isEmpty() ? QVariant() : QVariant(S);
}

// A text without the ".zzz" part fails the first format and parses with the second; any other text
// yields an invalid QDateTime, which Agrega reports.
QDateTime Momento(const QString& S) {
    QDateTime D = QDateTime::fromString(S, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    if (!D.isValid()) D = QDateTime::fromString(S, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return D;
}
} // namespace

QString PlayLogFixture::Tabla(int Year, int Month) {
    return QStringLiteral("REPORTES_ONDARIA_%1.R%2")
        .arg(Year, 4, 10, QLatin1Char('0'))
        .arg(Month, 2, 10, QLatin1Char('0'));
}

PlayLogFixture::PlayLogFixture() {
    Name = QStringLiteral("playlog_") + QUuid::createUuid().toString(QUuid::Id128);
    Db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), Name);
    const QString H = TestDbHost();
    // The text is split at its last colon: "localhost:3307" gives host localhost and port 3307;
    // with no colon, or one only at position 0, the whole text is the host and the port is 3306.
    const int Colon = H.lastIndexOf(QLatin1Char(':'));
    Db.setHostName(Colon > 0 ? H.left(Colon) : H);
    Db.setPort(Colon > 0 ? H.mid(Colon + 1).toInt() : 3306);
    Db.setUserName(QStringLiteral("zuvema"));
    Db.setPassword(TestDbPassword());
    Db.setDatabaseName(QStringLiteral("mysql"));
    Db.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=5"));
    if (!Db.open())
        ADD_FAILURE() << "play-log fixture cannot connect: " << Db.lastError().text().toStdString();
}

PlayLogFixture::~PlayLogFixture() {
    // Registered databases are dropped only if the connection opened.
    if (Db.isOpen())
        for (const QString& B : Bases)
            QSqlQuery(Db).exec(QStringLiteral("DROP DATABASE IF EXISTS ") + B);
    Db.close();
    // The handle is reset before removeDatabase so the fixture no longer holds a copy of the
    // connection when Qt removes it by name.
    Db = QSqlDatabase();
    QSqlDatabase::removeDatabase(Name);
}

QString PlayLogFixture::Host() const {
    return TestDbHost();
}

void PlayLogFixture::Sql(const QString& Statement) {
    QSqlQuery Q(Db);
    if (!Q.exec(Statement))
        ADD_FAILURE() << "fixture statement failed: " << Q.lastError().text().toStdString() << "\n"
                      << Statement.toStdString();
}

void PlayLogFixture::CreaTabla(int Year, int Month) {
    const QString Base = QStringLiteral("REPORTES_ONDARIA_%1").arg(Year, 4, 10, QLatin1Char('0'));
    if (!Bases.contains(Base)) {
        Sql(QStringLiteral("CREATE DATABASE IF NOT EXISTS ") + Base);
        Bases << Base;
    }
    const QString T = Tabla(Year, Month);
    // Dropping first gives an empty table even when one of that name already exists.
    Sql(QStringLiteral("DROP TABLE IF EXISTS ") + T);
    Sql(QStringLiteral("CREATE TABLE ") + T + QStringLiteral(" (") + QLatin1String(kColumnas) +
        QLatin1Char(')'));
    if (!Tablas.contains(T)) Tablas << T;
}

void PlayLogFixture::BorraTabla(int Year, int Month) {
    const QString Base = QStringLiteral("REPORTES_ONDARIA_%1").arg(Year, 4, 10, QLatin1Char('0'));
    // The year's database is created and registered here too, so it is dropped at the end even
    // when this is the first call for that year.
    if (!Bases.contains(Base)) {
        Sql(QStringLiteral("CREATE DATABASE IF NOT EXISTS ") + Base);
        Bases << Base;
    }
    Sql(QStringLiteral("DROP TABLE IF EXISTS ") + Tabla(Year, Month));
    Tablas.removeAll(Tabla(Year, Month));
}

void PlayLogFixture::AseguraTabla(int Year, int Month) {
    // Checks only Tablas, not the server: a month table this fixture did not make is replaced with
    // an empty one.
    if (!Tablas.contains(Tabla(Year, Month))) CreaTabla(Year, Month);
}

void PlayLogFixture::Agrega(const QList<TFilaLog>& Filas) {
    // Group consecutive rows of one month table into multi-row inserts.
    int I = 0;
    while (I < Filas.size()) {
        const QDateTime D = Momento(Filas[I].Fecha);
        if (!D.isValid()) {
            ADD_FAILURE() << "fixture row with a bad Fecha: " << Filas[I].Fecha.toStdString();
            return;
        }
        AseguraTabla(D.date().year(), D.date().month());
        const QString T = Tabla(D.date().year(), D.date().month());
        int J = I;
        // Rows in March, March, April give one INSERT of two rows, then one of one; a bad Fecha
        // mid-run ends the batch and is reported when the outer loop reaches it.
        while (J < Filas.size() && J - I < kPorLote) {
            const QDateTime DJ = Momento(Filas[J].Fecha);
            if (!DJ.isValid() || Tabla(DJ.date().year(), DJ.date().month()) != T) break;
            ++J;
        }
        QString Sentencia =
            QStringLiteral("INSERT INTO ") + T +
            QStringLiteral(" (ID, Fecha, FechaFin, Tipo, Clave, Titulo, Duracion, TipoAudio, Fuente, "
                           "Interprete, Error, Comando) VALUES ");
        for (int K = I; K < J; ++K)
            Sentencia +=
                QStringLiteral("(?,?,?,?,?,?,?,?,?,?,?,?)") + (K + 1 < J ? QStringLiteral(",") : QString());
        QSqlQuery Q(Db);
        Q.prepare(Sentencia);
        for (int K = I; K < J; ++K) {
            const TFilaLog& F = Filas[K];
            // Bind order must follow the column list; an ID of 0 or less binds NULL so the table
            // assigns one, and a negative Duracion binds NULL.
            Q.addBindValue(F.ID > 0 ? QVariant(F.ID) : QVariant());
            Q.addBindValue(F.Fecha);
            Q.addBindValue(TextoONull(F.FechaFin));
            Q.addBindValue(F.Tipo);
            Q.addBindValue(TextoONull(F.Clave));
            Q.addBindValue(F.Titulo);
            Q.addBindValue(F.Duracion < 0 ? QVariant() : QVariant(F.Duracion));
            Q.addBindValue(F.TipoAudio);
            Q.addBindValue(TextoONull(F.Fuente));
            Q.addBindValue(TextoONull(F.Interprete));
            Q.addBindValue(TextoONull(F.Error));
            Q.addBindValue(TextoONull(F.Comando));
        }
        // A failed batch stops the call; earlier batches stay inserted.
        if (!Q.exec()) {
            ADD_FAILURE() << "fixture insert failed: " << Q.lastError().text().toStdString();
            return;
        }
        I = J;
    }
}
