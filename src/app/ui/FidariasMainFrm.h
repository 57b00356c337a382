#pragma once
// The host window: owns the configuration connection, the broadcaster list and the main window,
// which it embeds so that it fills the host. Its menu bar holds the single entry "Salir".
#include <QMainWindow>
#include <memory>

class QAction;
class TZConnection;
class TZVMZQuery;
class TfrmFidarias;

inline const QString kTituloAplicacion = QStringLiteral("Reportes Ondaria");
inline const QString kCaptionHost = QStringLiteral("Fidarias de transmisión v");

class TFrmFidariasMain : public QMainWindow {
    Q_OBJECT
public:
    // ConfigPath: the configuration database (empty: Config.db in the executable's folder).
    explicit TFrmFidariasMain(const QString& ConfigPath = QString(), QWidget* Parent = nullptr);
    ~TFrmFidariasMain() override;

    TZConnection* dbConfig;
    TZVMZQuery* qryEstaciones;
    QAction* Salir1;
    // The embedded main window; nullptr when start-up failed before creating it.
    TfrmFidarias* frmFidarias = nullptr;

    // Per-broadcaster settings (the callbacks handed to the main window).
    QString LeeCampoEstacion(int ID, const QString& Column);
    QString GetRutaAtalayo(int ID);
    QString GetCabinaIP(int ID);
    QString GetRutaGuardar(int ID);
    void SetRutaGuardar(int ID, const QString& Ruta);
    void OnSalir(TfrmFidarias* Sender);

    void FormCreate(const QString& ConfigPath);
    void Salir1Click();

protected:
    void closeEvent(QCloseEvent* Event) override;
};

// Runs when the host closes, however it closes: the place of the update check, which comes with
// the updates dialog. Does nothing yet.
void BuscaActualizacionesAlCerrar();
