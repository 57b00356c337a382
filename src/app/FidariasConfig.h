#pragma once
// The host's settings: the configuration database Config.db (broadcaster list and per-broadcaster
// folders), the margin kept in the INI file, and the handler that shows unexpected errors.
#include <QString>
#include <QStringList>
#include <exception>

class TZConnection;

inline const QString kConfigDbName = QStringLiteral("Config.db");
// The broadcaster list, three lines as stored in the query.
inline const QStringList kSqlEstaciones = {QStringLiteral("SELECT ID, Cast(Nombre as char(50)) as Nombre"),
                                           QStringLiteral("FROM Estaciones"),
                                           QStringLiteral("ORDER BY Nombre")};
// SQLite's cast does not cut; the chooser cuts the names to this length.
inline constexpr int kLargoNombreEstacion = 50;

inline const QString kSeccionConfig = QStringLiteral("CONFIG");
inline const QString kClaveSegundos = QStringLiteral("Segundos");
inline constexpr int kSegundosOmision = 40;

// The three columns the host reads per broadcaster; no other name reaches the statement.
inline const QString kColRutaAtalayo = QStringLiteral("RutaAtalayo");
inline const QString kColCabinaIP = QStringLiteral("CabinaIP");
inline const QString kColRutaGuardar = QStringLiteral("RutaGuardar");

// Margin in seconds from [CONFIG] Segundos: 40 when missing or not a whole number; 0x... is hex.
int LeeSegundos(const QString& IniFile);
void GuardaSegundos(const QString& IniFile, int Segundos);

// Points the connection at the SQLite file and connects. A missing file raises EDatabaseError
// (SQLite would otherwise create an empty one and the program would fail later, less clearly).
void ConectaConfig(TZConnection* Connection, const QString& Path);

// The named column of the broadcaster's row as text; "" when there is no such row or it is NULL.
// Column must be one of the three kCol names (EAssertionFailed otherwise).
QString LeeCampoEstacion(TZConnection* Connection, int ID, const QString& Column);
// Stores the folder unchanged (bound parameter). A missing row changes nothing.
void GuardaRutaGuardar(TZConnection* Connection, int ID, const QString& Folder);

// The application's handler for unexpected errors: logs it and shows its message.
void MuestraErrorInesperado(const std::exception& E);
