/*
 * Wraps Qt SQL for the program's data layer. TZConnection owns one named QSqlDatabase entry, and
 * TZQuery reads a forward-only result from it, building one TQueryField per column and re-running
 * its statement to go back to the first row or to count rows. TZVMZQuery adds an SQL dump when a
 * statement fails. The free functions build on these: they create connections and queries with
 * repeated attempts, execute statements, attach a form's datasets, inspect databases and tables,
 * split select lists and copy results into memory tables. Queries close themselves when their
 * connection emits BeforeDisconnect.
 */
#include "db/ZvmDBUtils.h"

#include "support/ZvmProgress.h"
#include "support/ZvmStrings.h"
#include "support/zvmDebugUtils.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <atomic>

namespace {

// Number of attempts made by NuevaConeccion and CreaQry; the logged attempt index starts at 0 in
// the first and at 1 in the second.
constexpr int kIntentos = 11;

// MySQL column type codes (mysql_com.h), as QSqlField::typeID() reports them for QMYSQL.
enum : int {
    myTimestamp = 7,
    myDate = 10,
    myTime = 11,
    myDateTime = 12,
    myNewDate = 14,
    myTinyBlob = 249,
    myMediumBlob = 250,
    myLongBlob = 251,
    myBlob = 252,
};

// The QPointer returns to null by itself when the default TZConnection is destroyed, so
// DefaultConnection never hands back a deleted object.
QPointer<TZConnection>& DefaultConn() {
    static QPointer<TZConnection> C;
    return C;
}

// Falls back to a fixed message when the driver's text is blank, so a thrown EDatabaseError always
// carries readable text.
QString SqlErrorText(const QSqlError& E) {
    QString T = E.text().trimmed();
    return T.isEmpty() ? QStringLiteral("Error desconocido del servidor") : T;
}

// Identifier as it goes into a statement: plain names unchanged, anything else between backticks
// so that a name can never add to the statement.
QString Identificador(const QString& Name) {
    static const QRegularExpression Plain(QStringLiteral("^[A-Za-z0-9_$]+$"));
    if (Plain.match(Name).hasMatch()) return Name;
    QString N = Name;
    // Backticks inside the name are doubled: a name x`y becomes `x``y`, while a name such as my-db
    // simply becomes `my-db`.
    N.replace(QLatin1Char('`'), QStringLiteral("``"));
    return QLatin1Char('`') + N + QLatin1Char('`');
}

void AppendError(QString& Errors, const QString& Text) {
    // The separator goes in only between messages, so the first message is stored without a
    // leading line break.
    if (!Errors.isEmpty()) Errors += QStringLiteral("\n\r");
    Errors += Text;
}

// A field of a query: reads the current row of the driver's result, converted to the canonical
// value of its type (MySQL TIME text becomes a span in ms, moments become naive).
class TQueryField : public TField {
public:
    // Holds no value of its own: Col is the column index in the driver's record, and every read
    // goes to the query's current row.
    TQueryField(TZQuery* Q, const QString& Name, TFieldType Type, int Size, int Col)
        : TField(Q, Name, Type, Size, TFieldKind::fkData), Query(Q), Col(Col) {}
    QVariant Value() const override {
        const QVariant V = Query->RawValue(Col);
        // RawValue gives an invalid QVariant for a closed query, for a position past the end and
        // for a NULL column; all three read as NULL here.
        if (!V.isValid()) return {};
        try {
            return CoerceFieldValue(DataType(), 0, V);
        } catch (const EConvertError&) {
            // A value the type cannot hold (a zero date, say) reads as NULL.
            return {};
        }
    }

private:
    TZQuery* Query;
    int Col;
};

} // namespace

// ---- TZConnection ----

TZConnection::TZConnection(QObject* Owner) : QObject(Owner) {
    // The counter gives each connection its own registry name (fidarias_conn_1, fidarias_conn_2,
    // ...), because QSqlDatabase keys connections by name.
    static std::atomic<int> Counter{0};
    FName = QStringLiteral("fidarias_conn_%1").arg(++Counter);
}

TZConnection::~TZConnection() {
    // Emitted first so that attached queries (see SetConnection) drop their results before the
    // database handle closes.
    emit BeforeDisconnect();
    if (Added) {
        {
            // Kept in its own scope so this QSqlDatabase copy is released before removeDatabase,
            // which Qt expects to find no handle still in use.
            QSqlDatabase D = QSqlDatabase::database(FName, false);
            D.close();
        }
        QSqlDatabase::removeDatabase(FName);
    }
}

QSqlDatabase TZConnection::Db() const {
    // Before the first Connect the name is not registered yet, so an invalid QSqlDatabase comes
    // back; the false argument keeps this lookup from opening anything.
    return Added ? QSqlDatabase::database(FName, false) : QSqlDatabase();
}

bool TZConnection::Connected() const {
    return Added && Db().isOpen();
}

void TZConnection::Disconnect() {
    // Only closes the handle and keeps the registry entry, so the next Connect reuses it; attached
    // queries are closed through BeforeDisconnect.
    if (!Added) return;
    emit BeforeDisconnect();
    Db().close();
}

void TZConnection::Connect() {
    const QString Driver = IsMySql()    ? QStringLiteral("QMYSQL")
                           : IsSqlite() ? QStringLiteral("QSQLITE")
                                        : QString();
    // The protocol is checked before the Connected shortcut, so an unsupported protocol always
    // throws.
    if (Driver.isEmpty()) throw EDatabaseError(QStringLiteral("Protocolo no soportado: %1").arg(FProtocol));
    // Settings changed while open take no effect here; they apply only after Disconnect, which is
    // the path VerificaConeccion takes.
    if (Connected()) return;
    // A changed protocol leaves an entry registered for the other driver, so it is dropped and
    // added again with the right driver.
    if (Added && Db().driverName() != Driver) {
        QSqlDatabase::removeDatabase(FName);
        Added = false;
    }
    if (!Added) {
        QSqlDatabase::addDatabase(Driver, FName);
        Added = true;
    }
    QSqlDatabase D = Db();
    if (!D.isValid())
        throw EDatabaseError(QStringLiteral("No está disponible el controlador %1").arg(Driver));
    if (IsMySql()) {
        QString Host = FHost.trimmed();
        int P = FPort > 0 ? FPort : kMySqlDefaultPort;
        // A host holding exactly one colon carries its own port: "db.local:3307" gives host
        // "db.local" and port 3307, overriding FPort. A leading colon or several colons leave the
        // host untouched, and a port outside 1..65535 throws.
        const int Colon = Host.lastIndexOf(QLatin1Char(':'));
        if (Colon > 0 && Host.indexOf(QLatin1Char(':')) == Colon) {
            bool Ok = false;
            const int HostPort = Host.mid(Colon + 1).toInt(&Ok);
            if (!Ok || HostPort <= 0 || HostPort > 65535)
                throw EDatabaseError(QStringLiteral("Puerto no válido en la dirección %1").arg(FHost));
            P = HostPort;
            Host.truncate(Colon);
        }
        D.setHostName(Host);
        D.setPort(P);
        // The server's own database is "mysql" on every platform; Windows servers also accept
        // other letter cases, servers here do not.
        D.setDatabaseName(FDatabase.compare(QLatin1String("mysql"), Qt::CaseInsensitive) == 0
                              ? QStringLiteral("mysql")
                              : FDatabase);
        D.setUserName(FUser);
        D.setPassword(FPassword);
        // The connect timeout is at least 1, so an FTimeout of 0 or less becomes 1.
        D.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(std::max(1, FTimeout)));
    } else {
        // For SQLite the database name is the database file.
        D.setDatabaseName(FDatabase);
    }
    // AfterConnect fires only after a successful open; on failure the driver's error is thrown.
    if (!D.open()) throw EDatabaseError(SqlErrorText(D.lastError()));
    emit AfterConnect();
}

TZConnection* DefaultConnection() {
    return DefaultConn().data();
}
void SetDefaultConnection(TZConnection* Connection) {
    // Stores the pointer only; the default connection stays owned by whoever created it.
    DefaultConn() = Connection;
}

// ---- TZQuery ----

TZQuery::TZQuery(QObject* Owner) : TDataSet(Owner) {}

TZQuery::~TZQuery() = default;

void TZQuery::SetConnection(TZConnection* C) {
    if (C == FConnection) return;
    // Any open result belongs to the old connection, so it is closed before the switch; all
    // signals from the old connection to this query are then dropped.
    Close();
    if (FConnection) disconnect(FConnection, nullptr, this, nullptr);
    FConnection = C;
    if (C) {
        // A result never outlives its connection's handle: closing or destroying the connection
        // closes the query first.
        connect(C, &TZConnection::BeforeDisconnect, this, &TZQuery::Close);
        // After the connection is destroyed, CheckConnection finds null and throws instead of
        // reaching a deleted object.
        connect(C, &QObject::destroyed, this, [this] { FConnection = nullptr; });
    }
}

void TZQuery::SetSQLText(const QString& Text) {
    Close();
    // Splits on any of the three line endings. Splitting an empty text still yields one empty
    // line, hence the clear below.
    Lines = Text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    if (Text.isEmpty()) Lines.clear();
    // New text drops every bound parameter, so parameters must be set after the text, as AbrirQry
    // does.
    Params.clear();
}

void TZQuery::SetParam(const QString& Name, const QVariant& Value) {
    // Names are stored with a leading colon, so "Id" and ":Id" refer to the same placeholder.
    Params.insert(Name.startsWith(QLatin1Char(':')) ? Name : QLatin1Char(':') + Name, Value);
}

void TZQuery::CheckConnection() const {
    if (!FConnection) throw EDatabaseError(QStringLiteral("%1: Conexión no asignada").arg(objectName()));
    // Connects on first use, so a query can be opened on a connection that was configured but
    // never opened.
    if (!FConnection->Connected()) FConnection->Connect();
}

void TZQuery::Prepare(QSqlQuery& Query) const {
    if (!Query.prepare(SQLText())) throw EDatabaseError(SqlErrorText(Query.lastError()));
    for (auto It = Params.cbegin(); It != Params.cend(); ++It)
        Query.bindValue(It.key(), It.value());
}

void TZQuery::Open() {
    // Already open means nothing to do; running the statement again needs Close first, as First
    // does.
    if (IsOpen) return;
    InternalOpen();
}

void TZQuery::InternalOpen() {
    CheckConnection();
    // The new result is kept in NewQ and moves into Q only after it has run and proved to be a
    // SELECT, so a failing statement leaves the query closed.
    auto NewQ = std::make_unique<QSqlQuery>(FConnection->Db());
    // Forward only: a scrollable MySQL result seeks from its first row on every step.
    NewQ->setForwardOnly(true);
    bool Ok;
    if (Params.isEmpty()) {
        Ok = NewQ->exec(SQLText());
    } else {
        Prepare(*NewQ);
        Ok = NewQ->exec();
    }
    if (!Ok) throw EDatabaseError(SqlErrorText(NewQ->lastError()));
    if (!NewQ->isSelect()) throw EDatabaseError(QStringLiteral("La sentencia no devolvió registros"));
    Q = std::move(NewQ);
    // size() is -1 when the driver cannot report it (SQLite); RecordCount then counts the rows
    // itself.
    CachedCount = Q->size();
    IsOpen = true;
    BuildFields();
    Cur = 0;
    // Positions on the first row at once; an empty result sets Eof immediately.
    EofFlag = !Q->next();
}

void TZQuery::BuildFields() {
    FieldList.clear();
    const QSqlRecord R = Q->record();
    // MySQL type codes are consulted only on a MySQL connection; other drivers go by the Qt meta
    // type alone.
    const bool My = FConnection && FConnection->IsMySql();
    for (int I = 0; I < R.count(); ++I) {
        const QSqlField F = R.field(I);
        const TFieldType T = FieldTypeOfColumn(F, My);
        // Columns keep record order with Col equal to their index; only string columns carry a
        // size (the driver's length), all others 0.
        FieldList.push_back(
            std::make_unique<TQueryField>(this, F.name(), T, T == ftString ? int(F.length()) : 0, I));
    }
}

void TZQuery::Close() {
    // Every TField obtained from this query is destroyed here with FieldList, so field pointers
    // must not be kept across a Close.
    if (!IsOpen && !Q) return;
    Q.reset();
    FieldList.clear();
    IsOpen = false;
    EofFlag = true;
    Cur = 0;
    // -1 makes the next RecordCount ask again after the statement is reopened.
    CachedCount = -1;
}

void TZQuery::ExecSQL() {
    // The statement need not return rows; any open result is closed first.
    Close();
    InternalExecute();
}

void TZQuery::InternalExecute() {
    CheckConnection();
    QSqlQuery E(FConnection->Db());
    bool Ok;
    if (Params.isEmpty()) {
        Ok = E.exec(SQLText());
    } else {
        Prepare(E);
        Ok = E.exec();
    }
    if (!Ok) throw EDatabaseError(SqlErrorText(E.lastError()));
    // The driver reports -1 when it cannot tell how many rows were touched.
    FRowsAffected = E.numRowsAffected();
}

void TZQuery::First() {
    if (!IsOpen)
        throw EDatabaseError(
            QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(objectName()));
    // Cur 0 means the first row is already current, so nothing is run again.
    if (Cur == 0) return;
    // Results are read forward only: going back runs the statement again.
    Close();
    Open();
}

void TZQuery::Next() {
    // Closed or at the end is a silent no-op; Cur counts the rows stepped past the first.
    if (!IsOpen || EofFlag) return;
    if (Q->next())
        ++Cur;
    else
        EofFlag = true;
}

int TZQuery::RecordCount() const {
    if (!IsOpen) return 0;
    // The count stays cached until Close, so repeated calls do not run the statement again.
    if (CachedCount >= 0) return CachedCount;
    // SQLite cannot tell the size of a result: count it on a second run of the statement.
    QSqlQuery C(FConnection->Db());
    C.setForwardOnly(true);
    bool Ok;
    if (Params.isEmpty()) {
        Ok = C.exec(SQLText());
    } else {
        Prepare(C);
        Ok = C.exec();
    }
    int N = 0;
    // A failed second run counts as 0 rows and is cached like a real count; for three rows next()
    // succeeds three times and N ends at 3.
    if (Ok)
        while (C.next())
            ++N;
    CachedCount = N;
    return N;
}

QVariant TZQuery::RawValue(int Col) const {
    if (!IsOpen || EofFlag || Q->isNull(Col)) return {};
    return Q->value(Col);
}

// Picks the field type of a result column. For MySQL the raw column code decides dates, times and
// the four blob codes. A blob column is ftBlob only when Qt reads it as QByteArray, otherwise
// ftMemo, so text columns reported under blob codes come out as memo.
TFieldType FieldTypeOfColumn(const QSqlField& Column, bool MySql) {
    const int Id = Column.metaType().id();
    if (MySql) {
        switch (Column.typeID()) {
        case myTime:
            return ftTime;
        case myDateTime:
        case myTimestamp:
            return ftDateTime;
        case myDate:
        case myNewDate:
            return ftDate;
        case myTinyBlob:
        case myMediumBlob:
        case myLongBlob:
        case myBlob:
            return Id == QMetaType::QByteArray ? ftBlob : ftMemo;
        default:
            break;
        }
    }
    // Anything else a driver gives is read as text.
    const TFieldType T = FieldTypeOfMetaType(Id);
    return T == ftUnknown ? ftString : T;
}

// ---- TZVMZQuery ----

namespace {
// Runs Run and, on a std::exception, dumps the statement text joined with CRLF, then rethrows the
// original exception unchanged. Exceptions of other types pass through with no dump.
template <typename F> void WithDump(const TZQuery* Q, F&& Run) {
    try {
        Run();
    } catch (const std::exception& E) {
        try {
            DumpSqlError(E, Q->SQL().join(kCRLF));
        } catch (const std::exception& DumpError) {
            // The statement's error matters more than a dump that could not be written.
            WriteLog(QStringLiteral("ZvmDBUtils: no se pudo escribir el volcado SQL -> %1: %2")
                         .arg(ErrorClassName(DumpError), ErrorMessage(DumpError)));
        }
        throw;
    }
}
} // namespace

void TZVMZQuery::InternalOpen() {
    WithDump(this, [this] { TZQuery::InternalOpen(); });
}

void TZVMZQuery::InternalExecute() {
    WithDump(this, [this] { TZQuery::InternalExecute(); });
}

// Copies the current row into same-named fields of Target and skips fields that Target lacks. Text
// types go over as strings, and a NULL stays NULL.
void TZVMZQuery::CopiaRegistro(TDataSet* Target) {
    for (int I = 0; I < FieldCount(); ++I) {
        const TField* Src = Fields(I);
        TField* Dst = Target->FindField(Src->FieldName());
        if (!Dst) continue;
        if (IsTextType(Src->DataType()))
            Dst->SetValue(Src->IsNull() ? QVariant() : QVariant(Src->AsString()));
        else
            Dst->SetValue(Src->Value());
    }
}

// ---- Connections ----

std::unique_ptr<TZConnection> NuevaConeccion(const QString& Host, const QString& Database,
                                             const QString& User, const QString& Password) {
    // Each attempt builds a new connection, and a failed one is destroyed when C leaves the try
    // block. Attempts follow one another with no pause. After all 11 fail, null is returned and no
    // std::exception escapes.
    for (int Intento = 0; Intento < kIntentos; ++Intento) {
        try {
            auto C = std::make_unique<TZConnection>();
            C->SetUser(User);
            C->SetPassword(Password);
            C->SetHostName(Host);
            C->SetDatabase(Database);
            C->SetProtocol(kProtocolMySql);
            C->SetPort(kMySqlDefaultPort);
            C->Connect();
            return C;
        } catch (const std::exception& E) {
            WriteLog(QStringLiteral("ZvmDBUtils.NuevaConeccion: Error al conectarse(%1) -> %2: %3")
                         .arg(Intento)
                         .arg(ErrorClassName(E), ErrorMessage(E)));
        }
    }
    return nullptr;
}

// Host, database, user and protocol are compared case-insensitively, so host "DBSRV" against
// "dbsrv" is no change. The password must match exactly. Errors is appended to, not cleared.
bool VerificaConeccion(TZConnection* Connection, const QString& Host, const QString& Database,
                       const QString& User, const QString& Password, QString& Errors) {
    if (!Connection) {
        AppendError(Errors, QStringLiteral("Conexión no asignada"));
        return false;
    }
    bool Changed = false;
    if (Connection->HostName().compare(Host, Qt::CaseInsensitive) != 0) {
        Connection->SetHostName(Host);
        Changed = true;
    }
    if (Connection->Database().compare(Database, Qt::CaseInsensitive) != 0) {
        Connection->SetDatabase(Database);
        Changed = true;
    }
    if (Connection->User().compare(User, Qt::CaseInsensitive) != 0) {
        Connection->SetUser(User);
        Changed = true;
    }
    if (Connection->Password() != Password) {
        Connection->SetPassword(Password);
        Changed = true;
    }
    if (Connection->Protocol().compare(kProtocolMySql, Qt::CaseInsensitive) != 0) {
        Connection->SetProtocol(kProtocolMySql);
        Changed = true;
    }
    // Reconnects only when a setting changed or the connection is not open; Disconnect makes
    // Connect apply the new settings.
    if (!Changed && Connection->Connected()) return true;
    try {
        Connection->Disconnect();
        Connection->Connect();
        return true;
    } catch (const std::exception& E) {
        AppendError(Errors, ErrorMessage(E));
        return false;
    }
}

// ---- Query objects ----

namespace {
TZVMZQuery* CreaQry(TZConnection* Connection, QObject* Owner) {
    // With an Owner the query gets a Qt parent and is deleted with it; with none, the caller owns
    // the returned pointer. Null comes back after all attempts fail.
    for (int Intento = 1; Intento <= kIntentos; ++Intento) {
        try {
            auto Q = std::make_unique<TZVMZQuery>();
            Q->SetConnection(Connection);
            if (Owner) Q->setParent(Owner);
            return Q.release();
        } catch (const std::exception& E) {
            WriteLog(QStringLiteral("ZvmDBUtils.NuevoQry: Error al crear TZVMZQuery (%1) -> %2: %3")
                         .arg(Intento)
                         .arg(ErrorClassName(E), ErrorMessage(E)));
        }
    }
    return nullptr;
}

std::unique_ptr<TZVMZQuery> NuevoQryOrRaise(TZConnection* Connection) {
    std::unique_ptr<TZVMZQuery> Q = NuevoQry(Connection);
    // Turns the null from repeated failed creation into an exception for callers that need a
    // query.
    if (!Q) throw EDatabaseError(QStringLiteral("No fue posible crear el query"));
    return Q;
}
} // namespace

std::unique_ptr<TZVMZQuery> NuevoQry(TZConnection* Connection) {
    return std::unique_ptr<TZVMZQuery>(CreaQry(Connection, nullptr));
}

TZVMZQuery* NuevoQry(TZConnection* Connection, QObject* Owner) {
    return CreaQry(Connection, Owner);
}

std::unique_ptr<TZVMZQuery> AbrirQry(TZConnection* Connection, const QString& Sql) {
    return AbrirQry(Connection, Sql, QVariantMap());
}

std::unique_ptr<TZVMZQuery> AbrirQry(TZConnection* Connection, const QString& Sql,
                                     const QVariantMap& Params) {
    // The text goes in before the parameters, because SetSQLText clears them. If Open throws, the
    // unique_ptr deletes the query.
    std::unique_ptr<TZVMZQuery> Q = NuevoQryOrRaise(Connection);
    Q->SetSQLText(Sql);
    for (auto It = Params.cbegin(); It != Params.cend(); ++It)
        Q->SetParam(It.key(), It.value());
    Q->Open();
    return Q;
}

TZVMZQuery* AbrirQry(TZConnection* Connection, const QString& Sql, QObject* Owner) {
    std::unique_ptr<TZVMZQuery> Q = AbrirQry(Connection, Sql);
    // With a null Owner the caller owns the returned query.
    if (Owner) Q->setParent(Owner);
    return Q.release();
}

qint64 EjecutaSQL(TZConnection* Connection, const QString& Sql, const QString& FileName) {
    std::unique_ptr<TZVMZQuery> Q = NuevoQryOrRaise(Connection);
    WithDump(Q.get(), [&] { Q->SetSQLText(Sql); });
    // The statement is written to the file before it runs, so an unwritable file throws
    // EInOutError and the statement is not executed.
    if (!FileName.isEmpty()) {
        QFile F(FileName);
        const QByteArray Data = Q->SQL().join(kCRLF).toUtf8() + "\r\n";
        if (!F.open(QIODevice::WriteOnly | QIODevice::Truncate) || F.write(Data) != Data.size())
            throw EInOutError(
                QStringLiteral("No se pudo escribir el archivo %1").arg(QDir::toNativeSeparators(FileName)));
    }
    Q->ExecSQL();
    Q->SetSQLText(QString());

    // The first six characters after trimming pick the result: "insert into t ..." gives "INSERT"
    // and returns last_insert_id(), and UPDATE or DELETE return ROW_COUNT(). Both are read on the
    // same MySQL connection right after the statement. Any other statement, and every statement on
    // SQLite, returns -1.
    const QString Head = Sql.trimmed().left(6).toUpper();
    const bool MySql = Connection && Connection->IsMySql();
    if (MySql && Head == QLatin1String("INSERT"))
        return AbrirQry(Connection, QStringLiteral("select last_insert_id() as id"))
            ->FieldByName(QStringLiteral("ID"))
            ->AsLargeInt();
    if (MySql && (Head == QLatin1String("UPDATE") || Head == QLatin1String("DELETE")))
        return AbrirQry(Connection, QStringLiteral("select ROW_COUNT() as Cuenta"))
            ->FieldByName(QStringLiteral("Cuenta"))
            ->AsLargeInt();
    return -1;
}

// Runs in two passes so that every query has its connection before any dataset is opened. Pass one
// handles tag 0 or 1, pass two tag 0 or 2. Errors are logged only in debug mode and never stop the
// loops.
void AssignConnections(TZConnection* Connection, QObject* Form) {
    if (!Form) return;
    const QString FormName = Form->objectName();
    // findChildren searches recursively, so datasets nested anywhere under Form are included.
    const QList<QObject*> Components = Form->findChildren<QObject*>();
    for (QObject* C : Components) {
        auto* Q = qobject_cast<TZQuery*>(C);
        if (!Q) continue;
        const int Tag = ComponentTag(Q);
        if (Tag != 0 && Tag != 1) continue;
        try {
            if (Q->Connection() != Connection) Q->SetConnection(Connection);
        } catch (const std::exception& E) {
            if (IsDebugMode())
                WriteLog(
                    QStringLiteral(
                        "TFrmBtnPanelBase.AssignConnections: No se puedo asignar la coneccion al query ") +
                    FormName + QLatin1Char(':') + Q->objectName() + kCRLF + QStringLiteral("    ") +
                    ErrorClassName(E) + kCRLF + QStringLiteral("    ") + ErrorMessage(E));
        }
    }
    for (QObject* C : Components) {
        auto* D = qobject_cast<TDataSet*>(C);
        if (!D) continue;
        const int Tag = ComponentTag(D);
        if (Tag != 0 && Tag != 2) continue;
        // A query without an open connection is skipped, so opening here never triggers a connect
        // through CheckConnection.
        if (auto* Q = qobject_cast<TZQuery*>(D); Q && (!Q->Connection() || !Q->Connection()->Connected()))
            continue;
        try {
            D->Open();
        } catch (const std::exception& E) {
            if (IsDebugMode())
                WriteLog(QStringLiteral("TFrmBtnPanelBase.AssignConnections: No se puedo abrir el dataset ") +
                         FormName + QLatin1Char(':') + D->objectName() + kCRLF + QStringLiteral("    ") +
                         ErrorClassName(E) + kCRLF + QStringLiteral("    ") + ErrorMessage(E));
        }
    }
}

// ---- Databases and tables ----

bool ExisteBaseDatos(TZConnection* Connection, const QString& Name) {
    auto Q = AbrirQry(Connection, QStringLiteral("SHOW DATABASES"));
    // F stays valid while Q is open; Next does not close the query, so the same field reads each
    // row.
    TField* F = Q->FieldByName(QStringLiteral("Database"));
    for (; !Q->Eof(); Q->Next())
        if (F->AsString().compare(Name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool ExisteBaseDatosEnServidor(const QString& Host, const QString& User, const QString& Password,
                               const QString& Name) {
    try {
        // Connects to the server's own database (Connect folds "MySQL" to "mysql"). Any failure
        // reads as "not found", and the temporary connection is destroyed on return.
        auto C = NuevaConeccion(Host, QStringLiteral("MySQL"), User, Password);
        return C && ExisteBaseDatos(C.get(), Name);
    } catch (const std::exception&) {
        return false;
    }
}

bool ExisteTabla(TZConnection* Connection, const QString& Database, const QString& Table) {
    // The database is checked first. The SHOW TABLES column name depends on the database, so the
    // name is read from column 0.
    if (!ExisteBaseDatos(Connection, Database)) return false;
    auto Q = AbrirQry(Connection, QStringLiteral("SHOW TABLES FROM ") + Identificador(Database));
    for (; !Q->Eof(); Q->Next())
        if (Q->Fields(0)->AsString().compare(Table, Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool CreaBaseDatos(TZConnection* Connection, const QString& Name, QString& Errors, const QString& Collation) {
    // Unlike VerificaConeccion, Errors is cleared first, so it holds only this call's failure.
    Errors.clear();
    // IF NOT EXISTS makes an existing database count as success. For Name ventas and Collation
    // utf8mb4_general_ci the statement reads CREATE DATABASE IF NOT EXISTS ventas COLLATE
    // utf8mb4_general_ci.
    QString Sql = QStringLiteral("CREATE DATABASE IF NOT EXISTS ") + Identificador(Name);
    if (!Collation.isEmpty()) Sql += QStringLiteral(" COLLATE ") + Identificador(Collation);
    QString DumpFile;
    // In debug mode the statement is written to DEBUG/CreateDatabase_<Name>.sql under the log
    // folder, and a failure is appended to the same file below.
    if (IsDebugMode()) {
        const QString Folder = LogBaseFolder() + QStringLiteral("DEBUG");
        QDir().mkpath(Folder);
        DumpFile = Folder + QStringLiteral("/CreateDatabase_") + Name + QStringLiteral(".sql");
        QFile F(DumpFile);
        if (F.open(QIODevice::WriteOnly | QIODevice::Truncate)) F.write(Sql.toUtf8() + "\r\n");
    }
    try {
        // A plain TZQuery is used here, so no WithDump dump is written; the debug file above takes
        // its place.
        TZQuery Q;
        Q.SetConnection(Connection);
        Q.SetSQLText(Sql);
        Q.ExecSQL();
        return true;
    } catch (const std::exception& E) {
        if (!DumpFile.isEmpty()) {
            QFile F(DumpFile);
            if (F.open(QIODevice::Append))
                F.write((kCRLF + ErrorClassName(E) + kCRLF + ErrorMessage(E) + kCRLF).toUtf8());
        }
        AppendError(Errors, ErrorClassName(E) + QStringLiteral(": ") + ErrorMessage(E));
        return false;
    }
}

// ---- Select lists ----

namespace {
// Walks Text keeping track of quotes (a quote inside text quoted by the other kind, or escaped
// with a backslash, is text) and parentheses; calls OnChar for every character outside quotes.
struct TScanState {
    // Depth drops below zero on an unmatched ')'; callers test only Depth == 0.
    int Depth = 0;
    bool InSingle = false;
    bool InDouble = false;
    bool Escaped = false;
    // Returns true when C stands outside any quoted text (and is not itself a quote).
    bool Step(QChar C) {
        if (InSingle || InDouble) {
            // A backslash escapes only inside quotes; outside quotes it is an ordinary character.
            // A doubled quote such as 'it''s' closes and reopens the quote, so the text still ends
            // outside quotes.
            if (Escaped)
                Escaped = false;
            else if (C == QLatin1Char('\\'))
                Escaped = true;
            else if (InSingle && C == QLatin1Char('\''))
                InSingle = false;
            else if (InDouble && C == QLatin1Char('"'))
                InDouble = false;
            return false;
        }
        if (C == QLatin1Char('\'')) {
            InSingle = true;
            return false;
        }
        if (C == QLatin1Char('"')) {
            InDouble = true;
            return false;
        }
        if (C == QLatin1Char('('))
            ++Depth;
        else if (C == QLatin1Char(')'))
            --Depth;
        return true;
    }
};
} // namespace

QString ExtraeSubSelect(const QString& Sql) {
    const QString S = Sql.trimmed();
    // The search starts at index 1, so a SELECT at the very start is passed over and the first
    // inner one is found.
    const int Start = S.indexOf(QLatin1String("SELECT"), 1, Qt::CaseInsensitive);
    if (Start < 0) return {};
    TScanState St;
    for (int I = Start; I < S.size(); ++I) {
        const QChar C = S.at(I);
        // Depth is tested before Step counts this character. In "SELECT * FROM (SELECT a, f(b)
        // FROM t) x" the ')' of f(b) is seen at depth 1, and the next ')' at depth 0 ends the
        // result "SELECT a, f(b) FROM t".
        if (C == QLatin1Char(')') && St.Depth == 0 && !St.InSingle && !St.InDouble)
            return S.mid(Start, I - Start).trimmed();
        St.Step(C);
    }
    // No SELECT after the start, or no closing parenthesis, gives an empty string.
    return {};
}

QStringList ColumnasSelect(const QString& Sql) {
    QString S = Sql;
    // The wrapper test is exact: uppercased, single-spaced, and with "(" as the fifteenth
    // character.
    if (S.left(15).toUpper() == QLatin1String("SELECT * FROM (")) S = ExtraeSubSelect(S);
    const int Sel = S.indexOf(QLatin1String("SELECT "), 0, Qt::CaseInsensitive);
    if (Sel < 0) return {};
    const int From = S.indexOf(QLatin1String("FROM "), Sel + 7, Qt::CaseInsensitive);
    if (From < 0) return {};
    // The length stops one character short of FROM, dropping the space before it. For "SELECT a, b
    // FROM t", Sel is 0 and From is 12, so List is mid(7, 4) = "a, b"; max(0, ...) keeps the
    // length from going negative.
    QString List = S.mid(Sel + 7, std::max(0, From - 1 - (Sel + 7)));
    {
        const QString Lead = List.trimmed();
        // DISTINCT is dropped only as a whole word: "DISTINCT a" loses it, while "DISTINCTROW a"
        // keeps it because the ninth character is not a space.
        if (Lead.left(8).compare(QLatin1String("DISTINCT"), Qt::CaseInsensitive) == 0 &&
            (Lead.size() == 8 || Lead.at(8).isSpace()))
            List = Lead.mid(8).trimmed();
    }
    QStringList Items;
    TScanState St;
    int PieceStart = 0;
    for (int I = 0; I < List.size(); ++I) {
        const QChar C = List.at(I);
        // Splits only on commas outside quotes and parentheses, so "f(a, b), 'x,y'" yields two
        // items; empty pieces are dropped.
        if (St.Step(C) && C == QLatin1Char(',') && St.Depth == 0) {
            const QString Piece = List.mid(PieceStart, I - PieceStart).trimmed();
            if (!Piece.isEmpty()) Items << Piece;
            PieceStart = I + 1;
        }
    }
    // The last piece is kept only when the scan ends with quotes and parentheses balanced.
    if (St.Depth == 0 && !St.InSingle && !St.InDouble) {
        const QString Piece = List.mid(PieceStart).trimmed();
        if (!Piece.isEmpty()) Items << Piece;
    }
    return Items;
}

QString AliasColumna(const QString& Item) {
    static const QRegularExpression As(QStringLiteral(" AS "), QRegularExpression::CaseInsensitiveOption);
    // The last " AS " wins, with case ignored and a single space needed on each side: "SUM(x) AS
    // total" gives "total", and an item without AS comes back trimmed as it is.
    const int P = Item.lastIndexOf(As);
    if (P < 0) return Item.trimmed();
    return Item.mid(P + 4).trimmed();
}

QStringList NombresColumnas(const QString& Sql, bool StripQualifier) {
    QStringList R;
    for (const QString& Item : ColumnasSelect(Sql)) {
        QString N = AliasColumna(Item);
        if (StripQualifier) {
            const int Dot = N.indexOf(QLatin1Char('.'));
            // Everything up to the first dot goes: "t.col" becomes "col".
            if (Dot >= 0) N = N.mid(Dot + 1).trimmed();
        }
        R << N;
    }
    return R;
}

// ---- Memory-table loading ----

void LimpiaCampos(TMemTable* Table) {
    // The table is closed before its fields are cleared.
    Table->Close();
    Table->ClearFields();
}

TField* AgregaCampo(TMemTable* Table, const QString& Name, TFieldType Type, TFieldKind Kind) {
    // String fields always get kDefaultTextSize; the source column's length is not carried over.
    return Table->AddField(Name, Type, Type == ftString ? kDefaultTextSize : 0, Kind);
}

void AgregaCampoComo(const TField* Field, TMemTable* Table) {
    // A null field or one that is not a data field adds nothing.
    if (!Field || Field->FieldKind() != TFieldKind::fkData) return;
    AgregaCampo(Table, Field->FieldName(), Field->DataType(), TFieldKind::fkData);
}

void CopiaEstructura(TDataSet* Query, TMemTable* Table, bool ClearFields) {
    Table->Close();
    if (ClearFields) LimpiaCampos(Table);
    for (int I = 0; I < Query->FieldCount(); ++I) {
        const TField* F = Query->Fields(I);
        // Only data fields whose names the table lacks are added; existing fields keep their own
        // types when ClearFields is false.
        if (F->FieldKind() == TFieldKind::fkData && !Table->FindField(F->FieldName()))
            AgregaCampoComo(F, Table);
    }
    Table->Open();
}

void CargaMemoria(TMemTable* Table, TZConnection* Connection, const QString& Sql, const QString& Caption,
                  bool ShowProgressBar, bool ClearFields, bool CopyStructure) {
    CargaMemoria(Table, Connection, Sql, QVariantMap(), Caption, ShowProgressBar, ClearFields, CopyStructure);
}

void CargaMemoria(TMemTable* Table, TZConnection* Connection, const QString& Sql, const QVariantMap& Params,
                  const QString& Caption, bool ShowProgressBar, bool ClearFields, bool CopyStructure) {
    Table->DisableControls();
    std::unique_ptr<TZVMZQuery> Q;
    int Progress = -1;
    try {
        Q = AbrirQry(Connection, Sql, Params);
        // Progress -1 means no progress bar. RecordCount may run the statement a second time when
        // the driver cannot size the result.
        if (ShowProgressBar) Progress = ShowProgress(Q->RecordCount(), Caption, 3, kProgressCaption, false);
        if (CopyStructure) CopiaEstructura(Q.get(), Table, ClearFields);
        if (!Table->Active()) Table->Open();
        // The same copy as CopiaRegistro, with the fields matched once instead of on every row.
        struct TPar {
            const TField* Src;
            TField* Dst;
            bool AsText;
        };
        // Source and target fields are matched by name once; source fields without a target are
        // left out of every row.
        QVector<TPar> Pares;
        for (int I = 0; I < Q->FieldCount(); ++I) {
            const TField* Src = Q->Fields(I);
            if (TField* Dst = Table->FindField(Src->FieldName()))
                Pares.append({Src, Dst, IsTextType(Src->DataType())});
        }
        for (; !Q->Eof(); Q->Next()) {
            Table->Append();
            for (const TPar& P : Pares) {
                const QVariant V = P.Src->Value();
                // Text sources are copied as strings, while an invalid (NULL) value is copied as
                // it is and stays NULL.
                P.Dst->SetValue(P.AsText && V.isValid() ? QVariant(V.toString()) : V);
            }
            Table->Post();
            if (Progress >= 0) IncrementProgress(Progress);
        }
        // The query is freed before First so its result does not stay held while the table is
        // used.
        Q.reset();
        if (Progress >= 0) RemoveProgress(Progress);
        // Reset here so the catch block does not remove the progress a second time if First or
        // EnableControls throws.
        Progress = -1;
        Table->First();
        Table->EnableControls();
    } catch (...) {
        Q.reset();
        // Cancels the row being appended when the failure happened mid-row; rows already posted
        // stay in the table.
        if (Table->Active()) Table->Cancel();
        if (Progress >= 0) RemoveProgress(Progress);
        Table->EnableControls();
        throw;
    }
}
