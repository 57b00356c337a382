/*
 * Implements the fidarias-cli command line, which has the commands report, generar, cortar and
 * ayuda. EjecutaCli calls Ejecuta, which has LeeArgumentos parse and check the arguments into a
 * TCliArgs, throwing ECliArgumentos on any mistake. Ejecuta then installs console prompts and
 * calls one Orden* function. Each of those loads the broadcaster from Config.db through
 * EstacionDeConfig, runs a workflow it shares with the window (EjecutaReporte, GeneraFidarias or
 * ObtenerFidariaAtalayo) and prints to stdout. Argument errors end with kSalidaArgumentos and
 * other exceptions with kSalidaFallo. Both output streams are function-local statics, which
 * EjecutaCli flushes before it returns the code.
 */
#include "FidariasCli.h"

#include "TerminalProgress.h"
#include "app/FidariasConfig.h"
#include "app/GeneraFidarias.h"
#include "db/ZvmDBUtils.h"
#include "proof/FidariasUtils.h"
#include "proof/ReporteSpots.h"
#include "support/UserPrompts.h"
#include "support/ZvmExceptions.h"
#include "support/ZvmIni.h"
#include "support/zvmDebugUtils.h"
#include "support/zvmUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QTimeZone>
#include <cstdio>
#include <unistd.h>

namespace {

// One QTextStream for stdout, created on first use; every piece of data output goes through this
// one buffer, so it stays in order until EjecutaCli flushes it.
QTextStream& Out() {
    static QTextStream S(stdout);
    return S;
}
// The stderr counterpart of Out(); callers that need a message to appear at once, such as
// TPromptsConsola, flush it themselves.
QTextStream& Err() {
    static QTextStream S(stderr);
    return S;
}

// Messages of the shared workflows go to stderr (stdout carries only the data asked for); no
// chooser can be answered, so each one is cancelled.
class TPromptsConsola final : public UserPrompts {
public:
    // Answers OK when that button is offered, otherwise Cancel, and No when neither is offered, so
    // a yes/no question is always answered No; CRLF breaks from the shared messages become plain
    // newlines.
    int MessageDlg(const QString& Text, TMsgDlgType, TMsgDlgButtons Buttons) override {
        // Only on a terminal: a carriage return plus the ANSI erase-to-end-of-line sequence wipes
        // a progress line first; redirected stderr gets no escape codes.
        if (isatty(fileno(stderr))) Err() << "\r\x1b[K"; // over a progress line
        Err() << QString(Text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) << '\n';
        Err().flush();
        if (Buttons & mbOK) return mrOk;
        return (Buttons & mbCancel) ? mrCancel : mrNo;
    }
    bool SelectFolder(const QString&, const QString&, QString&) override { return false; }
    bool OpenFileName(const QString&, const QString&, QString&) override { return false; }
    bool SaveFileName(const QString&, const QString&, QString&) override { return false; }
    bool InputPassword(const QString&, const QString&, QString&) override { return false; }
};

// ---------------------------------------------------------------- arguments

struct TOpcion {
    const char* Nombre;
    // True when the option needs a value, given either as --name=value or as the next argument.
    bool ConValor;
    const char* Ordenes; // commands that take it, separated by blanks
};
// LeeArgumentos uses this table both to recognise an option and to check that it belongs to the
// chosen command; a new option also needs its own branch in LeeArgumentos.
constexpr TOpcion kOpciones[] = {
    {"estacion", true, "report generar cortar"},
    {"desde", true, "report generar cortar"},
    {"hasta", true, "report generar cortar"},
    {"clave", true, "report generar"},
    {"comerciales", false, "report generar"},
    {"otros", false, "report generar"},
    {"locuciones", false, "report generar"},
    {"json", false, "report"},
    {"carpeta", true, "generar"},
    {"segundos", true, "generar"},
    {"salida", true, "cortar"},
};

// Two-digit month and day are required by the format, so a single-digit month or day is rejected;
// the ECliArgumentos ends the run with the argument exit code.
QDate LeeDia(const QString& Opcion, const QString& Texto) {
    const QDate D = QDate::fromString(Texto, QStringLiteral("yyyy-MM-dd"));
    if (!D.isValid())
        throw ECliArgumentos(
            QStringLiteral("Fecha inválida en --%1: \"%2\" (use AAAA-MM-DD).").arg(Opcion, Texto));
    return D;
}

// Blanks around the text are trimmed and the seconds are required. The result keeps the date and
// time fields exactly as typed, with no zone offset applied.
QDateTime LeeMomento(const QString& Opcion, const QString& Texto) {
    const QDateTime M = QDateTime::fromString(Texto.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!M.isValid())
        throw ECliArgumentos(
            QStringLiteral("Fecha y hora inválidas en --%1: \"%2\" (use \"AAAA-MM-DD HH:MM:SS\").")
                .arg(Opcion, Texto));
    return QDateTime(M.date(), M.time(), Qt::UTC); // naive wall-clock moment
}

// ---------------------------------------------------------------- broadcasters

struct TEstacion {
    int ID = 0;
    QString Nombre; // as the window's chooser shows it
    // These three stay empty after LeeEstaciones; only EstacionDeConfig fills them, by ID, after
    // the choice is made.
    QString CabinaIP;
    QString RutaAtalayo;
    QString RutaGuardar;
};

// The broadcasters as the window's chooser lists them (ID and name, ordered by name).
QList<TEstacion> LeeEstaciones(TZConnection& Config) {
    // The query lines are joined into one statement; the list keeps the row order the query
    // returns.
    auto Q = AbrirQry(&Config, kSqlEstaciones.join(QLatin1Char('\n')));
    QList<TEstacion> Lista;
    for (Q->First(); !Q->Eof(); Q->Next()) {
        TEstacion E;
        E.ID = Q->FieldByName(QStringLiteral("ID"))->AsInteger();
        // Names are cut to kLargoNombreEstacion as the window shows them, so lookups by name in
        // EligeEstacion compare against the shortened name.
        E.Nombre = Q->FieldByName(QStringLiteral("Nombre"))->AsString().left(kLargoNombreEstacion);
        Lista.append(E);
    }
    return Lista;
}

// By ID (digits) or by name (exact, then ignoring letter case); without a choice, the only one.
TEstacion EligeEstacion(const QList<TEstacion>& Lista, const QString& Texto) {
    // Builds the "name (ID)" list used in both error messages; "ninguna" when Config.db holds no
    // broadcasters.
    QStringList Nombres;
    for (const TEstacion& E : Lista)
        Nombres << QStringLiteral("%1 (%2)").arg(E.Nombre).arg(E.ID);
    const QString Disponibles =
        Nombres.isEmpty() ? QStringLiteral("ninguna") : Nombres.join(QStringLiteral(", "));
    if (Texto.isEmpty()) {
        // With no --estacion, only a single broadcaster is accepted; zero or several end in an
        // argument error.
        if (Lista.size() == 1) return Lista.first();
        throw ECliArgumentos(
            QStringLiteral("Indique la estación con --estacion NOMBRE|ID. Estaciones: %1.").arg(Disponibles));
    }
    // A number matches either an ID or an identical name, and the first entry in list order wins;
    // with "101", a broadcaster with ID 101 or one named "101" is taken, whichever comes first.
    bool EsNumero = false;
    const int ID = Texto.toInt(&EsNumero);
    for (const TEstacion& E : Lista)
        if ((EsNumero && E.ID == ID) || E.Nombre == Texto) return E;
    // The case-insensitive match is used only when it is unique; two names differing only in
    // letter case give an error rather than a guess.
    QList<TEstacion> Parecidas;
    for (const TEstacion& E : Lista)
        if (E.Nombre.compare(Texto, Qt::CaseInsensitive) == 0) Parecidas.append(E);
    if (Parecidas.size() == 1) return Parecidas.first();
    throw ECliArgumentos(
        QStringLiteral("No existe la estación \"%1\". Estaciones: %2.").arg(Texto, Disponibles));
}

// Opens Config.db next to the executable, as the window does, and picks the broadcaster.
TEstacion EstacionDeConfig(const QString& Texto) {
    TZConnection Config;
    ConectaConfig(&Config, ExeFolder() + kConfigDbName);
    TEstacion E = EligeEstacion(LeeEstaciones(Config), Texto);
    // Each field is a separate read by the chosen ID.
    E.CabinaIP = LeeCampoEstacion(&Config, E.ID, kColCabinaIP);
    E.RutaAtalayo = LeeCampoEstacion(&Config, E.ID, kColRutaAtalayo);
    E.RutaGuardar = LeeCampoEstacion(&Config, E.ID, kColRutaGuardar);
    return E;
}

// ---------------------------------------------------------------- output

QString TextoDuracion(qint64 Ms) {
    // The sign is kept apart and the hours do not wrap at 24; milliseconds are dropped. Example:
    // -3723500 ms gives S = 3723 and "-01:02:03"; 360000000 ms gives "100:00:00".
    const QString Signo = Ms < 0 ? QStringLiteral("-") : QString();
    const qint64 S = qAbs(Ms) / 1000;
    return Signo + QStringLiteral("%1:%2:%3")
                       .arg(S / 3600, 2, 10, QLatin1Char('0'))
                       .arg(S / 60 % 60, 2, 10, QLatin1Char('0'))
                       .arg(S % 60, 2, 10, QLatin1Char('0'));
}

// One JSON object per row, every field of memReporte by its name.
QJsonArray FilasJson(TMemTable& Mem) {
    // Walks from First, so the cursor ends past the last row; a null field stays a null QJsonValue
    // and is written as JSON null.
    QJsonArray Filas;
    for (Mem.First(); !Mem.Eof(); Mem.Next()) {
        QJsonObject Fila;
        for (int i = 0; i < Mem.FieldCount(); ++i) {
            const TField* F = Mem.Fields(i);
            QJsonValue V;
            if (!F->IsNull()) switch (F->DataType()) {
                case ftDateTime:
                case ftDate:
                    // Milliseconds appear only when non-zero, so whole-second values match the
                    // help's "AAAA-MM-DD HH:MM:SS" form.
                    V = F->AsDateTime().toString(F->AsDateTime().time().msec()
                                                     ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                                     : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                    break;
                case ftTime:
                    // A 1500 ms span becomes 1.5.
                    V = double(F->AsSpanMs()) / 1000.0;
                    break; // seconds
                case ftInteger:
                case ftLargeint:
                    // QJsonValue holds numbers as double, hence the conversion.
                    V = double(F->AsLargeInt());
                    break;
                case ftFloat:
                    V = F->AsFloat();
                    break;
                case ftBoolean:
                    V = F->AsBoolean();
                    break;
                default:
                    V = F->AsString();
                    break;
                }
            // QJsonObject keeps its keys sorted, so the output lists fields alphabetically and not
            // in table order.
            Fila.insert(F->FieldName(), V);
        }
        Filas.append(Fila);
    }
    return Filas;
}

// A negative field width pads on the right, which gives left-aligned columns. Only Descripción and
// Título are cut to their column width; longer values in the other columns push the rest of the
// line over. Fuente is last and unpadded.
void ImprimeTabla(TMemTable& Mem) {
    auto Campo = [&](const char* N) { return Mem.FieldByName(QLatin1String(N)); };
    Out() << QStringLiteral("%1  %2  %3  %4  %5  %6  %7\n")
                 .arg(QStringLiteral("Fecha"), -19)
                 .arg(QStringLiteral("Clave"), -8)
                 .arg(QStringLiteral("Duración"), -9)
                 .arg(QStringLiteral("Tipo"), -11)
                 .arg(QStringLiteral("Descripción"), -26)
                 .arg(QStringLiteral("Título"), -36)
                 .arg(QStringLiteral("Fuente"));
    for (Mem.First(); !Mem.Eof(); Mem.Next()) {
        Out() << QStringLiteral("%1  %2  %3  %4  %5  %6  %7\n")
                     .arg(FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss"), Campo("Fecha")->AsDateTime()),
                          -19)
                     .arg(Campo("Clave")->AsString(), -8)
                     .arg(TextoDuracion(Campo("DurAire")->AsSpanMs()), -9)
                     .arg(DescripcionTipoAudio(Campo("TipoAudio")->AsInteger()), -11)
                     .arg(Campo("Descripcion")->AsString().left(26), -26)
                     .arg(Campo("Titulo")->AsString().left(36), -36)
                     .arg(Campo("Fuente")->AsString());
    }
    // The count comes from RecordCount, not from the loop, so it covers every row in the table.
    Out() << QStringLiteral("%1 filas\n").arg(Mem.RecordCount());
}

// ---------------------------------------------------------------- commands

// Runs the report into Mem; false (after the report's own message) when it stopped.
bool Reporte(const TCliArgs& A, const TEstacion& E, TMemTable& Mem) {
    TReporteParams P;
    // The command line always reports on exactly one broadcaster.
    P.HayEstacion = true;
    P.EstacionID = E.ID;
    P.Fecha1 = A.Desde;
    P.Fecha2 = A.Hasta;
    P.Clave = A.Clave;
    P.Comerciales = A.Comerciales;
    P.OtrosAudios = A.Otros;
    P.Locuciones = A.Locuciones;
    const QString Cabina = E.CabinaIP;
    // Captures the IP by value and ignores the int argument, so every request gets the chosen
    // broadcaster's cabin address and the lambda does not depend on E staying alive.
    P.GetCabinaIP = [Cabina](int) { return Cabina; };
    return EjecutaReporte(P, &Mem);
}

int OrdenReport(const TCliArgs& A) {
    const TEstacion E = EstacionDeConfig(A.Estacion);
    TMemTable Mem;
    // Nothing is written to stdout unless the report succeeded.
    if (!Reporte(A, E, Mem)) return kSalidaFallo;
    if (A.Json)
        Out() << QString::fromUtf8(QJsonDocument(FilasJson(Mem)).toJson(QJsonDocument::Indented));
    else
        ImprimeTabla(Mem);
    return kSalidaOk;
}


int OrdenCortar(const TCliArgs& A) {
    const TEstacion E = EstacionDeConfig(A.Estacion);
    // Made absolute first, so a relative --salida is resolved against the current directory before
    // its folder is created; mkpath also succeeds when the folder already exists.
    const QString Salida = QFileInfo(A.Salida).absoluteFilePath();
    if (!QDir().mkpath(QFileInfo(Salida).absolutePath()))
        throw EInOutError(
            QStringLiteral("No se pudo crear la carpeta %1").arg(QFileInfo(Salida).absolutePath()));
    // Passed by reference and printed afterwards, so the reported name is the one the cut really
    // produced (the help says the extension comes from the recording).
    QString Archivo = Salida;
    QStringList Errores;
    // As the proof player cuts: no margin, exactly the chosen range.
    const bool Ok =
        ObtenerFidariaAtalayo(E.RutaAtalayo, Archivo, 0, A.Inicio, A.Inicio.msecsTo(A.Fin), Errores);
    if (!Ok) {
        // Failures go only to stderr, each message with its CRLF breaks flattened.
        Err() << kMsgOcurrieronErrores << QStringLiteral("\n\n");
        for (const QString& M : Errores)
            Err() << QString(M).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) << '\n';
        return kSalidaFallo;
    }
    Out() << QStringLiteral("Archivo generado: %1\n").arg(Archivo);
    return kSalidaOk;
}

int OrdenGenerar(const TCliArgs& A) {
    const TEstacion E = EstacionDeConfig(A.Estacion);
    TMemTable Mem;
    // The report runs before the folder is created, so a failed report leaves no new folder
    // behind.
    if (!Reporte(A, E, Mem)) return kSalidaFallo;
    const QString Carpeta = QFileInfo(A.Carpeta).absoluteFilePath();
    if (!QDir().mkpath(Carpeta))
        throw EInOutError(QStringLiteral("No se pudo crear la carpeta %1").arg(Carpeta));

    // Every listed row, ticked as the report delivers them; no grid filters here.
    TGeneraFidariasParams P;
    P.RutaAtalayo = E.RutaAtalayo;
    P.RutaGuardar = Carpeta;
    P.NombreEstacion = E.Nombre;
    P.FilasReporte = Mem.RecordCount();
    TField* Sel = Mem.FieldByName(QStringLiteral("Seleccionado"));
    TField* Fecha = Mem.FieldByName(QStringLiteral("Fecha"));
    TField* Dur = Mem.FieldByName(QStringLiteral("DurAire"));
    for (Mem.First(); !Mem.Eof(); Mem.Next())
        P.FilasVista.append(TFilaFidaria{Sel->AsInteger() == 1, Fecha->AsDateTime(), Dur->AsSpanMs()});
    const int Segundos =
        A.Segundos.value_or(LeeSegundos(IniFileName())); // the window's margin
    P.Segundos = [Segundos] { return Segundos; };
    // A scheduled run leaves the operator's last save folder as it is.
    P.SetRutaGuardar = [](const QString&) {};
    // The folder chooser is answered with the --carpeta folder and reports success, so the
    // workflow never waits for input.
    P.EligeCarpeta = [Carpeta](const QString&, QString& Elegida) {
        Elegida = Carpeta;
        return true;
    };
    const TGeneraFidariasResultado R = GeneraFidarias(P);
    // A cancelled run without errors still counts as a failure.
    const bool Todo = R.Errores.isEmpty() && !R.Cancelado;
    Out() << QStringLiteral("Filas listadas: %1; fidarias pedidos: %2; errores: %3.%4\n")
                 .arg(P.FilasVista.size())
                 .arg(R.Procesadas)
                 .arg(R.Errores.size())
                 .arg(R.Cancelado ? QStringLiteral(" Generación cancelada.") : QString());
    return Todo ? kSalidaOk : kSalidaFallo;
}

} // namespace

// ---------------------------------------------------------------- public

QString TextoAyuda() {
    return QStringLiteral(
        "Uso: fidarias-cli ORDEN [opciones]\n"
        "\n"
        "Compañero de línea de comandos de Fidarias para el trabajo programado. Usa el Config.db,\n"
        "el archivo INI y la configuración de instalación que están junto a los ejecutables.\n"
        "\n"
        "Órdenes:\n"
        "  report    Lista lo que salió al aire (las filas del reporte de la ventana).\n"
        "  generar   Genera los fidarias de todas las filas listadas, como \"Generar archivos\".\n"
        "  cortar    Corta un rango libre de la grabación, como el reproductor de fidarias.\n"
        "  ayuda     Muestra este texto.\n"
        "\n"
        "Opciones de report y generar:\n"
        "  --estacion NOMBRE|ID  Estación (puede omitirse cuando sólo hay una).\n"
        "  --desde AAAA-MM-DD    Primer día (obligatorio).\n"
        "  --hasta AAAA-MM-DD    Último día (por omisión, el primero).\n"
        "  --clave CLAVE         Sólo los spots de esa clave.\n"
        "  --comerciales         Comerciales y textos.\n"
        "  --otros               Canciones y otros audios.\n"
        "  --locuciones          Locuciones (huecos entre audios).\n"
        "                        Sin ninguna de las tres se listan los comerciales.\n"
        "  --json                (report) Las filas en JSON: fechas \"AAAA-MM-DD HH:MM:SS\",\n"
        "                        DurAire en segundos.\n"
        "\n"
        "Opciones de generar:\n"
        "  --carpeta CARPETA     Carpeta donde se guardan los fidarias (se crea si falta).\n"
        "  --segundos N          Tiempo a incluir antes y después de cada fidaria\n"
        "                        (por omisión, el de fidarias.ini: [CONFIG] Segundos, o 40).\n"
        "\n"
        "Opciones de cortar:\n"
        "  --desde \"AAAA-MM-DD HH:MM:SS\"  Inicio del rango.\n"
        "  --hasta \"AAAA-MM-DD HH:MM:SS\"  Fin del rango.\n"
        "  --salida ARCHIVO      Archivo a generar (toma la extensión de la grabación).\n"
        "  --estacion NOMBRE|ID  Estación (puede omitirse cuando sólo hay una).\n"
        "\n"
        "Código de salida: 0 todo se hizo; 1 hubo errores (se listan); 2 argumentos inválidos.\n");
}

TCliArgs LeeArgumentos(const QStringList& Args) {
    // One pass collects the options, then the command-specific checks run.
    TCliArgs A;
    QStringList Dadas;
    QString Desde, Hasta;
    for (int i = 0; i < Args.size(); ++i) {
        const QString& Arg = Args[i];
        // Help returns at once and ignores everything after it, but an error in an earlier
        // argument has already been thrown.
        if (Arg == QLatin1String("--help") || Arg == QLatin1String("-h") || Arg == QLatin1String("--ayuda")) {
            A.Orden = QStringLiteral("ayuda");
            return A;
        }
        if (!Arg.startsWith(QLatin1String("--"))) {
            // Only one positional argument, the command, is accepted.
            if (!A.Orden.isEmpty())
                throw ECliArgumentos(QStringLiteral("Argumento no esperado: \"%1\".").arg(Arg));
            if (Arg != QLatin1String("report") && Arg != QLatin1String("generar") &&
                Arg != QLatin1String("cortar") && Arg != QLatin1String("ayuda"))
                throw ECliArgumentos(
                    QStringLiteral("Orden desconocida: \"%1\" (use report, generar o cortar).").arg(Arg));
            A.Orden = Arg;
            continue;
        }
        QString Nombre = Arg.mid(2), Valor;
        bool TieneValor = false;
        // The split is at the first '=', so the value may itself contain '='. An empty value such
        // as --clave= still counts as given; for --desde= it then fails as missing.
        if (const int Igual = Nombre.indexOf(QLatin1Char('=')); Igual >= 0) {
            Valor = Nombre.mid(Igual + 1);
            Nombre.truncate(Igual);
            TieneValor = true;
        }
        const TOpcion* Op = nullptr;
        for (const TOpcion& O : kOpciones)
            if (Nombre == QLatin1String(O.Nombre)) Op = &O;
        if (!Op) throw ECliArgumentos(QStringLiteral("Opción desconocida: --%1.").arg(Nombre));
        // Repeating an option is an error even with the same value, and for flags too.
        if (Dadas.contains(Nombre))
            throw ECliArgumentos(QStringLiteral("La opción --%1 se dio dos veces.").arg(Nombre));
        Dadas << Nombre;
        if (Op->ConValor && !TieneValor) {
            if (i + 1 >= Args.size())
                throw ECliArgumentos(QStringLiteral("Falta el valor de --%1.").arg(Nombre));
            // The next argument is taken as is, even if it starts with "--": "--clave --json" sets
            // Clave to "--json".
            Valor = Args[++i];
        } else if (!Op->ConValor && TieneValor) {
            throw ECliArgumentos(QStringLiteral("La opción --%1 no lleva valor.").arg(Nombre));
        }
        if (Nombre == QLatin1String("estacion"))
            A.Estacion = Valor;
        else if (Nombre == QLatin1String("desde"))
            Desde = Valor;
        else if (Nombre == QLatin1String("hasta"))
            Hasta = Valor;
        else if (Nombre == QLatin1String("clave"))
            A.Clave = Valor;
        else if (Nombre == QLatin1String("comerciales"))
            A.Comerciales = true;
        else if (Nombre == QLatin1String("otros"))
            A.Otros = true;
        else if (Nombre == QLatin1String("locuciones"))
            A.Locuciones = true;
        else if (Nombre == QLatin1String("json"))
            A.Json = true;
        else if (Nombre == QLatin1String("carpeta"))
            A.Carpeta = Valor;
        else if (Nombre == QLatin1String("salida"))
            A.Salida = Valor;
        else if (Nombre == QLatin1String("segundos")) {
            bool Ok = false;
            // toInt rejects signs-only, non-digits and values outside int; zero is allowed and
            // means no margin.
            const int N = Valor.toInt(&Ok);
            if (!Ok || N < 0)
                throw ECliArgumentos(
                    QStringLiteral("--segundos debe ser un número entero no negativo: \"%1\".").arg(Valor));
            A.Segundos = N;
        }
    }
    // Checked after the loop, so options may come before the command.
    if (A.Orden.isEmpty()) throw ECliArgumentos(QStringLiteral("Falta la orden (report, generar o cortar)."));
    // Options given with ayuda are not checked.
    if (A.Orden == QLatin1String("ayuda")) return A;
    // Every given option must list this command in its Ordenes; --json with generar, or --salida
    // with report, is rejected here.
    for (const QString& N : Dadas)
        for (const TOpcion& O : kOpciones)
            if (N == QLatin1String(O.Nombre) &&
                !QString::fromLatin1(O.Ordenes).split(QLatin1Char(' ')).contains(A.Orden))
                throw ECliArgumentos(
                    QStringLiteral("La opción --%1 no corresponde a la orden %2.").arg(N, A.Orden));
    // --desde is required by every command but read as a moment for cortar and as a day otherwise.
    if (Desde.isEmpty()) throw ECliArgumentos(QStringLiteral("Falta --desde."));
    // Returns early, so for cortar Desde/Hasta keep their defaults and the default-to-commercials
    // rule below never applies.
    if (A.Orden == QLatin1String("cortar")) {
        if (Hasta.isEmpty()) throw ECliArgumentos(QStringLiteral("Falta --hasta."));
        if (A.Salida.isEmpty()) throw ECliArgumentos(QStringLiteral("Falta --salida."));
        A.Inicio = LeeMomento(QStringLiteral("desde"), Desde);
        A.Fin = LeeMomento(QStringLiteral("hasta"), Hasta);
        if (A.Fin <= A.Inicio) throw ECliArgumentos(QStringLiteral("--hasta debe ser posterior a --desde."));
        return A;
    }
    A.Desde = LeeDia(QStringLiteral("desde"), Desde);
    // Without --hasta the range is that single day.
    A.Hasta = Hasta.isEmpty() ? A.Desde : LeeDia(QStringLiteral("hasta"), Hasta);
    if (A.Hasta < A.Desde) throw ECliArgumentos(QStringLiteral("--hasta no puede ser anterior a --desde."));
    if (!A.Comerciales && !A.Otros && !A.Locuciones) A.Comerciales = true; // as the window starts
    if (A.Orden == QLatin1String("generar") && A.Carpeta.isEmpty())
        throw ECliArgumentos(QStringLiteral("Falta --carpeta."));
    return A;
}

namespace {

int Ejecuta(const QStringList& Args) {
    TCliArgs A;
    try {
        // Parsing happens before the console prompts are installed, so argument errors are printed
        // here with a pointer to --help.
        A = LeeArgumentos(Args);
    } catch (const ECliArgumentos& E) {
        Err() << QStringLiteral("fidarias-cli: ") << E.Texto << '\n'
              << QStringLiteral("Use \"fidarias-cli --help\" para ver las opciones.\n");
        return kSalidaArgumentos;
    }
    TPromptsConsola Consola;
    // TRestaura puts the previous prompts back when the function leaves by any path, including a
    // return from the command or a caught exception.
    UserPrompts* Anterior = InstallUserPrompts(&Consola);
    struct TRestaura {
        UserPrompts* P;
        ~TRestaura() { InstallUserPrompts(P); }
    } Restaura{Anterior};
    try {
        if (A.Orden == QLatin1String("ayuda")) {
            Out() << TextoAyuda();
            return kSalidaOk;
        }
        if (A.Orden == QLatin1String("report")) return OrdenReport(A);
        if (A.Orden == QLatin1String("generar")) return OrdenGenerar(A);
        return OrdenCortar(A);
    } catch (const ECliArgumentos& E) {
        Err() << QStringLiteral("fidarias-cli: ") << E.Texto << '\n';
        return kSalidaArgumentos;
    } catch (const EZvmError& E) {
        Err() << QStringLiteral("fidarias-cli: %1: %2\n").arg(E.ClassName(), QString::fromUtf8(E.what()));
        return kSalidaFallo;
    } catch (const std::exception& E) {
        Err() << QStringLiteral("fidarias-cli: %1\n").arg(QString::fromUtf8(E.what()));
        return kSalidaFallo;
    }
}

} // namespace

int EjecutaCli(const QStringList& Args) {
    const int Codigo = Ejecuta(Args);
    // Both static streams buffer text, so they are flushed here, before the caller gets the code
    // and can end the process.
    Out().flush();
    Err().flush();
    return Codigo;
}
