/*
 * Builds the host window around the embedded TfrmFidarias. The constructor creates the menu entry,
 * the configuration connection and the broadcaster query, sizes and centres the window, then calls
 * FormCreate. FormCreate opens the configuration database, loads the broadcaster list, makes that
 * connection the default, and embeds the main window. The main window reads and writes
 * per-broadcaster settings through callbacks into this host, and all of them go through dbConfig.
 * Every close passes through closeEvent, which refuses while the embedded window reports Ocupado.
 */
#include "FidariasMainFrm.h"

#include "app/FidariasConfig.h"
#include "app/ui/FidariasFrm.h"
#include "db/ZvmDBUtils.h"
#include "support/ZvmIni.h"
#include "support/zvmUtils.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QSpinBox>

TFrmFidariasMain::TFrmFidariasMain(const QString& ConfigPath, QWidget* Parent) : QMainWindow(Parent) {
    setObjectName(QStringLiteral("FrmFidariasMain"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    Salir1 = menuBar()->addAction(QStringLiteral("Salir"));
    Salir1->setObjectName(QStringLiteral("Salir1"));
    connect(Salir1, &QAction::triggered, this, &TFrmFidariasMain::Salir1Click);
    dbConfig = new TZConnection(this);
    dbConfig->setObjectName(QStringLiteral("dbConfig"));
    qryEstaciones = new TZVMZQuery(this);
    qryEstaciones->setObjectName(QStringLiteral("qryEstaciones"));
    // Client area 1009 x 592 below the menu bar, centred on the screen.
    resize(1009, 592 + menuBar()->sizeHint().height());
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    // An exception from any step of FormCreate is reported here and not rethrown, so the
    // constructor still returns a window.
    try {
        FormCreate(ConfigPath.isEmpty() ? ExeFolder() + kConfigDbName : ConfigPath);
    } catch (const std::exception& E) {
        // The steps after the failing one do not run: the host stays without its main window.
        MuestraErrorInesperado(E);
    }
}

TFrmFidariasMain::~TFrmFidariasMain() {
    // The main window goes first: it holds the broadcaster list and the callbacks into this host.
    delete frmFidarias;
    frmFidarias = nullptr;
    // The default is cleared only while it still points at this host's connection, so a default
    // set elsewhere is left alone.
    if (DefaultConnection() == dbConfig) SetDefaultConnection(nullptr);
}

// The query gets the connection only after ConectaConfig, and the default is set only after the
// query opened, so a failed open leaves the default connection untouched.
void TFrmFidariasMain::FormCreate(const QString& ConfigPath) {
    ConectaConfig(dbConfig, ConfigPath);
    qryEstaciones->SetConnection(dbConfig);
    qryEstaciones->SQL() = kSqlEstaciones;
    qryEstaciones->Open();
    SetDefaultConnection(dbConfig);
    setWindowTitle(kCaptionHost + FileVersionText());
    const int segundos = LeeSegundos(IniFileName());
    // Each callback captures this; the destructor deletes frmFidarias before anything else, so
    // none of them outlives the host.
    frmFidarias = new TfrmFidarias(
        this, qryEstaciones, TOnEstacionesEvent(), [this](TfrmFidarias* f) { OnSalir(f); },
        [this](int id) { return GetRutaAtalayo(id); }, [this](int id) { return GetCabinaIP(id); },
        [this](int id) { return GetRutaGuardar(id); },
        [this](int id, const QString& ruta) { SetRutaGuardar(id, ruta); }, segundos);
    setCentralWidget(frmFidarias);
    frmFidarias->show();
}

QString TFrmFidariasMain::LeeCampoEstacion(int ID, const QString& Column) {
    // The :: prefix calls the free function of the same name instead of recursing into this
    // member.
    return ::LeeCampoEstacion(dbConfig, ID, Column);
}

QString TFrmFidariasMain::GetRutaAtalayo(int ID) {
    return LeeCampoEstacion(ID, kColRutaAtalayo);
}
QString TFrmFidariasMain::GetCabinaIP(int ID) {
    return LeeCampoEstacion(ID, kColCabinaIP);
}
QString TFrmFidariasMain::GetRutaGuardar(int ID) {
    return LeeCampoEstacion(ID, kColRutaGuardar);
}

void TFrmFidariasMain::SetRutaGuardar(int ID, const QString& Ruta) {
    GuardaRutaGuardar(dbConfig, ID, Ruta);
}

void TFrmFidariasMain::OnSalir(TfrmFidarias* Sender) {
    // The spin box value is saved before close(), so it is kept even when closeEvent refuses the
    // close.
    GuardaSegundos(IniFileName(), Sender->edSegundos->value());
    close();
}

void TFrmFidariasMain::Salir1Click() {
    close();
}

void TFrmFidariasMain::closeEvent(QCloseEvent* Event) {
    // Closing in the middle of a proof batch would pull the window from under it.
    if (frmFidarias && frmFidarias->Ocupado()) {
        Event->ignore();
        return;
    }
    // Runs only on an accepted close, after the busy check.
    BuscaActualizacionesAlCerrar();
    Event->accept();
}

void BuscaActualizacionesAlCerrar() {}
