#pragma once
// Proof engine: finds the air recordings that cover a stretch, checks their lengths, joins them when
// the stretch crosses from one into the next, and cuts the stretch into a proof file with the cutting
// tool named in the INI file ([MP4BOX]).
#include <QDateTime>
#include <QString>
#include <QStringList>

// Settings of the cutting tool and their defaults.
inline const QString kMp4BoxSection = QStringLiteral("MP4BOX");
inline const QString kCatParamsDefault =
    QStringLiteral(R"(-cat "%ARCHIVO_FIN%" "%ARCHIVO_INICIO%" -out "%ARCHIVO_DESTINO%")");
inline const QString kSplitParamsDefault =
    QStringLiteral(R"(-splitx %TIEMPOS% "%ARCHIVO_ORIGEN%" -out "%ARCHIVO_DESTINO%" -tmp "%RUTA_TEMP%")");
QString Mp4BoxExePathDefault(); // ExeFolder() + "mp4box"

// The tool used in debug mode: the environment variable FIDARIAS_DEV_MP4BOX, else the build setting
// FIDARIAS_DEV_MP4BOX, else NormalPath.
QString DevMp4BoxPath(const QString& NormalPath);

// The one temporary joined file: TempBase() + "ZUVEMA/ArchivoTemp.mp4".
QString ArchivoTemporal();

// Adds the message, shaped by FormatMessageText, unless the list holds it already.
void AgregaError(const QString& Mensaje, QStringList& Errores);

// Makes the proof of the stretch from Inicio - Segundos to Inicio + DuracionMs (rounded up to whole
// seconds) + Segundos. Archivo's extension becomes the extension of the recording that covers the start.
// True when Errores is empty afterwards; every failure adds its message.
bool ObtenerFidariaAtalayo(const QString& RutaAtalayo, QString& Archivo, int Segundos,
                           const QDateTime& Inicio, qint64 DuracionMs, QStringList& Errores);

// Where the time of one call goes (added to what the fields hold), for the benchmark.
struct TFidariaTiempos {
    qint64 BusquedaNs = 0; // finding the recordings
    qint64 DuracionNs = 0; // reading their lengths
    qint64 UnionNs = 0;    // joining (tool runs included)
    qint64 CorteNs = 0;    // cutting (tool run included)
    int Uniones = 0;       // joins that produced a file
};
bool ObtenerFidariaAtalayo(const QString& RutaAtalayo, QString& Archivo, int Segundos,
                           const QDateTime& Inicio, qint64 DuracionMs, QStringList& Errores,
                           TFidariaTiempos* Tiempos);

// The recording that covers Momento: the latest one that starts on the same day, in the same hour of the
// clock and not after Momento, anywhere inside the month folder RutaAtalayo/"yyyy MM". Empty when none.
// Inicio receives its start and Cuantos the number of .m4a files examined; both are left as they are
// when the month folder does not exist.
QString BuscaGrabacion(const QString& RutaAtalayo, const QDateTime& Momento, QDateTime* Inicio = nullptr,
                       int* Cuantos = nullptr);

// One search: DoOnFile sees each .m4a file of the month folder.
struct TBusquedaGrabacion {
    QDateTime Momento;
    QString Archivo;  // best candidate so far
    QDateTime Inicio; // its start
    int Cuantos = 0;  // files seen
    void DoOnFile(const QString& Ruta);
    // Keeps Ruta when it starts (at Inicio_) on Momento's day and hour, not after it, and latest so far.
    void Considera(const QString& Ruta, const QDateTime& Inicio_);
};

// Start moment of a recording from the last 19 characters of its path ("yyyyMMdd_HHmmss.ext");
// raises EConvertError when they do not form a valid date and time.
QDateTime InicioGrabacion(const QString& Ruta);

// Length in seconds of an audio file, read through the player component; Error is empty on success.
double DuracionArchivo(const QString& Archivo, QString& Error);
