// Pieces of the proof batch that need no window: proof names, the months a view spans, the
// missing month folders and the final message.
#include "app/GeneraFidarias.h"
#include "support/RecordingProgress.h"
#include "support/ScriptedPrompts.h"
#include "support/TestEnv.h"
#include "support/ZvmExceptions.h"

#include <QDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// Checks, without any window, the helpers of the proof batch. RutaFidaria names a proof from the
// folder, the station name and the row's second, and counts repeats in a set the caller keeps
// across calls. MesesVista lists the month folders a view spans, and MesesFaltantes reports those
// missing under a recording root. MensajeFinal builds the last message. The last test drives
// GeneraFidarias through its parameter callbacks and shows that an exception thrown by one of them
// is shown as an error, with the progress closed, before it leaves the call. M keeps the parsed
// date and time as UTC.
QDateTime M(const char* Texto) {
    const QDateTime d =
        QDateTime::fromString(QString::fromLatin1(Texto), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return QDateTime(d.date(), d.time(), Qt::UTC);
}

TEST(GeneraPiezas, ProofNamesKeepTheNameAndCountRepeatedSeconds) {
    // usadas is shared by every call below, so the order of the cases matters.
    QSet<QString> usadas;
    const QString carpeta = QStringLiteral("/p/");
    const struct {
        const char* Fecha;
        QString Esperado;
    } cases[] = {
        {"2024-03-15 10:30:00", QStringLiteral("/p/Radio 98.5_20240315_103000.m4a")},
        {"2024-03-15 10:30:00", QStringLiteral("/p/Radio 98.5_20240315_103000_2.m4a")},
        {"2024-03-15 10:31:07", QStringLiteral("/p/Radio 98.5_20240315_103107.m4a")},
        {"2024-03-15 10:30:00", QStringLiteral("/p/Radio 98.5_20240315_103000_3.m4a")},
        {"2024-12-01 00:00:09", QStringLiteral("/p/Radio 98.5_20241201_000009.m4a")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RutaFidaria(carpeta, QStringLiteral("Radio 98.5"), M(c.Fecha), usadas), c.Esperado);
    // Milliseconds do not tell rows apart: same second, same base name.
    QDateTime conMs = M("2024-03-15 10:31:07").addMSecs(400);
    EXPECT_EQ(RutaFidaria(carpeta, QStringLiteral("Radio 98.5"), conMs, usadas),
              QStringLiteral("/p/Radio 98.5_20240315_103107_2.m4a"));
}

TEST(GeneraPiezas, MonthsRunFromTheFirstViewRowToTheLast) {
    // Rows differ only in their dates; the other two fields are fixed.
    auto filas = [](std::initializer_list<const char*> fechas) {
        QList<TFilaFidaria> l;
        for (const char* f : fechas)
            l << TFilaFidaria{false, M(f), 1000};
        return l;
    };
    const struct {
        QList<TFilaFidaria> Filas;
        QStringList Meses;
    } cases[] = {
        {filas({"2024-04-30 23:59:00", "2024-05-02 00:10:00"}),
         {QStringLiteral("2024 04"), QStringLiteral("2024 05")}},
        {filas({"2023-12-31 10:00:00", "2024-01-01 00:00:00", "2024-02-10 00:00:00"}),
         {QStringLiteral("2023 12"), QStringLiteral("2024 01"), QStringLiteral("2024 02")}},
        {filas({"2024-03-01 00:00:00", "2024-03-31 23:59:59"}), {QStringLiteral("2024 03")}},
        // Only the first and the last rows count, whatever lies between.
        {filas({"2024-03-01 00:00:00", "2024-07-01 00:00:00", "2024-03-02 00:00:00"}),
         {QStringLiteral("2024 03")}},
        {{}, {}},
    };
    // The empty list spans no months.
    for (const auto& c : cases)
        EXPECT_EQ(MesesVista(c.Filas), c.Meses);

    // A root holding only "2024 04", so for the April-to-May rows only May is missing, named under
    // the root as given.
    const QString raiz = NewTempDir(QStringLiteral("meses")) + QLatin1Char('/');
    QDir().mkpath(raiz + QStringLiteral("2024 04"));
    const QStringList faltan = MesesFaltantes(raiz, cases[0].Filas);
    // The item carries no leading "- "; in the window tests that dash appears in the final
    // message.
    EXPECT_EQ(faltan, QStringList{QStringLiteral("No existe el directorio \"") + raiz +
                                  QStringLiteral("2024 05\".")});
    QDir(raiz).removeRecursively();
}

TEST(GeneraPiezas, FinalMessageListsErrorsOrTheFolder) {
    // With no errors the text names the folder as given. With errors the folder is dropped, and
    // each error follows a blank line under the header and ends with CRLF.
    EXPECT_EQ(MensajeFinal({}, QStringLiteral("/fidarias/")),
              QStringLiteral("Los archivos fueron generados en la carpeta:\r\n/fidarias/"));
    EXPECT_EQ(MensajeFinal({QStringLiteral("Uno."), QStringLiteral("Dos.")}, QStringLiteral("/fidarias/")),
              QStringLiteral("Ocurrieron los siguientes errores:\r\n\r\nUno.\r\nDos.\r\n"));
}

// A failure nobody expected (here the save folder cannot be stored) still closes the progress and
// ends in the final message, which names the failure instead of reporting success.
TEST(GeneraPiezas, AnUnexpectedErrorIsNeverReportedAsSuccess) {
    ScriptedPrompts prompts;
    RecordingProgress progress;
    const QString raiz = NewTempDir(QStringLiteral("inesperado"));
    QDir().mkpath(raiz + QStringLiteral("/2024 03"));
    TGeneraFidariasParams p;
    p.RutaAtalayo = raiz;
    p.NombreEstacion = QStringLiteral("Radio");
    // One report row and one ticked view row in March, whose month folder exists, with a margin of
    // 1.
    p.FilasReporte = 1;
    p.FilasVista = {TFilaFidaria{true, M("2024-03-15 10:30:00"), 1000}};
    p.Segundos = [] { return 1; };
    // The chooser always answers raiz.
    p.EligeCarpeta = [&](const QString&, QString& c) {
        c = raiz;
        return true;
    };
    // Storing the chosen folder throws, after the cut.
    p.SetRutaGuardar = [](const QString&) {
        throw EDatabaseError(QStringLiteral("attempt to write a readonly database"));
    };
    EXPECT_THROW(GeneraFidarias(p), EDatabaseError);
    ASSERT_EQ(prompts.Messages().size(), 1);
    // The database text is shown as one error: capitalised, with a final period and a leading
    // dash.
    EXPECT_EQ(prompts.Messages().first(), QStringLiteral("Ocurrieron los siguientes errores:\r\n\r\n- "
                                                         "Attempt to write a readonly database.\r\n"));
    EXPECT_EQ(progress.Open, 0);
    QDir(raiz).removeRecursively();
}

} // namespace
