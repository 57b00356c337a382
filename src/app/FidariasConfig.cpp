/*
 * Handles the host's settings: the margin in seconds kept in an INI file, the SQLite configuration
 * database, and how unexpected errors are reported. ConectaConfig must connect the TZConnection
 * before LeeCampoEstacion or GuardaRutaGuardar query it.
 */
#include "FidariasConfig.h"

#include "db/ZvmDBUtils.h"
#include "support/UserPrompts.h"
#include "support/ZvmExceptions.h"
#include "support/ZvmIni.h"
#include "support/zvmDebugUtils.h"

#include <QFileInfo>

int LeeSegundos(const QString& IniFile) {
    return TIniFile(IniFile).ReadInteger(kSeccionConfig, kClaveSegundos, kSegundosOmision);
}

void GuardaSegundos(const QString& IniFile, int Segundos) {
    TIniFile(IniFile).WriteInteger(kSeccionConfig, kClaveSegundos, Segundos);
}

void ConectaConfig(TZConnection* Connection, const QString& Path) {
    if (!QFileInfo(Path).isFile())
        throw EDatabaseError(
            QStringLiteral("No se encuentra la base de datos de configuración \"%1\".").arg(Path));
    Connection->SetProtocol(kProtocolSqlite);
    Connection->SetDatabase(Path);
    Connection->Connect();
}

QString LeeCampoEstacion(TZConnection* Connection, int ID, const QString& Column) {
    // The column name is joined into the statement text while the ID goes in through
    // QString::number, so these three names are the only text that can reach the SQL.
    if (Column != kColRutaAtalayo && Column != kColCabinaIP && Column != kColRutaGuardar)
        throw EAssertionFailed(QStringLiteral("LeeCampoEstacion: columna no permitida: %1").arg(Column));
    auto q = AbrirQry(Connection, QStringLiteral("SELECT ID, ") + Column +
                                      QStringLiteral(" FROM Estaciones WHERE ID = ") + QString::number(ID));
    // Eof right after opening means no row has this ID.
    if (q->Eof()) return {};
    return q->FieldByName(Column)->AsString();
}

void GuardaRutaGuardar(TZConnection* Connection, int ID, const QString& Folder) {
    auto q = NuevoQry(Connection);
    if (!q) throw EDatabaseError(QStringLiteral("No fue posible crear la consulta para guardar la ruta"));
    q->SetSQLText(QStringLiteral("UPDATE Estaciones SET RutaGuardar = :Ruta WHERE ID = :ID"));
    q->SetParam(QStringLiteral("Ruta"), Folder);
    q->SetParam(QStringLiteral("ID"), ID);
    q->ExecSQL();
}

void MuestraErrorInesperado(const std::exception& E) {
    // The log entry is written before the dialog, so it is recorded even while the dialog is still
    // open.
    WriteLog(QStringLiteral("Error no controlado -> %1: %2").arg(ErrorClassName(E), ErrorMessage(E)));
    Prompts().MessageDlg(ErrorMessage(E), TMsgDlgType::mtError, mbOK);
}
