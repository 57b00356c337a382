// fidarias-cli: the headless companion of Fidarias for scheduled work (see FidariasCli.h).
#include "FidariasCli.h"
#include "TerminalProgress.h"
#include "support/ZvmIni.h"
#include "support/zvmDebugUtils.h"
#include "support/zvmUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fidarias-cli"));
    SetupFormatSettings();
    // Same INI and installation settings as the window, next to the executables.
    SetSettingsBaseName(QStringLiteral("fidarias"));
    // The proof engine joins two recordings into one temporary file below the per-user temporary
    // base; a scheduled run beside the window (or beside another run) would overwrite the other's
    // join. A private base for this process keeps each join its own.
    QTemporaryDir Temporal(QDir::tempPath() + QStringLiteral("/fidarias-cli-XXXXXX"));
    if (Temporal.isValid()) qputenv("TMPDIR", QFile::encodeName(Temporal.path()));
    InitDebugUtils(QStringList());
    TTerminalProgress Barra;
    InstallProgressSink(&Barra);
    TTerminalProgress::InstallInterruptHandler();
    const int Codigo = EjecutaCli(App.arguments().mid(1));
    InstallProgressSink(nullptr);
    FinalizeDebugUtils();
    return Codigo;
}
