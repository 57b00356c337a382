#pragma once
// The one road to the databases: connections with retries, query objects that leave an SQL dump
// when they fail, statement helpers, database/table checks, wiring a form's datasets, select-list
// text work, and loading query results into memory tables.
#include "platform/memtable/DataSet.h"
#include "platform/memtable/MemTable.h"
#include "support/ZvmExceptions.h"

#include <QObject>
#include <QSqlDatabase>
#include <QSqlField>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

inline const QString kProtocolMySql = QStringLiteral("mysql-5");
inline const QString kProtocolSqlite = QStringLiteral("sqlite-3");
inline constexpr int kMySqlDefaultPort = 3306;

// A database connection over QSqlDatabase, each with a connection name of its own.
// Protocols: "mysql-5" (QMYSQL) and "sqlite-3" (QSQLITE; Database is the file path).
// For MySQL the host may carry the port as "host:port"; otherwise Port (0: 3306) is used.
// Freed objects disconnect and drop their QSqlDatabase.
class TZConnection : public QObject {
    Q_OBJECT
public:
    explicit TZConnection(QObject* Owner = nullptr);
    ~TZConnection() override;

    QString HostName() const { return FHost; }
    void SetHostName(const QString& V) { FHost = V; }
    QString Database() const { return FDatabase; }
    void SetDatabase(const QString& V) { FDatabase = V; }
    QString User() const { return FUser; }
    void SetUser(const QString& V) { FUser = V; }
    QString Password() const { return FPassword; }
    void SetPassword(const QString& V) { FPassword = V; }
    QString Protocol() const { return FProtocol; }
    void SetProtocol(const QString& V) { FProtocol = V; }
    int Port() const { return FPort; }
    void SetPort(int V) { FPort = V; }
    // Seconds a MySQL connect may take (MYSQL_OPT_CONNECT_TIMEOUT).
    int ConnectTimeout() const { return FTimeout; }
    void SetConnectTimeout(int Seconds) { FTimeout = Seconds; }

    bool IsMySql() const {
        return FProtocol.left(5).compare(QLatin1String("mysql"), Qt::CaseInsensitive) == 0;
    }
    bool IsSqlite() const {
        return FProtocol.left(6).compare(QLatin1String("sqlite"), Qt::CaseInsensitive) == 0;
    }

    // Raises EDatabaseError when the driver refuses.
    void Connect();
    void Disconnect();
    bool Connected() const;

    // The Qt handle (invalid before the first Connect).
    QSqlDatabase Db() const;
    QString ConnectionName() const { return FName; }

signals:
    // Each successful connect.
    void AfterConnect();
    // Before a disconnect or the end of the object: queries on it close themselves.
    void BeforeDisconnect();

private:
    QString FName;
    QString FHost, FDatabase, FUser, FPassword, FProtocol = kProtocolMySql;
    int FPort = 0;
    int FTimeout = 10;
    bool Added = false;
};

// The process-wide default connection (not owned; nullptr until start-up sets it).
TZConnection* DefaultConnection();
void SetDefaultConnection(TZConnection* Connection);

// A query with SQL text kept as lines, bound parameters by name (":name" placeholders) and the
// current row's fields. Freed with its owner when it has one.
class TZQuery : public TDataSet {
    Q_OBJECT
public:
    explicit TZQuery(QObject* Owner = nullptr);
    ~TZQuery() override;

    TZConnection* Connection() const { return FConnection; }
    void SetConnection(TZConnection* C);

    QStringList& SQL() { return Lines; }
    const QStringList& SQL() const { return Lines; }
    QString SQLText() const { return Lines.join(QLatin1Char('\n')); }
    void SetSQLText(const QString& Text);
    // Bound values for ":name" placeholders; kept until ClearParams or new SQL text.
    void SetParam(const QString& Name, const QVariant& Value);
    void ClearParams() { Params.clear(); }

    // Runs a statement that returns rows; raises EDatabaseError.
    void Open() override;
    void Close() override;
    bool Active() const override { return IsOpen; }
    // Runs a statement that returns no rows; raises EDatabaseError.
    void ExecSQL();
    // Rows changed by the last ExecSQL as the driver tells (-1 when unknown).
    int RowsAffected() const { return FRowsAffected; }

    void First() override;
    void Next() override;
    bool Eof() const override { return EofFlag; }
    int RecordCount() const override;
    int RecNo() const override { return IsOpen && !EofFlag ? Cur + 1 : (IsOpen ? Cur : 0); }

    // Raw value of a column of the current row as the driver gives it.
    QVariant RawValue(int Col) const;

protected:
    // Slot order: opening, then executing. Overridden by TZVMZQuery.
    virtual void InternalOpen();
    virtual void InternalExecute();
    void CheckConnection() const;

private:
    void BuildFields();
    void Prepare(QSqlQuery& Q) const;

    TZConnection* FConnection = nullptr;
    QStringList Lines;
    QVariantMap Params;
    std::unique_ptr<QSqlQuery> Q;
    bool IsOpen = false;
    bool EofFlag = true;
    int Cur = 0;
    mutable int CachedCount = -1;
    int FRowsAffected = -1;
};

// The system's query class: every failing open or execute leaves an SQL dump (the SQL lines
// joined by CR LF) and raises the same error again.
class TZVMZQuery : public TZQuery {
    Q_OBJECT
public:
    using TZQuery::TZQuery;

    // Copies the current row into Target's current row (Target in append or edit state), field by
    // field by name ignoring letter case; fields Target lacks are passed over.
    void CopiaRegistro(TDataSet* Target);

protected:
    void InternalOpen() override;
    void InternalExecute() override;
};

// Field type of a column the driver reports (MySQL TIME as ftTime, DATETIME as ftDateTime).
TFieldType FieldTypeOfColumn(const QSqlField& Column, bool MySql);

// ---- Connections ----
// A new connected MySQL connection (protocol "mysql-5", port 3306 unless the host says
// "host:port"), owned by the caller, or nullptr after 11 logged failed attempts. Never raises.
std::unique_ptr<TZConnection> NuevaConeccion(const QString& Host, const QString& Database,
                                             const QString& User, const QString& Password);
// True when Connection is connected with these settings; reconnects only when something differs
// or it is not connected. A connect error is appended to Errors and gives false.
bool VerificaConeccion(TZConnection* Connection, const QString& Host, const QString& Database,
                       const QString& User, const QString& Password, QString& Errors);

// ---- Query objects ----
// A new TZVMZQuery on Connection, owned by the caller; nullptr after 11 logged failed attempts.
std::unique_ptr<TZVMZQuery> NuevoQry(TZConnection* Connection);
// The same, owned (and freed) by Owner.
TZVMZQuery* NuevoQry(TZConnection* Connection, QObject* Owner);
// NuevoQry, SQL text, Open. Errors of the open reach the caller (after the dump); the query is
// freed then. Raises EDatabaseError when no query object could be made.
std::unique_ptr<TZVMZQuery> AbrirQry(TZConnection* Connection, const QString& Sql);
// The same with values for the statement's ":name" placeholders.
std::unique_ptr<TZVMZQuery> AbrirQry(TZConnection* Connection, const QString& Sql, const QVariantMap& Params);
TZVMZQuery* AbrirQry(TZConnection* Connection, const QString& Sql, QObject* Owner);
// Runs a statement that returns no rows. INSERT on MySQL: the new identifier; UPDATE/DELETE on
// MySQL: rows changed; otherwise -1. FileName (when given) receives the SQL text first.
qint64 EjecutaSQL(TZConnection* Connection, const QString& Sql, const QString& FileName = QString());
// Gives the form's query children (tag 0 or 1) the connection, then opens its dataset children
// (tag 0 or 2; queries only when connected). Errors are logged in debug mode and passed over.
void AssignConnections(TZConnection* Connection, QObject* Form);

// ---- Databases and tables (MySQL) ----
bool ExisteBaseDatos(TZConnection* Connection, const QString& Name);
bool ExisteBaseDatosEnServidor(const QString& Host, const QString& User, const QString& Password,
                               const QString& Name);
bool ExisteTabla(TZConnection* Connection, const QString& Database, const QString& Table);
bool CreaBaseDatos(TZConnection* Connection, const QString& Name, QString& Errors,
                   const QString& Collation = QString());

// ---- Select lists (text only) ----
QStringList ColumnasSelect(const QString& Sql);
QString ExtraeSubSelect(const QString& Sql);
QString AliasColumna(const QString& Item);
QStringList NombresColumnas(const QString& Sql, bool StripQualifier = false);

// ---- Memory-table loading ----
// Fills Table with the rows of Sql (see the source for the order of steps). Errors reach the
// caller; an error while opening the query leaves Table untouched.
void CargaMemoria(TMemTable* Table, TZConnection* Connection, const QString& Sql, const QString& Caption,
                  bool ShowProgressBar, bool ClearFields, bool CopyStructure);
// The same with values for the statement's ":name" placeholders.
void CargaMemoria(TMemTable* Table, TZConnection* Connection, const QString& Sql, const QVariantMap& Params,
                  const QString& Caption, bool ShowProgressBar, bool ClearFields, bool CopyStructure);
void CopiaEstructura(TDataSet* Query, TMemTable* Table, bool ClearFields);
// Adds a field like Field (name and type; wide text as text); non-data fields are passed over.
void AgregaCampoComo(const TField* Field, TMemTable* Table);
TField* AgregaCampo(TMemTable* Table, const QString& Name, TFieldType Type,
                    TFieldKind Kind = TFieldKind::fkData);
void LimpiaCampos(TMemTable* Table);
