#pragma once
// The window where the operator works: broadcaster, days, key and kinds of audio; the report in
// the grid; ticks; and one proof per ticked row. It lives embedded in the host, which hands it the
// broadcaster list, the margin and six callbacks; it never opens the configuration database.
#include "app/GeneraFidarias.h"
#include "platform/grid/ui/DataGrid.h"
#include "platform/memtable/MemTable.h"
#include "platform/memtable/MemTableModel.h"

#include <QWidget>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QToolButton;
class TDataSet;
class TfrmFidarias;

using TGetCampoEstacionEvent = std::function<QString(int EstacionID)>;
using TSetRutaGuardarEvent = std::function<void(int EstacionID, const QString& Ruta)>;
using TOnEstacionesEvent = std::function<void()>;
using TOnSalirEvent = std::function<void(TfrmFidarias* Sender)>;

class TfrmFidarias : public QWidget {
    Q_OBJECT
public:
    // Estaciones: the open broadcaster list (ID, Nombre), owned by the host.
    TfrmFidarias(QWidget* Owner, TDataSet* Estaciones, TOnEstacionesEvent OnEstaciones, TOnSalirEvent OnSalir,
                 TGetCampoEstacionEvent GetRutaAtalayo, TGetCampoEstacionEvent GetCabinaIP,
                 TGetCampoEstacionEvent GetRutaGuardar, TSetRutaGuardarEvent SetRutaGuardar, int Segundos);

    // The selected broadcaster's ID, and whether the chooser shows one.
    bool HayEstacion() const;
    int EstacionID() const;
    QString NombreEstacion() const;
    // Selects the broadcaster with this ID (false when the list has none).
    bool SeleccionaEstacion(int ID);
    // Re-reads the broadcaster list, keeping the selection when it is still there.
    void RefrescaEstaciones();
    // The view rows as the proof batch takes them.
    QList<TFilaFidaria> FilasVista() const;
    // True while a report or a proof batch runs.
    bool Ocupado() const { return Trabajando; }

    // Controls and actions, named as the operator's documentation names them.
    QComboBox* cbEstaciones;
    QToolButton* btnEstaciones;
    QDateEdit* Fecha1;
    QDateEdit* Fecha2;
    QLineEdit* edClave;
    QCheckBox* chkComerciales;
    QCheckBox* chkOtrosAudios;
    QCheckBox* chkLocuciones;
    QPushButton* btnAvanzado;
    QToolButton* SpeedButton1;
    QToolButton* SpeedButton2;
    TDataGrid* cxgReportes;
    QMenu* mnuReproducirSpot;
    QFrame* pnlBotones;
    QPushButton* btnGenera;
    QSpinBox* edSegundos;
    QLabel* edRutaAtalayo;
    QPushButton* btnSalir;
    QAction* actMostrar;
    QAction* actSalir;
    QAction* actGenerarArchivos;
    QAction* actEstaciones;

    TMemTable memReporte;
    TMemTableModel dsReporte{&memReporte};

    // Handlers.
    void FormCreate();
    void actSalirExecute();
    void cbEstacionesPropertiesChange();
    void Fecha1Change();
    void Fecha2Change();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void dbtvReportesCellClick(int ViewRow, int Column);
    QString dbtvReportesFechaGetDisplayText(const QVariant& Value) const;
    void actMostrarExecute();
    void actEstacionesExecute();
    void actGenerarArchivosExecute();
    void pnlBotonesClick();

protected:
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void CreaControles();
    QWidget* CreaBandaSuperior();
    QFrame* CreaBandaInferior();
    void CreaColumnas();
    void MarcaTodos(int Valor);
    // Runs a handler; an unexpected error reaches the application's handler.
    void Protegido(const std::function<void()>& Accion);

    TDataSet* Estaciones;
    TOnEstacionesEvent OnEstaciones;
    TOnSalirEvent OnSalir;
    TGetCampoEstacionEvent GetRutaAtalayo;
    TGetCampoEstacionEvent GetCabinaIP;
    TGetCampoEstacionEvent GetRutaGuardar;
    TSetRutaGuardarEvent SetRutaGuardar;
    bool Trabajando = false;
};
