// Loads about 30 000 play-log rows over two month tables into memReporte and prints rows per
// second next to the mysql client fetching the same statement (-B to /dev/null) in the same run.
// Goal: the load takes no more than twice the client's time.
//   FIDARIAS_TEST_DB_HOST=127.0.0.1:PORT FIDARIAS_DB_PASSWORD=... [FIDARIAS_TEST_DB_SOCKET=...] bench_report
#include "proof/ReporteSpots.h"
#include "support/PlayLogFixture.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kRepeticiones = 5;

// One item every ~94 s for 30 days from 17 January to 15 February: two month tables.
QList<TFilaLog> MesOcupado() {
    QList<TFilaLog> Filas;
    QDateTime T(QDate(2033, 1, 17), QTime(0, 0, 4), Qt::UTC);
    const QDateTime Fin(QDate(2033, 2, 16), QTime(0, 0), Qt::UTC);
    const int Tipos[] = {2, 2, 7, 1, 1, 3, 4, 5, 6, 8};
    int I = 0;
    while (T < Fin) {
        const int Largo = 60 + (I * 37) % 60;
        TFilaLog F;
        F.Fecha = T.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        // Every fifth item has no end logged: its time on air comes from Duracion.
        if (I % 5) F.FechaFin = T.addSecs(Largo).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        F.Duracion = Largo + 0.25;
        F.TipoAudio = Tipos[I % 10];
        F.Clave = QStringLiteral("SPOT%1").arg(I % 400);
        F.Titulo = QStringLiteral("Anuncio número %1 de la campaña de temporada").arg(I % 900);
        F.Interprete = QStringLiteral("Intérprete %1").arg(I % 120);
        Filas << F;
        T = T.addSecs(Largo + (I * 7) % 9); // a gap of 5 s or more now and then
        ++I;
    }
    return Filas;
}

double Mejor(const QList<double>& Ms) {
    return *std::min_element(Ms.begin(), Ms.end());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    if (qEnvironmentVariable("FIDARIAS_TEST_DB_HOST").isEmpty()) {
        std::fprintf(stderr, "FIDARIAS_TEST_DB_HOST is not set (scripts/mariadb.sh env)\n");
        return 2;
    }
    const QString Host = TestDbHost();
    const QString Cliente = QStandardPaths::findExecutable(QStringLiteral("mysql"));
    if (Cliente.isEmpty()) {
        std::fprintf(stderr, "the mysql client is not installed\n");
        return 2;
    }

    PlayLogFixture Log;
    if (!Log.Ok()) return 2;
    QElapsedTimer Reloj;
    Reloj.start();
    const QList<TFilaLog> Filas = MesOcupado();
    Log.Agrega(Filas);
    std::printf("play log: %lld rows written in %.1f s\n", qlonglong(Filas.size()), Reloj.elapsed() / 1000.0);

    TReporteParams P;
    P.HayEstacion = true;
    P.Fecha1 = QDate(2033, 1, 17);
    P.Fecha2 = QDate(2033, 2, 15);
    P.Comerciales = P.OtrosAudios = true;
    P.GetCabinaIP = [&](int) { return Host; };
    const QString Sentencia = SentenciaReporte(P);

    // The client, over TCP like the program (the socket only when asked and given).
    QStringList Args = {QStringLiteral("--no-defaults"), QStringLiteral("-B"), QStringLiteral("-uzuvema")};
    const int Colon = Host.lastIndexOf(QLatin1Char(':'));
    Args << QStringLiteral("-h") + Host.left(Colon) << QStringLiteral("-P") + Host.mid(Colon + 1)
         << QStringLiteral("--protocol=TCP") << QStringLiteral("-e") << Sentencia;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("MYSQL_PWD"), TestDbPassword());

    TMemTable memReporte;
    QList<double> Carga, ConLocuciones, ClienteMs;
    for (int R = 0; R < kRepeticiones; ++R) {
        Reloj.restart();
        EjecutaReporte(P, &memReporte);
        Carga << Reloj.nsecsElapsed() / 1e6;

        TReporteParams PL = P;
        PL.Locuciones = true;
        Reloj.restart();
        EjecutaReporte(PL, &memReporte);
        ConLocuciones << Reloj.nsecsElapsed() / 1e6;

        QProcess Proc;
        Proc.setProcessEnvironment(Env);
        Proc.setStandardOutputFile(QStringLiteral("/dev/null"));
        Reloj.restart();
        Proc.start(Cliente, Args);
        Proc.waitForFinished(-1);
        ClienteMs << Reloj.nsecsElapsed() / 1e6;
        if (Proc.exitCode() != 0) {
            std::fprintf(stderr, "mysql client failed: %s\n", Proc.readAllStandardError().constData());
            return 1;
        }
    }
    TReporteParams PL = P;
    PL.Locuciones = true;
    EjecutaReporte(PL, &memReporte);
    const int RowsL = memReporte.RecordCount();
    EjecutaReporte(P, &memReporte);
    const int Rows = memReporte.RecordCount();
    const double C = Mejor(Carga), L = Mejor(ConLocuciones), M = Mejor(ClienteMs);
    std::printf("rows in memReporte:           %d\n", Rows);
    std::printf("report load (best of %d):      %8.1f ms  %9.0f rows/s\n", kRepeticiones, C,
                Rows / (C / 1000));
    std::printf("mysql -B to /dev/null:        %8.1f ms  %9.0f rows/s\n", M, Rows / (M / 1000));
    std::printf("report with locutions:        %8.1f ms  (%d rows)\n", L, RowsL);
    std::printf("load / client ratio:          %8.2f  (goal <= 2.00)\n", C / M);
    return 0;
}
