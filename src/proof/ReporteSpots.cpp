/*
 * Builds the spot report. One UNION query runs over every monthly play-log table the date range
 * touches, filtered by date, key and audio kind, and is loaded into an in-memory table. When live
 * speech is asked for, a second query reads the start and end of each item that took air time. The
 * gaps between those items become speech rows appended to the table, which is then re-sorted by
 * date and ID. The database connection lives only for one call of EjecutaReporte.
 */
#include "proof/ReporteSpots.h"

#include "proof/EstructuraBDOndaria.h"
#include "support/UserPrompts.h"
#include "support/ZvmIni.h"
#include "support/ZvmProgress.h"
#include "support/ZvmStrings.h"

namespace {

const QString kUsuarioReportes = QStringLiteral("zuvema");
const QString kEtiquetaCarga = QStringLiteral("Cargando datos ...");
const QString kParamClave = QStringLiteral(":Clave");

QDateTime InicioDia(const QDate& Day) {
    return QDateTime(Day, QTime(0, 0), Qt::UTC);
}

QString CondicionFechas(const QDate& Fecha1, const QDate& Fecha2) {
    // The upper bound is the midnight after Fecha2, so the whole last day is included; BETWEEN
    // takes both ends, so a row stamped exactly at that midnight is taken as well.
    return QStringLiteral("(Fecha BETWEEN %1 AND %2)")
        .arg(SqlDate(InicioDia(Fecha1)), SqlDate(InicioDia(Fecha2.addDays(1))));
}

QString UneSubSelects(const QStringList& Tablas, const QString& Columnas, const QString& Condiciones) {
    QStringList Partes;
    for (const QString& T : Tablas)
        Partes << QStringLiteral("(SELECT %1 FROM %2 WHERE %3)").arg(Columnas, T, Condiciones);
    // ORDER BY after the parenthesised selects sorts the whole union.
    return Partes.join(QStringLiteral(" UNION ")) + QStringLiteral(" ORDER BY Fecha, ID");
}

void SetIf(TMemTable* T, const char* Campo, const QVariant& V) {
    // Fields the table lacks are skipped, so the table's layout decides which values are stored.
    if (TField* F = T->FindField(QLatin1String(Campo))) F->SetValue(V);
}

} // namespace

QString DescripcionTipoAudio(int Codigo) {
    switch (Codigo) {
    case taComercial:
        return QStringLiteral("Comerciales");
    case taTexto:
        return QStringLiteral("Texto");
    case taMusica:
        return QStringLiteral("Musica");
    case taOtros:
        return QStringLiteral("Otros");
    case taArchivo:
        return QStringLiteral("Archivo");
    case taURL:
        return QStringLiteral("URL");
    case taVoicetrack:
        return QStringLiteral("Voicetrack");
    case taNoticia:
        return QStringLiteral("Noticia");
    case taLocucion:
        return QStringLiteral("Locucion");
    default:
        return {};
    }
}

int IconoTipoAudio(int Codigo) {
    switch (Codigo) {
    case taComercial:
    case taTexto:
        return 0;
    case taMusica:
    case taOtros:
    case taArchivo:
    case taURL:
        return 1;
    case taVoicetrack:
    case taNoticia:
    case taLocucion:
        return 2;
    default:
        return -1;
    }
}

QStringList TablasReporte(const QDate& Fecha1, const QDate& Fecha2) {
    QStringList Tablas;
    const QDate Ultimo = Fecha2.addDays(1);
    // Walks every day up to the day after Fecha2, matching the date condition's upper bound. A
    // range ending on 31 March also reads the April table, and one ending on 31 December reads the
    // next year's database. Consecutive duplicates are dropped, so each month appears once.
    for (QDate D = Fecha1; D.isValid() && D <= Ultimo; D = D.addDays(1)) {
        const QString T = TablaReporte(D);
        if (Tablas.isEmpty() || Tablas.last() != T) Tablas << T;
    }
    return Tablas;
}

QString CondicionesReporte(const TReporteParams& P) {
    QStringList C;
    C << CondicionFechas(P.Fecha1, P.Fecha2);
    // The key travels as a bound value: nothing typed can change the statement.
    if (!P.Clave.isEmpty()) C << QStringLiteral("(Clave = %1)").arg(kParamClave);
    C << QStringLiteral("(Tipo = 1)");
    QStringList Codigos;
    if (P.Comerciales) Codigos << QStringLiteral("2") << QStringLiteral("7");
    if (P.OtrosAudios)
        Codigos << QStringLiteral("1") << QStringLiteral("3") << QStringLiteral("4") << QStringLiteral("5")
                << QStringLiteral("6") << QStringLiteral("8");
    // An empty IN list would make invalid SQL, so a placeholder code keeps the statement valid
    // when neither group is chosen.
    if (Codigos.isEmpty()) Codigos << QStringLiteral("-2");
    C << QStringLiteral("(TipoAudio IN (%1))").arg(Codigos.join(QStringLiteral(", ")));
    return C.join(QStringLiteral(" AND "));
}

QString SentenciaReporte(const TReporteParams& P) {
    static const QString Columnas =
        QStringLiteral("1 AS Seleccionado, Fecha, Clave, Titulo, Tipo, ID, TipoAudio, fechafin, Fuente, "
                       "CASE tipo WHEN 1 THEN Interprete WHEN 4 THEN error WHEN 6 THEN Interprete ELSE "
                       "comando END AS Descripcion, "
                       "IFNULL(TIMEDIFF(fechafin,fecha),SEC_TO_TIME(duracion)) AS DurAire");
    return UneSubSelects(TablasReporte(P.Fecha1, P.Fecha2), Columnas, CondicionesReporte(P));
}

QString SentenciaLocuciones(const QDate& Fecha1, const QDate& Fecha2) {
    // An item whose source is unknown (NULL) still took air time.
    const QString Condiciones =
        CondicionFechas(Fecha1, Fecha2) +
        QStringLiteral(" AND (Tipo = 1) AND (TipoAudio <> 0) AND (Fuente IS NULL OR Fuente <> 'BOTONES')");
    return UneSubSelects(TablasReporte(Fecha1, Fecha2), QStringLiteral("ID, Fecha, fechafin"), Condiciones);
}

QList<THuecoLocucion> HuecosLocucion(const QDateTime& Inicio, const QList<TItemAire>& Items) {
    QList<THuecoLocucion> Huecos;
    // Starts at midnight of the first day, so silence before the first item can be speech too.
    QDateTime FinPrevio = Inicio;
    for (const TItemAire& It : Items) {
        // Items arrive ordered by Fecha from the query; ones without a start are skipped.
        if (!It.Fecha.isValid()) continue;
        // Only air time after everything heard so far can be live speech: an item that starts
        // before the previous end overlaps it, and one that ends inside it changes nothing.
        if (FinPrevio.msecsTo(It.Fecha) >= kMinLocucionMs) Huecos.append({FinPrevio, It.Fecha});
        // E.g. from 00:00:00, with items 00:01:00–00:03:00 and 00:02:30–00:04:00: the span
        // 00:00:00–00:01:00 is a gap if it reaches kMinLocucionMs, the second item overlaps the
        // first, and the end moves to 00:04:00.
        if (It.FechaFin.isValid() && It.FechaFin > FinPrevio) FinPrevio = It.FechaFin;
    }
    return Huecos;
}

void AgregaLocuciones(TMemTable* memReporte, const QList<THuecoLocucion>& Huecos) {
    memReporte->DisableControls();
    try {
        for (const THuecoLocucion& H : Huecos) {
            memReporte->Append();
            SetIf(memReporte, "Seleccionado", 1);
            SetIf(memReporte, "TipoAudio", int(taLocucion));
            SetIf(memReporte, "Fecha", H.Inicio);
            SetIf(memReporte, "fechafin", H.Fin);
            // Here DurAire is a millisecond count.
            SetIf(memReporte, "DurAire", H.Inicio.msecsTo(H.Fin));
            SetIf(memReporte, "Clave", QString());
            SetIf(memReporte, "Titulo", kTextoLocucion);
            SetIf(memReporte, "Descripcion", kTextoLocucion);
            SetIf(memReporte, "Fuente", kTextoLocucion);
            SetIf(memReporte, "ID", -1);
            memReporte->Post();
        }
    } catch (...) {
        // A failure drops the half-filled record and re-enables the controls before the error is
        // passed on.
        memReporte->Cancel();
        memReporte->EnableControls();
        throw;
    }
    memReporte->EnableControls();
}

std::unique_ptr<TZConnection> ConectaServer(bool HayEstacion, int EstacionID,
                                            const TGetCabinaIP& GetCabinaIP) {
    if (!HayEstacion) {
        ShowMessage(kMsgSinEstacion);
        return nullptr;
    }
    // Without a lookup the address is empty, and the connection is still attempted.
    const QString Direccion = GetCabinaIP ? GetCabinaIP(EstacionID) : QString();
    auto C = NuevaConeccion(Direccion, QStringLiteral("MySQL"), kUsuarioReportes,
                            InstallSetting(QStringLiteral("DBPassword")));
    // A failed connection shows the address it tried and returns null.
    if (!C) ShowMessage(kMsgSinConexion + Direccion);
    return C;
}

bool EjecutaReporte(const TReporteParams& P, TMemTable* memReporte) {
    // At least one kind must be chosen; otherwise nothing is queried.
    if (!P.Comerciales && !P.OtrosAudios && !P.Locuciones) {
        Prompts().MessageDlg(kMsgSinTipoAudio, TMsgDlgType::mtError, mbOK);
        return false;
    }
    TBusyGuard Busy;
    // Freed (and so disconnected) on every path out of here.
    std::unique_ptr<TZConnection> Conexion = ConectaServer(P.HayEstacion, P.EstacionID, P.GetCabinaIP);
    if (!Conexion) return false;

    QVariantMap Params;
    // Bound only when a key was given, matching the condition that names the parameter.
    if (!P.Clave.isEmpty()) Params.insert(kParamClave, P.Clave);
    CargaMemoria(memReporte, Conexion.get(), SentenciaReporte(P), Params, kEtiquetaCarga, true, false, true);

    if (P.Locuciones) {
        QList<TItemAire> Items;
        {
            // The query is scoped so it closes before the table is changed.
            auto Q = AbrirQry(Conexion.get(), SentenciaLocuciones(P.Fecha1, P.Fecha2));
            TField* Fecha = Q->FieldByName(QStringLiteral("Fecha"));
            TField* Fin = Q->FieldByName(QStringLiteral("fechafin"));
            for (; !Q->Eof(); Q->Next())
                Items.append({Fecha->AsDateTime(), Fin->AsDateTime()});
        }
        memReporte->DisableControls();
        try {
            AgregaLocuciones(memReporte, HuecosLocucion(InicioDia(P.Fecha1), Items));
            // The speech rows were appended at the end; sorting by Fecha and ID places them among
            // the aired items.
            memReporte->SortOnFields({QStringLiteral("Fecha"), QStringLiteral("ID")});
        } catch (...) {
            memReporte->EnableControls();
            throw;
        }
        memReporte->EnableControls();
    }
    // Leaves the cursor on the first row.
    memReporte->First();
    return true;
}
