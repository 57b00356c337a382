/*
 * Runs the proof batch. Preparativos stops at the first failed check, in order: report rows,
 * recording folder, view rows, every month folder, chosen save folder. GeneraFidarias then cuts
 * each ticked row through ObtenerFidariaAtalayo under a progress window. Errors gather in
 * R.Errores instead of stopping the loop, and MuestraFinal shows one message built by
 * MensajeFinal.
 */
#include "GeneraFidarias.h"

#include "proof/FidariasUtils.h"
#include "support/UserPrompts.h"
#include "support/ZvmExceptions.h"
#include "support/ZvmProgress.h"
#include "support/ZvmStrings.h"
#include "support/zvmUtils.h"

#include <QFileInfo>

QString RutaFidaria(const QString& Carpeta, const QString& NombreEstacion, const QDateTime& Fecha,
                    QSet<QString>& Usadas) {
    // Carpeta must already end in a separator. For example, folder "C:/out/", name "Radio" and
    // 2024-03-05 10:20:30 give "C:/out/Radio_20240305_102030.m4a", and a second row in that second
    // gets "..._102030_2.m4a".
    const QString base =
        Carpeta + NombreEstacion + QLatin1Char('_') + Fecha.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    const QString ext = QStringLiteral(".m4a");
    QString ruta = base + ext;
    // Two rows that start in the same second would otherwise replace each other's proof.
    for (int n = 2; Usadas.contains(ruta); ++n)
        ruta = base + QLatin1Char('_') + QString::number(n) + ext;
    Usadas.insert(ruta);
    return ruta;
}

QStringList MesesVista(const QList<TFilaFidaria>& FilasVista) {
    QStringList meses;
    if (FilasVista.isEmpty()) return meses;
    // Only the first and last rows bound the range; rows in between are not read.
    const QDate primero = FilasVista.first().Fecha.date();
    const QDate ultimo = FilasVista.last().Fecha.date();
    // With an invalid date the list is empty, so no month folder gets checked.
    if (!primero.isValid() || !ultimo.isValid()) return meses;
    // m starts on the first of the month, so addMonths never skips a month. Rows from 2024-01-30
    // to 2024-03-02 give "2024 01", "2024 02" and "2024 03".
    for (QDate m(primero.year(), primero.month(), 1); m <= QDate(ultimo.year(), ultimo.month(), 1);
         m = m.addMonths(1))
        meses << m.toString(QStringLiteral("yyyy MM"));
    return meses;
}

QStringList MesesFaltantes(const QString& RutaAtalayo, const QList<TFilaFidaria>& FilasVista) {
    QStringList faltan;
    for (const QString& mes : MesesVista(FilasVista))
        if (!QFileInfo(RutaAtalayo + mes).isDir())
            faltan << kMsgNoExisteDirectorio + QLatin1Char('"') + RutaAtalayo + mes + QStringLiteral("\".");
    return faltan;
}

QString MensajeFinal(const QStringList& Errores, const QString& RutaGuardar) {
    // On success the text is the label, a line break and the folder. Otherwise it is a heading, a
    // blank line and each error on its own line.
    if (Errores.isEmpty()) return kMsgArchivosGenerados + kCRLF + RutaGuardar;
    QString texto = kMsgOcurrieronErrores + kCRLF + kCRLF;
    for (const QString& e : Errores)
        texto += e + kCRLF;
    return texto;
}

namespace {

void MuestraFinal(const TGeneraFidariasResultado& R) {
    if (R.Errores.isEmpty())
        Prompts().MessageDlg(MensajeFinal(R.Errores, R.RutaGuardar), TMsgDlgType::mtInformation, mbOK);
    else
        Prompts().MessageDlg(MensajeFinal(R.Errores, R.RutaGuardar), TMsgDlgType::mtError, mbOK);
}

bool ExisteCarpeta(const QString& Ruta) {
    // An empty path counts as missing, not as the current folder.
    return !Ruta.isEmpty() && QFileInfo(Ruta).isDir();
}

// Steps up to the loop; false when a check stopped the batch (its message is in the list).
bool Preparativos(const TGeneraFidariasParams& P, TGeneraFidariasResultado& R, QString& RutaAtalayo) {
    if (P.FilasReporte <= 0) {
        AgregaError(kMsgListaVacia, R.Errores);
        return false;
    }
    if (!ExisteCarpeta(RutaAtalayo)) {
        AgregaError(kMsgSinRutaAtalayo, R.Errores);
        return false;
    }
    // The separator is added here because MesesFaltantes joins month names onto this path.
    RutaAtalayo = IncludeTrailingPathDelimiter(RutaAtalayo);
    if (P.FilasVista.isEmpty()) {
        AgregaError(kMsgSinFilasVista, R.Errores);
        return false;
    }
    // Every month of the shown range must be there, ticked rows or not.
    const QStringList faltan = MesesFaltantes(RutaAtalayo, P.FilasVista);
    for (const QString& m : faltan)
        AgregaError(m, R.Errores);
    if (!faltan.isEmpty()) return false;

    // The chooser opens at the last save folder only if it still exists.
    const QString inicio = ExisteCarpeta(R.RutaGuardar) ? R.RutaGuardar : QString();
    QString carpeta;
    const bool elegida = P.EligeCarpeta ? P.EligeCarpeta(inicio, carpeta)
                                        : Prompts().SelectFolder(kTituloCarpetaFidarias, inicio, carpeta);
    if (!elegida || carpeta.isEmpty()) {
        AgregaError(kMsgCanceloArchivos, R.Errores);
        return false;
    }
    // Stored before any proof is made, so it stays even when the run is cancelled or fails.
    R.RutaGuardar = IncludeTrailingPathDelimiter(carpeta);
    if (P.SetRutaGuardar) P.SetRutaGuardar(R.RutaGuardar);
    return true;
}

} // namespace

TGeneraFidariasResultado GeneraFidarias(const TGeneraFidariasParams& P) {
    TGeneraFidariasResultado R;
    R.RutaGuardar = P.RutaGuardar;
    QString rutaAtalayo = P.RutaAtalayo;
    // -1 means no progress window is open, so the catch block only closes one that exists.
    int progreso = -1;
    try {
        if (Preparativos(P, R, rutaAtalayo)) {
            int marcadas = 0;
            for (const auto& f : P.FilasVista)
                if (f.Seleccionado) ++marcadas;
            // The maximum is the ticked count because the loop increments once per ticked row.
            progreso = ShowProgress(marcadas, kEtiquetaGenerando, 3, kProgressCaption, true);
            // The set lives for one run, so repeated names are only avoided within this batch.
            QSet<QString> usadas;
            for (const TFilaFidaria& f : P.FilasVista) {
                // Seen between rows: the cut in progress always finishes.
                if (ProgressCancelled()) {
                    R.Cancelado = true;
                    Prompts().MessageDlg(kMsgCanceloFidarias, TMsgDlgType::mtError, mbOK);
                    break;
                }
                if (!f.Seleccionado) continue;
                QString archivo = RutaFidaria(R.RutaGuardar, P.NombreEstacion, f.Fecha, usadas);
                // Read again for every row; with no callback the margin is 0.
                const int segundos = P.Segundos ? P.Segundos() : 0;
                // The result is in the list; a failed row never stops the run.
                ObtenerFidariaAtalayo(rutaAtalayo, archivo, segundos, f.Fecha, f.DurAireMs, R.Errores);
                // The path is listed even when the cut failed; the failure is in R.Errores.
                R.Archivos << archivo;
                ++R.Procesadas;
                IncrementProgress(progreso, 1);
            }
            RemoveProgress(progreso);
            progreso = -1;
        }
    } catch (const std::exception& E) {
        if (progreso >= 0) RemoveProgress(progreso);
        // Never a success message over a run that broke off.
        AgregaError(ErrorMessage(E), R.Errores);
        MuestraFinal(R);
        // The caller still gets the exception after the message.
        throw;
    }
    MuestraFinal(R);
    return R;
}
