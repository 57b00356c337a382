#pragma once
// The spot report: what a broadcaster put on the air in a range of days, read from its play log
// on the studio computer into the memory table memReporte, plus the live-speech ("locución")
// gaps between logged items. The main window and the command-line companion both call
// EjecutaReporte; the statement builders and the gap finder are public for tests.
#include "db/ZvmDBUtils.h"
#include "platform/memtable/MemTable.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// Audio type codes of the play log (TipoAudio).
enum TTipoAudio : int {
    taLocucion = -1,
    taNinguno = 0,
    taMusica = 1,
    taComercial = 2,
    taOtros = 3,
    taVoicetrack = 4,
    taArchivo = 5,
    taNoticia = 6,
    taTexto = 7,
    taURL = 8,
};
// "Comerciales", "Musica", ... ; empty for an unknown code.
QString DescripcionTipoAudio(int Codigo);
// Position of the audio type's picture in the main window's icon list (0, 1, 2; -1 unknown).
int IconoTipoAudio(int Codigo);

inline const QString kTextoLocucion = QStringLiteral("LOCUCIÓN");
inline const QString kMsgSinTipoAudio = QStringLiteral("No se ha seleccionado el tipo de audio a desplegar.");
inline const QString kMsgSinEstacion =
    QStringLiteral("Escriba el nombre de la computadora que tiene los reportes");
inline const QString kMsgSinConexion = QStringLiteral("No fué posible conectarse a ");
// Least gap between logged items that counts as live speech.
inline constexpr qint64 kMinLocucionMs = 5000;

using TGetCabinaIP = std::function<QString(int EstacionID)>;

struct TReporteParams {
    bool HayEstacion = false; // the broadcaster chooser shows a broadcaster
    int EstacionID = 0;
    QDate Fecha1;  // first day
    QDate Fecha2;  // last day
    QString Clave; // spot key exactly as typed; empty: any
    bool Comerciales = false;
    bool OtrosAudios = false; // "Canciones y otros audios"
    bool Locuciones = false;
    TGetCabinaIP GetCabinaIP;
};

// A new connection to the broadcaster's play-log server (user zuvema, the installation's
// database password), or nullptr after telling the operator why.
std::unique_ptr<TZConnection> ConectaServer(bool HayEstacion, int EstacionID,
                                            const TGetCabinaIP& GetCabinaIP);

// Runs the report into memReporte and leaves it on its first row. Returns false when it stopped
// with a message (no audio kind ticked, no broadcaster, no connection), memReporte untouched.
// Server errors raise (after the SQL dump); memReporte then keeps its previous rows when the
// report statement failed, or the new rows without locutions when the second statement failed.
bool EjecutaReporte(const TReporteParams& P, TMemTable* memReporte);

// ---- Pieces, public for tests ----
// Month tables touched by [first day 00:00, day after the last 00:00], in order.
QStringList TablasReporte(const QDate& Fecha1, const QDate& Fecha2);
// WHERE conditions of the report statement; Clave is written as an escaped literal.
QString CondicionesReporte(const TReporteParams& P);
QString SentenciaReporte(const TReporteParams& P);
QString SentenciaLocuciones(const QDate& Fecha1, const QDate& Fecha2);

struct TItemAire {
    QDateTime Fecha;
    QDateTime FechaFin; // invalid when the log has none
};
struct THuecoLocucion {
    QDateTime Inicio;
    QDateTime Fin;
};
// Gaps of live speech between items ordered by start: a gap opens where an item starts 5 s or
// more after the latest end seen so far (beginning at Inicio, the first day 00:00). Overlapping
// or nested items open none.
QList<THuecoLocucion> HuecosLocucion(const QDateTime& Inicio, const QList<TItemAire>& Items);
// Appends one locution row per gap (display updates suspended meanwhile).
void AgregaLocuciones(TMemTable* memReporte, const QList<THuecoLocucion>& Huecos);
