/*
 * Builds the operator's window in code: a top band with the broadcaster chooser, the tick buttons,
 * the date, key and audio-kind filters and the show button; the report grid bound to memReporte
 * through dsReporte; and a bottom band with the generate button, the seconds margin, the path
 * label and the exit button. Every action and control signal runs its handler inside Protegido, so
 * an exception is shown and the window stays up. The host's dataset and callbacks arrive in the
 * constructor, and paths, addresses and save folders are read only through them. actMostrarExecute
 * fills memReporte for the grid, actGenerarArchivosExecute passes the view rows to GeneraFidarias,
 * and Trabajando keeps the two from overlapping.
 */
#include "FidariasFrm.h"

#include "app/FidariasConfig.h"
#include "app/ui/FidariasIcons.h"
#include "proof/ReporteSpots.h"
#include "support/ZvmExceptions.h"
#include "support/ZvmProgress.h"
#include "support/zvmUtils.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <climits>

namespace {

// The tick column, FilasVista and MarcaTodos all use this one name, so they read and write the
// same field of memReporte.
const QString kCampoSeleccionado = QStringLiteral("Seleccionado");

// Bolds a copy, so the caller's font is left unchanged.
QFont Negrita(const QFont& Base) {
    QFont f(Base);
    f.setBold(true);
    return f;
}

// Parented to Padre, so the label is deleted along with its group.
QLabel* Etiqueta(const QString& Texto, QWidget* Padre) {
    auto* l = new QLabel(Texto, Padre);
    l->setFont(Negrita(l->font()));
    return l;
}

// A button that shows its action's caption in bold with a 32 x 32 picture and runs the action.
QPushButton* BotonDeAccion(QAction* Accion, QWidget* Padre) {
    auto* b = new QPushButton(Accion->icon(), Accion->text(), Padre);
    b->setFont(Negrita(b->font()));
    b->setIconSize(QSize(32, 32));
    b->setMinimumHeight(42);
    // The tooltip is dropped when it only repeats the caption without its '&'. For example,
    // "&Mostrar" with tooltip "Mostrar" shows none. A tooltip set on purpose, such as
    // actEstaciones's, is kept.
    b->setToolTip(Accion->toolTip() == QString(Accion->text()).remove(QLatin1Char('&')) ? QString()
                                                                                        : Accion->toolTip());
    QObject::connect(b, &QPushButton::clicked, Accion, &QAction::trigger);
    // Later enable and visibility changes on the action reach the button. This is how disabling
    // the actions in actGenerarArchivosExecute also greys out btnGenera, btnSalir and btnAvanzado.
    QObject::connect(Accion, &QAction::changed, b, [b, Accion] {
        b->setEnabled(Accion->isEnabled());
        b->setVisible(Accion->isVisible());
    });
    return b;
}

// Time on the air as the grid shows it: [-]hh:mm:ss (milliseconds left out).
QString TextoDuracion(const QVariant& Valor) {
    // Invalid or null values leave the cell empty rather than showing 00:00:00.
    if (!Valor.isValid() || Valor.isNull()) return {};
    const qint64 ms = Valor.toLongLong();
    // Works on absolute seconds so the sign is written once in front. For example, -3725500 ms
    // gives s = 3725, hours 1, minutes 62 % 60 = 2, seconds 5, shown as "-01:02:05". Hours do not
    // wrap at 24: 90000000 ms shows "25:00:00".
    const qint64 s = (ms < 0 ? -ms : ms) / 1000;
    return QStringLiteral("%1%2:%3:%4")
        .arg(ms < 0 ? QStringLiteral("-") : QString())
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

TfrmFidarias::TfrmFidarias(QWidget* Owner, TDataSet* Estaciones, TOnEstacionesEvent OnEstaciones,
                           TOnSalirEvent OnSalir, TGetCampoEstacionEvent GetRutaAtalayo,
                           TGetCampoEstacionEvent GetCabinaIP, TGetCampoEstacionEvent GetRutaGuardar,
                           TSetRutaGuardarEvent SetRutaGuardar, int Segundos)
    : QWidget(Owner), Estaciones(Estaciones), OnEstaciones(std::move(OnEstaciones)),
      OnSalir(std::move(OnSalir)), GetRutaAtalayo(std::move(GetRutaAtalayo)),
      GetCabinaIP(std::move(GetCabinaIP)), GetRutaGuardar(std::move(GetRutaGuardar)),
      SetRutaGuardar(std::move(SetRutaGuardar)) {
    // The callbacks are stored in the initializer list before CreaControles runs, because
    // CreaBandaSuperior reads OnEstaciones to decide whether btnEstaciones is shown.
    setObjectName(QStringLiteral("frmFidarias"));
    memReporte.setObjectName(QStringLiteral("memReporte"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    resize(987, 571);
    setMinimumWidth(720);
    // Must come before the next three calls, since they use edSegundos, cbEstaciones and the date
    // edits, all of which CreaControles creates.
    CreaControles();
    edSegundos->setValue(Segundos);
    // Fills the chooser with nothing selected, because no broadcaster was chosen before.
    RefrescaEstaciones();
    FormCreate();
}

void TfrmFidarias::CreaControles() {
    // Images are picked by index from ImagenesAcciones: 0 generate, 1 exit, 2 show, 4
    // broadcasters. QList::value returns an empty pixmap for an index that is out of range.
    const QList<QPixmap> imagenes = ImagenesAcciones();
    auto accion = [&](const QString& nombre, const QString& texto, int imagen) {
        auto* a = new QAction(QIcon(imagenes.value(imagen)), texto, this);
        a->setObjectName(nombre);
        // Adding the action to the form makes its shortcut apply within this widget.
        addAction(a);
        return a;
    };
    actMostrar = accion(QStringLiteral("actMostrar"), QStringLiteral("&Mostrar"), 2);
    actSalir = accion(QStringLiteral("actSalir"), QStringLiteral("&Salir"), 1);
    actGenerarArchivos = accion(QStringLiteral("actGenerarArchivos"), QStringLiteral("&Generar archivos"), 0);
    // No caption here; the broadcasters button shows only the icon and this tooltip.
    actEstaciones = accion(QStringLiteral("actEstaciones"), QString(), 4);
    actEstaciones->setToolTip(QStringLiteral("Manejo de estaciones"));
    // Each handler is wrapped in Protegido, so an exception from it is reported here instead of
    // travelling up through the action's signal.
    connect(actMostrar, &QAction::triggered, this, [this] { Protegido([this] { actMostrarExecute(); }); });
    connect(actSalir, &QAction::triggered, this, [this] { Protegido([this] { actSalirExecute(); }); });
    connect(actGenerarArchivos, &QAction::triggered, this,
            [this] { Protegido([this] { actGenerarArchivosExecute(); }); });
    connect(actEstaciones, &QAction::triggered, this,
            [this] { Protegido([this] { actEstacionesExecute(); }); });

    cxgReportes = new TDataGrid(this);
    cxgReportes->setObjectName(QStringLiteral("cxgReportes"));
    // The grid reads memReporte only through the dsReporte model; nothing is copied into the grid
    // itself.
    cxgReportes->SetDataSource(&dsReporte);
    CreaColumnas();
    mnuReproducirSpot = new QMenu(this);
    mnuReproducirSpot->setObjectName(QStringLiteral("mnuReproducirSpot"));
    // Playing an item arrives with the proof player; until then the entry is shown disabled.
    mnuReproducirSpot->addAction(QStringLiteral("Reproducir audio"))->setEnabled(false);
    cxgReportes->SetPopupMenu(mnuReproducirSpot);
    // A click in any cell sends focus back to the first column, where the tick is.
    connect(cxgReportes, &TDataGrid::CellClick, this, &TfrmFidarias::dbtvReportesCellClick);

    // No margins or spacing. The grid gets stretch factor 1, so it takes all the height the two
    // fixed-height bands leave.
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(CreaBandaSuperior());
    lay->addWidget(cxgReportes, 1);
    lay->addWidget(CreaBandaInferior());
}

QWidget* TfrmFidarias::CreaBandaSuperior() {
    auto* banda = new QFrame(this);
    banda->setObjectName(QStringLiteral("pnlSuperior"));
    // Fixed height, so resizing the window changes only the grid's height.
    banda->setFixedHeight(89);
    auto* h = new QHBoxLayout(banda);
    h->setContentsMargins(4, 2, 4, 2);

    // Left: the broadcaster, and under it the tick-all / tick-none buttons.
    auto* izq = new QVBoxLayout;
    auto* gbEstacion = new QGroupBox(QStringLiteral("Estación:"), banda);
    gbEstacion->setFont(Negrita(gbEstacion->font()));
    auto* he = new QHBoxLayout(gbEstacion);
    he->setContentsMargins(6, 2, 6, 4);
    cbEstaciones = new QComboBox(gbEstacion);
    cbEstaciones->setObjectName(QStringLiteral("cbEstaciones"));
    cbEstaciones->setFont(font());
    cbEstaciones->setMinimumWidth(160);
    // Updates the path label. RefrescaEstaciones blocks this signal while it refills the list.
    connect(cbEstaciones, &QComboBox::currentIndexChanged, this,
            [this] { Protegido([this] { cbEstacionesPropertiesChange(); }); });
    btnEstaciones = new QToolButton(gbEstacion);
    btnEstaciones->setObjectName(QStringLiteral("btnEstaciones"));
    btnEstaciones->setDefaultAction(actEstaciones);
    btnEstaciones->setIconSize(QSize(24, 24));
    // Shown only when the host supplied OnEstaciones; actEstacionesExecute checks the same
    // condition before calling it.
    btnEstaciones->setVisible(bool(OnEstaciones));
    he->addWidget(cbEstaciones, 1);
    he->addWidget(btnEstaciones);
    izq->addWidget(gbEstacion);
    auto* hb = new QHBoxLayout;
    auto boton = [&](const QString& nombre, const QString& pista, bool todos) {
        auto* b = new QToolButton(banda);
        b->setObjectName(nombre);
        b->setToolTip(pista);
        b->setAutoRaise(true);
        b->setFixedSize(24, 22);
        QPixmap pm(14, 14);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(80, 80, 90), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 1.5, 11, 11));
        if (todos) {
            p.setPen(QPen(QColor(20, 130, 50), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(3.5, 7), QPointF(6, 10), QPointF(11, 3.5)}));
        }
        // The painter is ended first, so the icon is made from the finished image.
        p.end();
        b->setIcon(QIcon(pm));
        hb->addWidget(b);
        return b;
    };
    SpeedButton1 = boton(QStringLiteral("SpeedButton1"), QStringLiteral("Seleccionar todos"), true);
    SpeedButton2 = boton(QStringLiteral("SpeedButton2"), QStringLiteral("No seleccionar ninguno"), false);
    connect(SpeedButton1, &QToolButton::clicked, this,
            [this] { Protegido([this] { SpeedButton1Click(); }); });
    connect(SpeedButton2, &QToolButton::clicked, this,
            [this] { Protegido([this] { SpeedButton2Click(); }); });
    hb->addStretch(1);
    izq->addLayout(hb);
    h->addLayout(izq, 1);

    // Right: the filters and "Mostrar".
    auto* gbFiltros = new QGroupBox(QStringLiteral("Filtros:"), banda);
    gbFiltros->setFont(Negrita(gbFiltros->font()));
    auto* g = new QGridLayout(gbFiltros);
    g->setContentsMargins(6, 2, 6, 4);
    g->setHorizontalSpacing(6);
    Fecha1 = new QDateEdit(gbFiltros);
    Fecha2 = new QDateEdit(gbFiltros);
    for (QDateEdit* f : {Fecha1, Fecha2}) {
        f->setCalendarPopup(true);
        f->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        f->setFont(font());
        f->setMinimumWidth(100);
    }
    Fecha1->setObjectName(QStringLiteral("Fecha1"));
    Fecha2->setObjectName(QStringLiteral("Fecha2"));
    // Fecha1Change copies its date into Fecha2, and Fecha2Change pulls Fecha1 back, so the range
    // never ends up inverted. For example, with Fecha1 on the 10th, picking the 8th in Fecha2
    // moves Fecha1 to the 8th, which in turn sets Fecha2 to the 8th again.
    connect(Fecha1, &QDateEdit::dateChanged, this, [this] { Protegido([this] { Fecha1Change(); }); });
    connect(Fecha2, &QDateEdit::dateChanged, this, [this] { Protegido([this] { Fecha2Change(); }); });
    edClave = new QLineEdit(gbFiltros);
    edClave->setObjectName(QStringLiteral("edClave"));
    edClave->setFont(font());
    edClave->setFixedWidth(110);
    g->addWidget(Etiqueta(QStringLiteral("Desde:"), gbFiltros), 0, 0);
    g->addWidget(Fecha1, 0, 1);
    g->addWidget(Etiqueta(QStringLiteral("Hasta:"), gbFiltros), 0, 2);
    g->addWidget(Fecha2, 0, 3);
    g->addWidget(Etiqueta(QStringLiteral("Clave:"), gbFiltros), 0, 4);
    g->addWidget(edClave, 0, 5);
    auto* hc = new QHBoxLayout;
    chkComerciales = new QCheckBox(QStringLiteral("Comerciales"), gbFiltros);
    chkOtrosAudios = new QCheckBox(QStringLiteral("Canciones y otros audios"), gbFiltros);
    chkLocuciones = new QCheckBox(QStringLiteral("Locuciones"), gbFiltros);
    chkComerciales->setObjectName(QStringLiteral("chkComerciales"));
    chkOtrosAudios->setObjectName(QStringLiteral("chkOtrosAudios"));
    chkLocuciones->setObjectName(QStringLiteral("chkLocuciones"));
    // Only commercials are ticked at start.
    chkComerciales->setChecked(true);
    for (QCheckBox* c : {chkComerciales, chkOtrosAudios, chkLocuciones})
        hc->addWidget(c);
    hc->addStretch(1);
    // The kind checkboxes span the six columns of the date and key row above them.
    g->addLayout(hc, 1, 0, 1, 6);
    btnAvanzado = BotonDeAccion(actMostrar, gbFiltros);
    btnAvanzado->setObjectName(QStringLiteral("btnAvanzado"));
    btnAvanzado->setMinimumWidth(112);
    // The show button spans both rows in the seventh column.
    g->addWidget(btnAvanzado, 0, 6, 2, 1);
    h->addWidget(gbFiltros);
    return banda;
}

QFrame* TfrmFidarias::CreaBandaInferior() {
    pnlBotones = new QFrame(this);
    pnlBotones->setObjectName(QStringLiteral("pnlBotones"));
    pnlBotones->setFixedHeight(54);
    // Lets eventFilter see mouse releases on the band itself, which call pnlBotonesClick.
    pnlBotones->installEventFilter(this);
    auto* h = new QHBoxLayout(pnlBotones);
    h->setContentsMargins(4, 2, 4, 2);
    btnGenera = BotonDeAccion(actGenerarArchivos, pnlBotones);
    btnGenera->setObjectName(QStringLiteral("btnGenera"));
    h->addWidget(btnGenera);

    auto* gbTiempo = new QGroupBox(QStringLiteral("Tiempo :"), pnlBotones);
    gbTiempo->setFont(Negrita(gbTiempo->font()));
    auto* ht = new QHBoxLayout(gbTiempo);
    ht->setContentsMargins(6, 0, 6, 2);
    edSegundos = new QSpinBox(gbTiempo);
    edSegundos->setObjectName(QStringLiteral("edSegundos"));
    edSegundos->setFont(font());
    // The widest range, so the host's value passed to the constructor is never clamped; QSpinBox's
    // default 0 to 99 would otherwise cut it. Negative values are accepted.
    edSegundos->setRange(INT_MIN, INT_MAX); // no limits
    edSegundos->setMinimumWidth(70);
    edSegundos->setToolTip(QStringLiteral("Tiempo a incluir antes y despues de cada fidaria"));
    auto* lblSegundos = new QLabel(QStringLiteral("Segundos"), gbTiempo);
    lblSegundos->setFont(font());
    ht->addWidget(edSegundos);
    ht->addWidget(lblSegundos);
    h->addWidget(gbTiempo);

    auto* gbRuta = new QGroupBox(QStringLiteral("Ruta archivos Atalayo:"), pnlBotones);
    gbRuta->setFont(Negrita(gbRuta->font()));
    auto* hr = new QHBoxLayout(gbRuta);
    hr->setContentsMargins(6, 0, 6, 2);
    edRutaAtalayo = new QLabel(gbRuta);
    edRutaAtalayo->setObjectName(QStringLiteral("edRutaAtalayo"));
    edRutaAtalayo->setFont(font());
    // The path can be selected and copied but not edited.
    edRutaAtalayo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    hr->addWidget(edRutaAtalayo);
    // Stretch 1, so a long path gets the band's spare width.
    h->addWidget(gbRuta, 1);

    btnSalir = BotonDeAccion(actSalir, pnlBotones);
    btnSalir->setObjectName(QStringLiteral("btnSalir"));
    h->addWidget(btnSalir);
    return pnlBotones;
}

void TfrmFidarias::CreaColumnas() {
    // An editable 32-pixel tick column bound to kCampoSeleccionado, with no caption.
    TGridColumn sel{QStringLiteral("dbtvReportesSeleccionado"), kCampoSeleccionado, QString(), 32};
    sel.Kind = TGridColumnKind::CheckBox;
    sel.Editing = true;
    TGridColumn tipo{QStringLiteral("dbtvReportesTipoAudio"), QStringLiteral("TipoAudio"), QString(), 32};
    tipo.Kind = TGridColumnKind::Image;
    // Nine audio type codes, each mapped to an icon and a description, so the TipoAudio value is
    // drawn as a picture in the grid.
    for (int codigo :
         {taComercial, taTexto, taMusica, taOtros, taArchivo, taURL, taVoicetrack, taNoticia, taLocucion})
        tipo.Images << TGridImageItem{codigo, IconoTipoAudio(codigo), DescripcionTipoAudio(codigo)};
    TGridColumn fecha{QStringLiteral("dbtvReportesFecha"), QStringLiteral("Fecha"), QStringLiteral("Fecha"),
                      157};
    fecha.GetDisplayText = [this](const QVariant& v, int) { return dbtvReportesFechaGetDisplayText(v); };
    TGridColumn clave{QStringLiteral("dbtvReportesClave"), QStringLiteral("Clave"), QStringLiteral("Clave"),
                      66};
    TGridColumn dur{QStringLiteral("dbtvReportesDurAire"), QStringLiteral("DurAire"),
                    QStringLiteral("Duración"), 60};
    dur.FillRest = true;
    // Shown through TextoDuracion as [-]hh:mm:ss. FillRest gives this column the leftover width.
    dur.GetDisplayText = [](const QVariant& v, int) { return TextoDuracion(v); };
    TGridColumn desc{QStringLiteral("dbtvReportesDescripcion"), QStringLiteral("Descripcion"),
                     QStringLiteral("Descripción"), 313};
    TGridColumn titulo{QStringLiteral("dbtvReportesTitulo"), QStringLiteral("Titulo"),
                       QStringLiteral("Título"), 356};
    TGridColumn fuente{QStringLiteral("dbtvReportesFuente"), QStringLiteral("Fuente"),
                       QStringLiteral("Fuente"), 90};
    // This list is the on-screen order. The footer count goes to index 2, the date column,
    // counting from 0.
    cxgReportes->SetColumns({sel, tipo, fecha, clave, dur, desc, titulo, fuente});
    cxgReportes->SetImages(ImagenesTipoAudio());
    cxgReportes->SetHeaderFont(QFont(QStringLiteral("Tahoma"), 8, QFont::Bold));
    cxgReportes->SetFooterCountColumn(2);
    cxgReportes->SetIncrementalSearch(true);
}

// ---------------------------------------------------------------------------------------------
bool TfrmFidarias::HayEstacion() const {
    // An index of -1 means nothing is selected, either because the list is empty or because the
    // last ID was not found.
    return cbEstaciones->currentIndex() >= 0;
}

int TfrmFidarias::EstacionID() const {
    // Returns -1 when nothing is selected; callers that care check HayEstacion first.
    return HayEstacion() ? cbEstaciones->currentData().toInt() : -1;
}

QString TfrmFidarias::NombreEstacion() const {
    return HayEstacion() ? cbEstaciones->currentText() : QString();
}

bool TfrmFidarias::SeleccionaEstacion(int ID) {
    // findData returns -1 for an unknown ID, which clears the selection. The selection change then
    // runs cbEstacionesPropertiesChange, so the path label follows.
    const int i = cbEstaciones->findData(ID);
    cbEstaciones->setCurrentIndex(i);
    return i >= 0;
}

void TfrmFidarias::RefrescaEstaciones() {
    // The ID is read before clear() wipes it. Signals are blocked so that clearing and refilling
    // do not run the path handler once for each item.
    const bool habia = HayEstacion();
    const int id = EstacionID();
    const QSignalBlocker bloqueo(cbEstaciones);
    cbEstaciones->clear();
    if (Estaciones) {
        // Closing and reopening re-reads the host's dataset rather than reusing its current rows.
        Estaciones->Close();
        Estaciones->Open();
        for (Estaciones->First(); !Estaciones->Eof(); Estaciones->Next())
            cbEstaciones->addItem(
                Estaciones->FieldByName(QStringLiteral("Nombre"))->AsString().left(kLargoNombreEstacion),
                Estaciones->FieldByName(QStringLiteral("ID"))->AsInteger());
    }
    // For example, if the remembered ID 7 is gone, findData gives -1 and nothing is selected. If
    // it is still there, it is selected again and the label keeps its text.
    cbEstaciones->setCurrentIndex(habia ? cbEstaciones->findData(id) : -1);
    // Because the signal is blocked, the label is cleared here by hand when the previous
    // broadcaster is gone.
    if (habia && !HayEstacion()) edRutaAtalayo->clear();
}

QList<TFilaFidaria> TfrmFidarias::FilasVista() const {
    QList<TFilaFidaria> filas;
    const TDataGridModel* m = cxgReportes->Model();
    // Rows are taken as the grid's model presents them, which need not match memReporte's record
    // order or count. A row counts as ticked only when its value is exactly 1.
    for (int v = 0; v < m->ViewRowCount(); ++v) {
        TFilaFidaria f;
        f.Seleccionado = m->ViewValue(v, kCampoSeleccionado).toInt() == 1;
        f.Fecha = m->ViewValue(v, QStringLiteral("Fecha")).toDateTime();
        f.DurAireMs = m->ViewValue(v, QStringLiteral("DurAire")).toLongLong();
        filas << f;
    }
    return filas;
}

void TfrmFidarias::Protegido(const std::function<void()>& Accion) {
    // Only std::exception is caught here; any other thrown type passes on unhandled by this
    // method.
    try {
        Accion();
    } catch (const std::exception& E) {
        MuestraErrorInesperado(E);
    }
}

// ---------------------------------------------------------------------------------------------
void TfrmFidarias::FormCreate() {
    // Fecha1Change already copies into Fecha2; the second call still ensures both show today.
    Fecha1->setDate(QDate::currentDate());
    Fecha2->setDate(QDate::currentDate());
}

void TfrmFidarias::closeEvent(QCloseEvent* Event) {
    try {
        // The host saves its state here. Without an OnSalir the close is simply accepted.
        if (OnSalir) OnSalir(this);
        Event->accept();
    } catch (const std::exception& E) {
        // The margin could not be saved: say so and stay open.
        Event->ignore();
        MuestraErrorInesperado(E);
    }
}

void TfrmFidarias::actSalirExecute() {
    // Goes through closeEvent, so a failure to save keeps the window open.
    close();
}

void TfrmFidarias::cbEstacionesPropertiesChange() {
    // Empty when there is no broadcaster or the host gave no path callback.
    edRutaAtalayo->setText(GetRutaAtalayo && HayEstacion() ? GetRutaAtalayo(EstacionID()) : QString());
}

void TfrmFidarias::Fecha1Change() {
    Fecha2->setDate(Fecha1->date());
}

void TfrmFidarias::Fecha2Change() {
    if (Fecha2->date() < Fecha1->date()) Fecha1->setDate(Fecha2->date());
}

void TfrmFidarias::SpeedButton1Click() {
    // Writes 1, the value FilasVista reads as ticked.
    MarcaTodos(1);
}

void TfrmFidarias::SpeedButton2Click() {
    // Writes 0, which FilasVista reads as not ticked.
    MarcaTodos(0);
}

void TfrmFidarias::MarcaTodos(int Valor) {
    // Held for the whole method, including the early return.
    TBusyGuard ocupado;
    // Does nothing until a report has opened the table with a tick field.
    if (!memReporte.Active() || !memReporte.FindField(kCampoSeleccionado)) return;
    const int enfocada = cxgReportes->FocusedRow();
    const int arriba = cxgReportes->TopRow();
    // Stops the grid from repainting for each edited record. The catch below re-enables controls
    // before rethrowing, so an error does not leave the grid frozen; Protegido then shows it.
    memReporte.DisableControls();
    try {
        TField* campo = memReporte.FieldByName(kCampoSeleccionado);
        for (memReporte.First(); !memReporte.Eof(); memReporte.Next()) {
            memReporte.Edit();
            campo->SetValue(Valor);
            memReporte.Post();
        }
        // The loop and this call move the table's cursor. The grid rows saved above are put back
        // afterwards so the view does not jump.
        memReporte.First();
    } catch (...) {
        memReporte.EnableControls();
        throw;
    }
    memReporte.EnableControls();
    cxgReportes->SetFocusedRow(enfocada);
    cxgReportes->SetTopRow(arriba);
    cxgReportes->FocusFirstColumn();
}

void TfrmFidarias::dbtvReportesCellClick(int, int) {
    cxgReportes->FocusFirstColumn();
}

QString TfrmFidarias::dbtvReportesFechaGetDisplayText(const QVariant& Value) const {
    // Null or invalid dates show an empty cell.
    if (!Value.isValid() || Value.isNull()) return {};
    return FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss"), Value.toDateTime());
}

void TfrmFidarias::actMostrarExecute() {
    // Ignored while a report or a batch runs. The scope guard clears the flag even if
    // EjecutaReporte throws.
    if (Trabajando) return;
    Trabajando = true;
    const auto fin = qScopeGuard([this] { Trabajando = false; });
    TReporteParams p;
    p.HayEstacion = HayEstacion();
    p.EstacionID = EstacionID();
    p.Fecha1 = Fecha1->date();
    p.Fecha2 = Fecha2->date();
    p.Clave = edClave->text();
    p.Comerciales = chkComerciales->isChecked();
    p.OtrosAudios = chkOtrosAudios->isChecked();
    p.Locuciones = chkLocuciones->isChecked();
    // A missing host callback is replaced by one that returns an empty string, so the report can
    // call it unconditionally.
    p.GetCabinaIP = GetCabinaIP ? GetCabinaIP : [](int) { return QString(); };
    // The grid goes back to the first row only when EjecutaReporte reports success.
    if (EjecutaReporte(p, &memReporte)) {
        cxgReportes->SetFocusedRow(0);
        cxgReportes->SetTopRow(0);
    }
}

void TfrmFidarias::actEstacionesExecute() {
    if (!OnEstaciones) return;
    // After the host's dialog the list is re-read, keeping the selection if its ID still exists.
    OnEstaciones();
    RefrescaEstaciones();
}

void TfrmFidarias::actGenerarArchivosExecute() {
    if (Trabajando) return;
    Trabajando = true;
    // The margin stays editable; everything that would start other work waits for the batch.
    const QList<QAction*> acciones{actMostrar, actGenerarArchivos, actSalir, actEstaciones};
    // The buttons follow these actions through BotonDeAccion's connection. The guard below
    // re-enables them and clears Trabajando even if GeneraFidarias throws.
    for (QAction* a : acciones)
        a->setEnabled(false);
    const auto fin = qScopeGuard([&] {
        for (QAction* a : acciones)
            a->setEnabled(true);
        Trabajando = false;
    });
    // The ID is read once, so the paths and the SetRutaGuardar lambda all refer to the broadcaster
    // chosen at the start.
    const int id = EstacionID();
    TGeneraFidariasParams p;
    p.RutaAtalayo = GetRutaAtalayo ? GetRutaAtalayo(id) : QString();
    p.RutaGuardar = GetRutaGuardar ? GetRutaGuardar(id) : QString();
    p.NombreEstacion = NombreEstacion();
    // Zero when no report is open.
    p.FilasReporte = memReporte.Active() ? memReporte.RecordCount() : 0;
    p.FilasVista = FilasVista();
    // The margin is read when the batch calls this function, not fixed when the batch starts.
    p.Segundos = [this] { return edSegundos->value(); };
    p.SetRutaGuardar = [this, id](const QString& ruta) {
        // Forwards to the host only when it supplied the callback, using the ID captured above.
        if (SetRutaGuardar) SetRutaGuardar(id, ruta);
    };
    GeneraFidarias(p);
}

void TfrmFidarias::pnlBotonesClick() {
    // The hidden gesture of this band belongs to the diagnostics tools, which come later.
}

bool TfrmFidarias::eventFilter(QObject* Watched, QEvent* Event) {
    // The filter is installed only on pnlBotones, so the check matches releases on the band
    // itself. The event still goes on to the base handler.
    if (Watched == pnlBotones && Event->type() == QEvent::MouseButtonRelease) pnlBotonesClick();
    return QWidget::eventFilter(Watched, Event);
}
