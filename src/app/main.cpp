// Fidarias: fixes the formats, opens the log, installs the dialogs and the progress window, and
// runs the host window until it closes.
#include "app/FidariasConfig.h"
#include "app/ui/FidariasMainFrm.h"
#include "audio/ZvmDXPlayer.h"
#include "support/ui/QtUserPrompts.h"
#include "support/ui/ZvmProgressFrm.h"
#include "support/zvmDebugUtils.h"
#include "support/zvmUtils.h"

#include <QApplication>

namespace {

// The application's handler for unexpected errors: whatever escapes an event handler is shown
// to the operator and the program goes on.
class TFidariasApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* Receiver, QEvent* Event) override {
        try {
            return QApplication::notify(Receiver, Event);
        } catch (const std::exception& E) {
            MuestraErrorInesperado(E);
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    // Before any window exists, so every text the program builds uses the same separators.
    SetupFormatSettings();
    TFidariasApplication app(argc, argv);
    InitDebugUtils(QCoreApplication::arguments());
    InstallQtUserPrompts();
    InstallProgressWindow();
    InitializeZvmDXPlayer();
    QGuiApplication::setApplicationDisplayName(kTituloAplicacion);
    int rc = 0;
    {
        TFrmFidariasMain host;
        host.show();
        rc = app.exec();
    }
    // The audio library goes before the log's end marker, as the last thing the program releases.
    FinalizeZvmDXPlayer();
    FinalizeDebugUtils();
    return rc;
}
