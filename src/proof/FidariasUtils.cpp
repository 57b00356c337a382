/*
 * Makes a proof file of an aired stretch. It finds the recordings that cover the stretch's two
 * ends by reading each start time from the file name inside "yyyy MM" month folders, and checks
 * through the player that each is long enough. When the stretch crosses recordings, it joins them,
 * along with any recordings between them, into one shared temporary file held under an
 * inter-process lock. It then cuts the stretch with the external tool set in the INI file. The cut
 * goes to a hidden name beside the proof and replaces the proof only on a clean, non-empty result.
 * Each failure adds a deduplicated message to Errores, and the time spent in each phase can be
 * added into a TFidariaTiempos.
 */
#include "FidariasUtils.h"

#include "audio/ZvmDXPlayer.h"
#include "support/ZvmExceptions.h"
#include "support/ZvmIni.h"
#include "support/ZvmProcess.h"
#include "support/ZvmStrings.h"
#include "support/zvmDebugUtils.h"
#include "support/zvmUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

namespace {

// Month folder names, e.g. "2024 03"; the searches and the error messages both build paths with
// it.
const QString kMonthFormat = QStringLiteral("yyyy MM");
const QString kMomentFormat = QStringLiteral("dd/MM/yyyy HH:mm:ss");
const QString kTwoBlanks = QStringLiteral("  ");

// Whole seconds of a span in ms, rounded down or up (spans are exact integers, so no float drift).
qint64 FloorSeconds(qint64 Ms) {
    // Integer division truncates toward zero, so negatives are handled by hand: -1500 ms gives
    // -((1500 + 999) / 1000) = -2, while 1500 gives 1.
    return Ms >= 0 ? Ms / 1000 : -((-Ms + 999) / 1000);
}
qint64 CeilSeconds(qint64 Ms) {
    // Ceiling by symmetry: 1500 gives -FloorSeconds(-1500) = 2, and -1500 gives -1.
    return -FloorSeconds(-Ms);
}

// The extension of a path's file name, with its dot; empty when the name has none.
QString FileExt(const QString& Path) {
    // Only a dot after the last slash counts: "/a.b/c" has its dot at 2 and its slash at 4, so it
    // has no extension. Only '/' is taken as a separator.
    const qsizetype slash = Path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = Path.lastIndexOf(QLatin1Char('.'));
    return dot > slash ? Path.mid(dot) : QString();
}

QString ChangeFileExt(const QString& Path, const QString& Ext) {
    const qsizetype slash = Path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = Path.lastIndexOf(QLatin1Char('.'));
    // With no extension the new one is appended, so "/x/proof" with ".m4a" becomes "/x/proof.m4a".
    return (dot > slash ? Path.left(dot) : Path) + Ext;
}

// A fresh name in the proof's folder that the tool writes to; the proof is replaced only from it.
QString TemporaryProofName(const QString& Proof) {
    const QFileInfo fi(Proof);
    QString name;
    do {
        // E.g. "/x/proof.m4a" becomes "/x/.proof.<random>.m4a". The 40 random bits give at most
        // eight base-36 digits, and the loop draws again until the name is unused. Keeping it in
        // the proof's folder keeps the final rename within one file system.
        name = fi.absolutePath() + QStringLiteral("/.") + fi.completeBaseName() + QLatin1Char('.') +
               QString::number(QRandomGenerator::global()->generate64() & 0xffffffffffULL, 36) +
               FileExt(Proof);
    } while (QFileInfo::exists(name));
    return name;
}

// The arguments as one line for the log, quoted where a reader would need it.
QString ArgumentsText(const QStringList& Args) {
    QStringList parts;
    // An argument is quoted when it is empty or holds a space, a double quote or a tab, and inner
    // quotes are preceded by a backslash, so an empty argument is logged as "".
    for (const QString& a : Args) {
        if (!a.isEmpty() && !a.contains(QLatin1Char(' ')) && !a.contains(QLatin1Char('"')) &&
            !a.contains(QLatin1Char('\t')))
            parts << a;
        else
            parts << QLatin1Char('"') + QString(a).replace(QLatin1Char('"'), QStringLiteral("\\\"")) +
                         QLatin1Char('"');
    }
    return parts.join(QLatin1Char(' '));
}

QString ReadSetting(TIniFile& Ini, const QString& Key, const QString& Default) {
    // A missing key is written back with its default, so the INI file shows the setting after the
    // first use; an existing key is read as stored.
    if (Ini.ValueExists(kMp4BoxSection, Key)) return Ini.ReadString(kMp4BoxSection, Key, Default);
    try {
        Ini.WriteString(kMp4BoxSection, Key, Default);
    } catch (const EZvmError& E) {
        // A read-only installation folder must not stop the proofs; the default serves this call.
        WriteLog(QStringLiteral("FidariasUtils.ObtenerFidariaAtalayo: ") + E.Message(), 0);
    }
    return Default;
}

// Runs the tool and reports whether it started; in debug mode what it said goes to the log.
bool RunTool(const QString& Tool, const QStringList& Args, TProcessResult& Result) {
    // The result is only whether the process started. The exit status is judged separately by
    // Succeeded, which the callers pair with a check on the output file.
    const bool started = RunProgram(Tool, Args, &Result);
    if (IsDebugMode()) {
        if (!started)
            WriteLog(QStringLiteral("FidariasUtils: no se pudo ejecutar ") + Tool + QStringLiteral(": ") +
                     Result.ErrorText);
        else if (Result.Crashed || Result.ExitCode != 0)
            WriteLog(QStringLiteral("FidariasUtils: ") + Tool +
                     QStringLiteral(" terminó con código %1: ").arg(Result.ExitCode) +
                     QString::fromLocal8Bit(Result.StdErr).trimmed());
    }
    return started;
}

bool Succeeded(const TProcessResult& R) {
    return R.Started && !R.Crashed && R.ExitCode == 0;
}

bool ReplaceFile(const QString& From, const QString& To) {
    // C rename with both names in the file-system encoding; true only when it returns 0.
    return ::rename(QFile::encodeName(From).constData(), QFile::encodeName(To).constData()) == 0;
}

// The recordings that start strictly between two moments, in order, from every month folder the span
// touches; the first file found for a start wins, as in the search.
QStringList GrabacionesEntre(const QString& Raiz, const QDateTime& Desde, const QDateTime& Hasta) {
    // Keyed by start moment, so the output comes sorted by start, and emplace keeps the first path
    // seen for a duplicate start.
    std::map<QDateTime, QString> found;
    // Walks months from the first of Desde's month while that first day is not after Hasta's date:
    // Desde 2024-01-31 and Hasta 2024-02-01 visit the January and February folders.
    for (QDate month(Desde.date().year(), Desde.date().month(), 1); month <= Hasta.date();
         month = month.addMonths(1)) {
        const QString folder = Raiz + month.toString(kMonthFormat);
        if (!QFileInfo(folder).isDir()) continue;
        EnumFolder(
            folder, QStringLiteral(".m4a"), true,
            [&](const QString& Path) {
                // Names that give no start are skipped quietly here.
                try {
                    const QDateTime start = InicioGrabacion(Path);
                    // The strict bounds leave out the two end recordings themselves, which the
                    // caller adds around this list.
                    if (start > Desde && start < Hasta) found.emplace(start, Path);
                } catch (const EZvmError&) {
                    // Logged by the search that found the two ends.
                }
            },
            {}, QStringLiteral("*.*"));
    }
    QStringList out;
    for (const auto& [start, path] : found)
        out << path;
    return out;
}

} // namespace

QString Mp4BoxExePathDefault() {
    return ExeFolder() + QStringLiteral("mp4box");
}

QString DevMp4BoxPath(const QString& NormalPath) {
    // The environment variable is checked before the build setting, so a debug run can be pointed
    // at another tool without rebuilding.
    const QString fromEnv = qEnvironmentVariable("FIDARIAS_DEV_MP4BOX");
    if (!fromEnv.isEmpty()) return fromEnv;
#ifdef FIDARIAS_DEV_MP4BOX
    return QStringLiteral(FIDARIAS_DEV_MP4BOX);
#else
    return NormalPath;
#endif
}

QString ArchivoTemporal() {
    return TempBase() + QStringLiteral("ZUVEMA/ArchivoTemp.mp4");
}

void AgregaError(const QString& Mensaje, QStringList& Errores) {
    // Duplicates are compared after formatting, so the same failure reported twice shows once.
    const QString M = FormatMessageText(Mensaje);
    if (!Errores.contains(M)) Errores << M;
}

QDateTime InicioGrabacion(const QString& Ruta) {
    // A shorter path cannot hold "yyyyMMdd_HHmmss.ext".
    if (Ruta.size() < 19) throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(Ruta));
    // E.g. ".../20240315_143000.m4a" leaves "20240315_143000.m4a": year 2024 at 0, month 03 at 4,
    // day 15 at 6, then 14, 30 and 00 at 9, 11 and 13. The character at 8 and the extension are
    // never checked.
    const QString s = Ruta.right(19);
    auto field = [&](int From, int Len) {
        const QString part = s.mid(From, Len);
        bool ok = !part.isEmpty();
        // Only ASCII digits pass, so a sign, a blank or another script's digits raise an error
        // instead of being read by toInt.
        for (QChar c : part)
            ok = ok && c.isDigit() && c.unicode() < 128;
        if (!ok) throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(part));
        return part.toInt();
    };
    const QDate date(field(0, 4), field(4, 2), field(6, 2));
    if (!date.isValid()) throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    const QTime time(field(9, 2), field(11, 2), field(13, 2));
    if (!time.isValid()) throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    // The name's clock is read as UTC.
    return QDateTime(date, time, Qt::UTC);
}

namespace {
// The start of a recording, or false after logging why its name does not give one.
bool LeeInicio(const QString& Ruta, QDateTime& Inicio) {
    // Returns false after logging, so one unreadable name never stops a folder walk.
    try {
        Inicio = InicioGrabacion(Ruta);
        return true;
    } catch (const EZvmError& E) {
        WriteLog(QStringLiteral("Silent except: OndariaUtils.DoOnFile -> ") + E.ClassName() +
                     QStringLiteral(": ") + E.Message(),
                 0);
        return false;
    }
}
} // namespace

void TBusquedaGrabacion::DoOnFile(const QString& Ruta) {
    // Counted before parsing, so Cuantos counts every .m4a file seen, whether its name is readable
    // or not.
    ++Cuantos;
    QDateTime start;
    if (LeeInicio(Ruta, start)) Considera(Ruta, start);
}

void TBusquedaGrabacion::Considera(const QString& Ruta, const QDateTime& Inicio_) {
    // A recording counts only when it starts on Momento's date and clock hour and not after
    // Momento. For Momento 14:37:10, starts at 14:00:00 and 14:30:00 both qualify and 14:30:00
    // wins. One at 13:55 is never taken, even if it runs past 14:37.
    if (Inicio_.date() != Momento.date() || Inicio_.time().hour() != Momento.time().hour() ||
        Inicio_ > Momento)
        return;
    // Only a strictly later start replaces the candidate, so of two files with the same start the
    // first one seen stays.
    if (Archivo.isEmpty() || Inicio_ > Inicio) {
        Archivo = Ruta;
        Inicio = Inicio_;
    }
}

QString BuscaGrabacion(const QString& RutaAtalayo, const QDateTime& Momento, QDateTime* Inicio,
                       int* Cuantos) {
    const QString month = IncludeTrailingPathDelimiter(RutaAtalayo) + Momento.toString(kMonthFormat);
    // A missing month folder returns empty and leaves *Inicio and *Cuantos untouched, which the
    // caller's shared counter relies on.
    if (!QFileInfo(month).isDir()) return {};
    TBusquedaGrabacion b;
    b.Momento = Momento;
    EnumFolder(
        month, QStringLiteral(".m4a"), true, [&](const QString& Path) { b.DoOnFile(Path); }, {},
        QStringLiteral("*.*"));
    if (Inicio) *Inicio = b.Inicio;
    if (Cuantos) *Cuantos = b.Cuantos;
    return b.Archivo;
}

double DuracionArchivo(const QString& Archivo, QString& Error) {
    // A fresh player for each call; the length is read right after Open, and the player's error
    // text tells the caller whether it holds.
    TZvmDXPlayer player;
    player.SetAudioDeviceIndex(0);
    player.SetAutoCue(true);
    player.Open(Archivo);
    const double seconds = player.Duration();
    Error = player.Error();
    return seconds;
}

bool ObtenerFidariaAtalayo(const QString& RutaAtalayo, QString& Archivo, int Segundos,
                           const QDateTime& Inicio, qint64 DuracionMs, QStringList& Errores) {
    return ObtenerFidariaAtalayo(RutaAtalayo, Archivo, Segundos, Inicio, DuracionMs, Errores, nullptr);
}

bool ObtenerFidariaAtalayo(const QString& RutaAtalayo, QString& Archivo, int Segundos,
                           const QDateTime& Inicio, qint64 DuracionMs, QStringList& Errores,
                           TFidariaTiempos* Tiempos) {
    QElapsedTimer clock;
    clock.start();
    // Each lap adds the time since the previous lap to one field and restarts the clock, so every
    // phase is charged once; without Tiempos it only restarts.
    auto lap = [&](qint64 TFidariaTiempos::*Field) {
        if (Tiempos) Tiempos->*Field += clock.nsecsElapsed();
        clock.restart();
    };

    // A zero or negative length is refused before anything touches the disk.
    if (DuracionMs <= 0) {
        AgregaError(QStringLiteral("La duracion del audio es inválida"), Errores);
        return false;
    }

    TIniFile ini(IniFileName());
    QString tool = ReadSetting(ini, QStringLiteral("EXEPATH"), Mp4BoxExePathDefault());
    const QString catParams = ReadSetting(ini, QStringLiteral("CATPARAMS"), kCatParamsDefault);
    const QString splitParams = ReadSetting(ini, QStringLiteral("SPLITPARAMS"), kSplitParamsDefault);
    // In debug mode the configured tool may be replaced, and the existence check below applies to
    // whichever path is used.
    if (IsDebugMode()) tool = DevMp4BoxPath(tool);

    if (!QFileInfo(tool).isFile()) {
        AgregaError(QStringLiteral("No se encuentra el archivo ") + tool + QStringLiteral("."), Errores);
        return false;
    }

    if (RutaAtalayo.isEmpty()) {
        AgregaError(QStringLiteral("No se se ha especificado la ruta de los archivos de atalayo."), Errores);
        return false;
    }
    if (!QFileInfo(RutaAtalayo).isDir()) {
        AgregaError(QStringLiteral("No se encuentra la ruta de los archivos de atalayo (") + RutaAtalayo +
                        QStringLiteral(")."),
                    Errores);
        return false;
    }
    const QString root = IncludeTrailingPathDelimiter(RutaAtalayo);

    // The folder of Inicio itself must exist, even though the searches below look in the folders
    // of the cut's two ends.
    const QString monthFolder = root + Inicio.toString(kMonthFormat);
    if (!QFileInfo(monthFolder).isDir()) {
        AgregaError(QStringLiteral("No se encuentra la ruta de los archivos de atalayo (") + monthFolder +
                        QStringLiteral(")."),
                    Errores);
        return false;
    }

    // E.g. DuracionMs 30500 gives d = 31; with Segundos 5 and Inicio 10:00:00, the cut runs from
    // 09:59:55 to 10:00:36.
    const qint64 d = CeilSeconds(DuracionMs);
    const QDateTime cutStart = Inicio.addSecs(-Segundos);
    const QDateTime cutEnd = Inicio.addSecs(d + Segundos);

    QDateTime startRecStart, endRecStart;
    int count = 0; // shared by both searches: a search of a missing month folder leaves it as it was
    QString startRec, endRec;
    const QString startMonth = root + cutStart.toString(kMonthFormat);
    // Compared as full paths, so equal month folders mean one walk, also when the cut crosses
    // midnight inside one month.
    if (startMonth == root + cutEnd.toString(kMonthFormat)) {
        // Both ends in one month folder: one walk answers both searches exactly as two would.
        if (QFileInfo(startMonth).isDir()) {
            TBusquedaGrabacion first, second;
            first.Momento = cutStart;
            second.Momento = cutEnd;
            EnumFolder(
                startMonth, QStringLiteral(".m4a"), true,
                [&](const QString& Path) {
                    // Read the file's start once for both searches.
                    ++first.Cuantos;
                    ++second.Cuantos;
                    QDateTime start;
                    if (!LeeInicio(Path, start)) return;
                    first.Considera(Path, start);
                    second.Considera(Path, start);
                },
                {}, QStringLiteral("*.*"));
            startRec = first.Archivo;
            startRecStart = first.Inicio;
            endRec = second.Archivo;
            endRecStart = second.Inicio;
            // Both counters saw the same files.
            count = second.Cuantos;
        }
    } else {
        // Each call overwrites count only when its month folder exists, so count ends up from the
        // last search that found its folder.
        startRec = BuscaGrabacion(root, cutStart, &startRecStart, &count);
        endRec = BuscaGrabacion(root, cutEnd, &endRecStart, &count);
    }
    lap(&TFidariaTiempos::BusquedaNs);

    // Both ends must be found. count tells a folder with no recordings apart from recordings that
    // miss one end. Every branch adds a message, so the result is false.
    if (startRec.isEmpty() || endRec.isEmpty()) {
        if (count == 0) {
            AgregaError(QStringLiteral("No se encontró ningún archivo .m4a en la ruta:") + kCRLF +
                            kTwoBlanks + root + Inicio.toString(kMonthFormat),
                        Errores);
        } else {
            if (startRec.isEmpty())
                AgregaError(QStringLiteral(
                                "No se encuentra el archivo .m4a de atalayo en que comienza el spot del:") +
                                kCRLF + kTwoBlanks + Inicio.toString(kMomentFormat) + QStringLiteral(" (") +
                                cutStart.toString(kMomentFormat) + QStringLiteral(")"),
                            Errores);
            if (endRec.isEmpty())
                AgregaError(
                    QStringLiteral("No se encuentra el archivo .m4a de atalayo en que termina el spot del:") +
                        kCRLF + kTwoBlanks + Inicio.toString(kMomentFormat) + QStringLiteral(" (") +
                        cutEnd.toString(kMomentFormat) + QStringLiteral(")"),
                    Errores);
        }
        return Errores.isEmpty();
    }

    // The proof takes the extension of the start recording, so a request for ".mp4" may end as
    // ".m4a"; Archivo is the output path from here on.
    Archivo = ChangeFileExt(Archivo, FileExt(startRec));

    // Offsets are measured from the start recording because the joined file begins with it. With
    // startRec at 10:30:00, a cut from 10:59:55 to 11:00:36 gives times "1795:1836". The start is
    // floored and the end ceiled, so the cut never drops part of the stretch.
    const qint64 startOffset = FloorSeconds(startRecStart.msecsTo(cutStart));
    const qint64 endOffset = CeilSeconds(startRecStart.msecsTo(cutEnd));
    // Measured from the end recording's own start (36 s if it starts at 11:00:00), this is how
    // long that file must be for the cut's end to fall inside it.
    const qint64 endRecOffset = CeilSeconds(endRecStart.msecsTo(cutEnd));
    const QString times = QString::number(startOffset) + QLatin1Char(':') + QString::number(endOffset);

    // Length checks; one reading per file.
    struct TCheck {
        const QString& File;
        qint64 Offset;
        const char* Which;
    };
    QString lengthFile;
    double length = 0;
    // When both ends lie in one recording, the second check reuses the length already read.
    for (const TCheck& c : {TCheck{startRec, startOffset, "INICIO"}, TCheck{endRec, endRecOffset, "FIN"}}) {
        if (c.File != lengthFile) {
            QString error;
            length = DuracionArchivo(c.File, error);
            lengthFile = c.File;
            if (!error.isEmpty()) {
                lap(&TFidariaTiempos::DuracionNs);
                AgregaError(QStringLiteral(
                                "Ocurrió el siguiente error al obtener la duración del archivo de atalayo:") +
                                kCRLF + kTwoBlanks + c.File + kCRLF + kTwoBlanks + error,
                            Errores);
                return false;
            }
        }
        // Whole-second offsets are compared with the fractional length; an offset equal to the
        // length passes.
        if (double(c.Offset) > length) {
            lap(&TFidariaTiempos::DuracionNs);
            AgregaError(
                QStringLiteral("El archivo de atalayo:") + kCRLF + kTwoBlanks + c.File + kCRLF + kTwoBlanks +
                    QStringLiteral("No tiene la duracion necesaria para el %1 del fidaria (dura ")
                        .arg(QLatin1String(c.Which)) +
                    QString::number(qint64(std::trunc(length))) + QStringLiteral(" y debe durar mas de ") +
                    QString::number(c.Offset) + QStringLiteral(" segundos)"),
                Errores);
            return false;
        }
    }
    lap(&TFidariaTiempos::DuracionNs);

    const QString tempJoined = ArchivoTemporal();
    const QString tempPrevious = TempBase() + QStringLiteral("ZUVEMA/ArchivoTemp-1.mp4");
    QString source;
    TProcessResult result;
    // The joined file has one name for every run of the program by this user: another instance (or the
    // command-line companion) joining at the same time would swap the audio under our cut. The lock is
    // held from the join until the joined file is gone.
    std::optional<QLockFile> joinLock;
    // Only a cut that spans recordings needs a join; a single recording is cut directly.
    if (startRec != endRec) {
        QDir().mkpath(QFileInfo(tempJoined).absolutePath());
        joinLock.emplace(TempBase() + QStringLiteral("ZUVEMA/ArchivoTemp.lock"));
        joinLock->setStaleLockTime(0); // a long join is no stale lock; a dead holder still is
        // Waits in 50 ms tries and processes events in between. The lock is released when joinLock
        // is destroyed on return, which comes after the joined file's final removal.
        while (!joinLock->tryLock(50))
            QCoreApplication::processEvents();
        // Every recording from the start one to the end one, in order: each join appends the next file
        // to what has been joined so far.
        QStringList parts = QStringList{startRec} + GrabacionesEntre(root, startRecStart, endRecStart);
        parts << endRec;
        QString joinedSoFar = startRec;
        bool started = true;
        // E.g. parts A, B, C: first A and B are joined into the joined file. That file is then
        // renamed to the previous-file name and joined with C into a new joined file.
        for (qsizetype i = 1; i < parts.size(); ++i) {
            if (i > 1) {
                // Cleared first, so only this call's partial join can end up under that name.
                QFile::remove(tempPrevious);
                if (!ReplaceFile(tempJoined, tempPrevious)) {
                    QFile::remove(tempJoined); // a partial join must not be cut
                    AgregaError(
                        QStringLiteral("Hubo un error al crear el archivo temporal para unir dos audios:") +
                            kCRLF + kTwoBlanks + tempJoined,
                        Errores);
                    break;
                }
                joinedSoFar = tempPrevious;
            }
            // A joined file left by an earlier run (debug mode keeps it) must never pass for this join.
            QFile::remove(tempJoined);
            const QStringList args = FillPlaceholders(SplitCommandLine(catParams),
                                                      {{QStringLiteral("%ARCHIVO_FIN%"), parts[i]},
                                                       {QStringLiteral("%ARCHIVO_INICIO%"), joinedSoFar},
                                                       {QStringLiteral("%ARCHIVO_DESTINO%"), tempJoined}});
            if (IsDebugMode())
                WriteLog(QStringLiteral("FidariasUtils.ObtenerFidariaAtalayo: ") + tool + QLatin1Char(' ') +
                         ArgumentsText(args));
            started = RunTool(tool, args, result);
            // A tool that did not start ends the joins with source left empty.
            if (!started) break;
            // A join counts only when the tool succeeded and left the output file.
            if (!Succeeded(result)) QFile::remove(tempJoined); // whatever a failed run left is no join
            if (!QFileInfo::exists(tempJoined)) {
                AgregaError(
                    QStringLiteral("Hubo un error al crear el archivo temporal para unir dos audios:") +
                        kCRLF + kTwoBlanks + tempJoined,
                    Errores);
                break;
            }
            if (Tiempos) ++Tiempos->Uniones;
        }
        QFile::remove(tempPrevious);
        if (started) source = tempJoined;
        lap(&TFidariaTiempos::UnionNs);
    } else {
        source = startRec;
    }

    const QString tempProof = TemporaryProofName(Archivo);
    const QStringList args =
        FillPlaceholders(SplitCommandLine(splitParams), {{QStringLiteral("%TIEMPOS%"), times},
                                                         {QStringLiteral("%ARCHIVO_ORIGEN%"), source},
                                                         {QStringLiteral("%ARCHIVO_DESTINO%"), tempProof},
                                                         {QStringLiteral("%RUTA_TEMP%"), TempBase()}});
    if (IsDebugMode())
        WriteLog(QStringLiteral("FidariasUtils.ObtenerFidariaAtalayo: ") + tool + QLatin1Char(' ') +
                 ArgumentsText(args));

    // A tool that fails to start gets a message about access and permissions; a tool that ran is
    // judged by its output.
    if (!RunTool(tool, args, result)) {
        AgregaError(
            QStringLiteral("Ocurrió un error al generar los archivos.\r\n  Revise que tenga acceso a los "
                           "archivos de \r\n  Zuvema Atalayo y que tenga permisos de escritura en la "
                           "carpeta destino."),
            Errores);
    } else {
        // Only a complete new output replaces the proof; an existing file proves nothing about this run.
        const bool made =
            Succeeded(result) && QFileInfo(tempProof).isFile() && QFileInfo(tempProof).size() > 0;
        // The rename happens only after the output is checked, so a failed cut leaves any earlier
        // proof in place.
        if (!made || !ReplaceFile(tempProof, Archivo))
            AgregaError(QStringLiteral("Ocurrió un error al generar el archivo: ") + Archivo, Errores);
    }
    // After a successful rename the temporary name is gone; otherwise this drops whatever a failed
    // cut left.
    QFile::remove(tempProof);
    lap(&TFidariaTiempos::CorteNs);

    // Outside debug mode the joined file is removed. Debug mode keeps it, which is why each join
    // removes it first.
    if (!IsDebugMode() && QFileInfo::exists(tempJoined)) QFile::remove(tempJoined);
    return Errores.isEmpty();
}
