#pragma once
// The proof batch behind "Generar archivos": checks, the month-folder check over the view rows,
// the save-folder chooser, one cut per ticked row under a cancelable progress, and the one final
// message. Headless (prompts and progress go through their installed services), so the window
// and the command-line companion run exactly the same steps.
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

inline const QString kMsgListaVacia = QStringLiteral("La lista de spots se encuentra vacia.");
inline const QString kMsgSinRutaAtalayo =
    QStringLiteral("No se encuentra la ruta de los archivos de atalayo.");
inline const QString kMsgSinFilasVista =
    QStringLiteral("No hay spots que cumplan con los filtros seleccionados");
inline const QString kMsgNoExisteDirectorio = QStringLiteral("No existe el directorio ");
inline const QString kTituloCarpetaFidarias =
    QStringLiteral("Seleccione la carpeta donde se guardarán los fidarias");
inline const QString kMsgCanceloArchivos = QStringLiteral("Se canceló la generación de archivos");
inline const QString kMsgCanceloFidarias = QStringLiteral("Se canceló la generación de fidarias.");
inline const QString kEtiquetaGenerando = QStringLiteral("Generando fidarias ...");
inline const QString kMsgOcurrieronErrores = QStringLiteral("Ocurrieron los siguientes errores:");
inline const QString kMsgArchivosGenerados = QStringLiteral("Los archivos fueron generados en la carpeta:");

// One view row as the batch needs it.
struct TFilaFidaria {
    bool Seleccionado = false;
    QDateTime Fecha;      // naive start on the air
    qint64 DurAireMs = 0; // time on the air (may be negative for an overlap)
};

struct TGeneraFidariasParams {
    QString RutaAtalayo;            // the broadcaster's recording folder
    QString RutaGuardar;            // the broadcaster's last save folder
    QString NombreEstacion;         // as the broadcaster chooser shows it
    int FilasReporte = 0;           // rows of memReporte, before the grid's filters
    QList<TFilaFidaria> FilasVista; // the view rows, in the order shown
    // The margin in seconds at the moment a row is cut (the operator may change it meanwhile).
    std::function<int()> Segundos;
    // Stores the chosen save folder for the broadcaster.
    std::function<void(const QString& Carpeta)> SetRutaGuardar;
    // Asks for the save folder; empty: Prompts().SelectFolder with the batch's title.
    std::function<bool(const QString& Inicio, QString& Carpeta)> EligeCarpeta;
};

struct TGeneraFidariasResultado {
    QStringList Errores;    // every message of the run, once each
    QString RutaGuardar;    // the save folder in effect at the end
    QStringList Archivos;   // proof paths asked of the engine, in order
    bool Cancelado = false; // the progress window's "Cancelar" stopped the loop
    int Procesadas = 0;     // ticked rows handed to the engine
};

// Runs the whole batch and shows the final message. An unexpected error closes the progress,
// still shows the final message and then propagates.
TGeneraFidariasResultado GeneraFidarias(const TGeneraFidariasParams& P);

// ---- Pieces, public for tests and the companion ----
// Save folder + name + "_" + "yyyyMMdd_HHmmss" + ".m4a"; when that path is in Usadas already (two
// rows starting in the same second) a counter goes before the extension: "_2", "_3", ...
// The returned path is added to Usadas.
QString RutaFidaria(const QString& Carpeta, const QString& NombreEstacion, const QDateTime& Fecha,
                    QSet<QString>& Usadas);
// Month folders ("YYYY MM") from the first view row's month to the last one's, both included.
QStringList MesesVista(const QList<TFilaFidaria>& FilasVista);
// The messages for the month folders missing under RutaAtalayo (which ends in a separator).
QStringList MesesFaltantes(const QString& RutaAtalayo, const QList<TFilaFidaria>& FilasVista);
// The final message text for an error list and a save folder.
QString MensajeFinal(const QStringList& Errores, const QString& RutaGuardar);
