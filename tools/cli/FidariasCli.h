#pragma once
// The command-line companion for scheduled work: the report, the proof batch and a cut of a free
// range, run headless on the same libraries, Config.db, INI and installation settings as the window.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

// Exit codes.
inline constexpr int kSalidaOk = 0;
inline constexpr int kSalidaFallo = 1;      // the work ran and something failed
inline constexpr int kSalidaArgumentos = 2; // bad command line

// A bad command line; the message is for the operator.
class ECliArgumentos : public std::runtime_error {
public:
    explicit ECliArgumentos(const QString& Msg) : std::runtime_error(Msg.toStdString()), Texto(Msg) {}
    QString Texto;
};

struct TCliArgs {
    QString Orden; // "report", "generar", "cortar", "ayuda"
    QString Estacion;
    QDate Desde, Hasta;    // report, generar
    QDateTime Inicio, Fin; // cortar (naive moments)
    QString Clave;
    bool Comerciales = false, Otros = false, Locuciones = false;
    bool Json = false;
    QString Carpeta;             // generar
    std::optional<int> Segundos; // generar; default from the INI
    QString Salida;              // cortar
};

// Reads the arguments after the program name; raises ECliArgumentos.
TCliArgs LeeArgumentos(const QStringList& Args);
QString TextoAyuda();

// Runs the command line (without the program name) and returns the exit code.
int EjecutaCli(const QStringList& Args);
