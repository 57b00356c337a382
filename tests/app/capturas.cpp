// Screenshots for docs/: the host with its caption, the main window with a report loaded, and the
// progress window during a proof batch. Runs the real windows on a throwaway play log and
// recordings (start scripts/mariadb.sh and export FIDARIAS_TEST_DB_HOST first):
//   QT_QPA_PLATFORM=offscreen fidarias_capturas <docs folder>
// There is no window manager to draw title bars, so each shot gets one painted from windowTitle().
#include "app/ui/FidariasFrm.h"
#include "app/ui/FidariasMainFrm.h"
#include "db/ZvmDBUtils.h"
#include "proof/ReporteSpots.h"
#include "support/PlayLogFixture.h"
#include "support/RecordingFixtures.h"
#include "support/ScriptedPrompts.h"
#include "support/TestEnv.h"
#include "support/ZvmIni.h"
#include "support/ui/ZvmProgressFrm.h"
#include "support/zvmUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <cstdio>

namespace {

// The text is parsed as a local moment and then rebuilt in UTC with the same date and time. So
// "2024-03-15 10:00:00" stays 10:00:00 whatever the machine's time zone.
QDateTime M(const QString& Texto) {
    const QDateTime d = QDateTime::fromString(Texto, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return QDateTime(d.date(), d.time(), Qt::UTC);
}

// A window's picture under a title bar showing its caption.
QPixmap ConTitulo(const QPixmap& Cuerpo, const QString& Titulo, bool Activa = true, bool Botones = true) {
    // The title bar is 26 pixels high. The canvas is 2 pixels wider and 27 taller than the body,
    // which is drawn at (1, 26). This leaves a one-pixel frame left, right and below. For example,
    // an 800×600 body gives an 802×627 picture.
    const int alto = 26;
    QPixmap pm(Cuerpo.width() + 2, Cuerpo.height() + alto + 1);
    pm.fill(QColor(60, 70, 90));
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, alto);
    g.setColorAt(0, Activa ? QColor(52, 101, 164) : QColor(130, 130, 140));
    g.setColorAt(1, Activa ? QColor(32, 74, 135) : QColor(105, 105, 115));
    p.fillRect(QRect(0, 0, pm.width(), alto), g);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(13);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    // The text box stops 80 pixels short of the right edge, leaving room for the three buttons.
    p.drawText(QRect(10, 0, pm.width() - 80, alto), Qt::AlignVCenter | Qt::AlignLeft, Titulo);
    // The three caption buttons, drawn plainly (the progress window has none).
    p.setPen(QPen(Qt::white, 1.6));
    if (!Botones) {
        p.drawPixmap(1, alto, Cuerpo);
        return pm;
    }
    const int y = alto / 2;
    // The close cross is centred 20 pixels from the right. The maximize square sits 24 pixels
    // further left, and the minimize bar 24 more, each spanning 10 pixels around its centre.
    int x = pm.width() - 20;
    p.drawLine(x - 5, y - 5, x + 5, y + 5);
    p.drawLine(x - 5, y + 5, x + 5, y - 5);
    x -= 24;
    p.drawRect(x - 5, y - 5, 10, 10);
    x -= 24;
    p.drawLine(x - 5, y + 4, x + 5, y + 4);
    p.drawPixmap(1, alto, Cuerpo);
    return pm;
}

// A failed save is only reported on stderr and the run goes on. A successful one prints the path
// on stdout.
void Guarda(const QPixmap& Pm, const QString& Ruta) {
    if (!Pm.save(Ruta))
        std::fprintf(stderr, "No se pudo guardar %s\n", qPrintable(Ruta));
    else
        std::printf("%s\n", qPrintable(Ruta));
}

// The connection name is fixed and no step is checked. The three stations get autoincremented IDs
// 1, 2 and 3, the same cabina host and recording folder, and an empty RutaGuardar.
void CreaConfig(const QString& Ruta, const QString& Cabina, const QString& Atalayo) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("capturas"));
        db.setDatabaseName(Ruta);
        db.open();
        QSqlQuery q(db);
        q.exec(
            QStringLiteral("CREATE TABLE Estaciones (ID integer primary key autoincrement, Nombre text, "
                           "CabinaIP text, RutaAtalayo text, RutaGuardar text, Extra text, Borrado integer "
                           "default 0, TS timestamp)"));
        const QStringList nombres{QStringLiteral("Radio 98.5"), QStringLiteral("Ameca FM"),
                                  QStringLiteral("La Comadre 1450")};
        for (const QString& n : nombres) {
            q.prepare(QStringLiteral("INSERT INTO Estaciones (Nombre, CabinaIP, RutaAtalayo, RutaGuardar) "
                                     "VALUES (?, ?, ?, '')"));
            q.addBindValue(n);
            q.addBindValue(Cabina);
            q.addBindValue(Atalayo);
            q.exec();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("capturas"));
}

// An hour of a morning show: spots, texts, songs and a news item, with gaps of live speech.
QList<TFilaLog> Programa() {
    struct TItem {
        const char* Inicio;
        int Seg;
        int Tipo;
        const char* Clave;
        const char* Titulo;
        const char* Interprete;
    };
    const TItem items[] = {
        {"10:00:20", 212, taMusica, "", "Amor eterno", "Rocío Dúrcal"},
        {"10:04:00", 30, taComercial, "FGDL0315", "Farmacias Guadalajara - Marzo", "Farmacias Guadalajara"},
        {"10:04:30", 20, taComercial, "TLQ0220", "Tortillería La Queretana", "Tortillería La Queretana"},
        {"10:04:50", 30, taComercial, "MUEB0101", "Mueblería Hernández - Liquidación", "Mueblería Hernández"},
        {"10:05:20", 15, taTexto, "TXT0042", "Mención Ferretería El Clavo", "Ferretería El Clavo"},
        {"10:05:45", 245, taMusica, "", "La bikina", "Luis Miguel"},
        {"10:10:00", 180, taNoticia, "", "Noticiero matutino", "Redacción"},
        {"10:13:10", 30, taComercial, "FGDL0315", "Farmacias Guadalajara - Marzo", "Farmacias Guadalajara"},
        {"10:13:40", 30, taComercial, "AUTO0310", "Autos Jalisco - Seminuevos", "Autos Jalisco"},
        {"10:14:10", 20, taComercial, "TLQ0220", "Tortillería La Queretana", "Tortillería La Queretana"},
        {"10:14:40", 198, taMusica, "", "Cielito lindo", "Pedro Infante"},
        {"10:18:10", 25, taVoicetrack, "", "Voicetrack - Clima", "Locutor"},
        {"10:18:35", 30, taComercial, "CLIN0301", "Clínica Dental Sonrisas", "Clínica Dental Sonrisas"},
        {"10:19:05", 30, taComercial, "MUEB0101", "Mueblería Hernández - Liquidación", "Mueblería Hernández"},
        {"10:19:35", 15, taTexto, "TXT0042", "Mención Ferretería El Clavo", "Ferretería El Clavo"},
        {"10:19:58", 231, taMusica, "", "El Rey", "Vicente Fernández"},
        {"10:24:00", 30, taComercial, "FGDL0315", "Farmacias Guadalajara - Marzo", "Farmacias Guadalajara"},
        {"10:24:30", 30, taComercial, "AUTO0310", "Autos Jalisco - Seminuevos", "Autos Jalisco"},
    };
    // Each row starts on 2024-03-15 in UTC and ends Seg seconds later. For example, "10:04:00"
    // with 30 gives FechaFin "2024-03-15 10:04:30". Songs are marked as CARTUCHERA and everything
    // else as AUTOMATICO.
    QList<TFilaLog> filas;
    for (const TItem& i : items) {
        const QDateTime t = M(QStringLiteral("2024-03-15 ") + QString::fromLatin1(i.Inicio));
        TFilaLog f;
        f.Fecha = t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        f.FechaFin = t.addSecs(i.Seg).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        f.TipoAudio = i.Tipo;
        f.Clave = QString::fromUtf8(i.Clave);
        f.Titulo = QString::fromUtf8(i.Titulo);
        f.Interprete = QString::fromUtf8(i.Interprete);
        f.Fuente = i.Tipo == taMusica ? QStringLiteral("CARTUCHERA") : QStringLiteral("AUTOMATICO");
        filas << f;
    }
    return filas;
}

} // namespace

int main(int argc, char** argv) {
    // The formats are set up before QApplication and any window, so every window uses the same
    // separators.
    SetupFormatSettings();
    QApplication app(argc, argv);
    QGuiApplication::setApplicationDisplayName(kTituloAplicacion);
    // Without an argument, the pictures go to the current folder.
    const QString docs = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    ScriptedPrompts prompts;
    InstallProgressWindow();

    const QString dir = NewTempDir(QStringLiteral("capturas"));
    const QString atalayo = dir + QStringLiteral("/atalayo");
    const QString guardar = dir + QStringLiteral("/fidarias");
    QDir().mkpath(guardar);
    CreaConfig(dir + QStringLiteral("/Config.db"), TestDbHost(), atalayo);
    PlayLogFixture log;
    // The program exits with 1 when the play log fixture is not usable, before any window is
    // created.
    if (!log.Ok()) return 1;
    log.Agrega(Programa());
    // The recording starts at 10:00:00 and runs 1800 seconds. It covers the whole hour of
    // Programa, whose last item ends at 10:25:00.
    PlaceRecording(atalayo, M(QStringLiteral("2024-03-15 10:00:00")), 1800, 0);

    TFrmFidariasMain host(dir + QStringLiteral("/Config.db"));
    host.move(0, 0);
    host.show();
    TfrmFidarias* f = host.frmFidarias;
    if (!f) return 1;
    // The station is found by its visible name and selected by the ID stored as the item's data.
    f->SeleccionaEstacion(
        f->cbEstaciones->itemData(f->cbEstaciones->findText(QStringLiteral("Radio 98.5"))).toInt());
    f->Fecha1->setDate(QDate(2024, 3, 15));
    f->chkOtrosAudios->setChecked(true);
    f->chkLocuciones->setChecked(true);
    f->edSegundos->setValue(5);
    // Pending events are handled so the window is laid out and painted before it is grabbed.
    QApplication::processEvents();
    Guarda(ConTitulo(host.grab(), host.windowTitle()), docs + QStringLiteral("/host.png"));

    f->btnAvanzado->click();
    f->cxgReportes->SetFocusedRow(3);
    // Untick the songs and the news: proofs are for what the advertisers paid.
    TDataGridModel* m = f->cxgReportes->Model();
    for (int v = 0; v < m->ViewRowCount(); ++v) {
        const int tipo = m->ViewValue(v, QStringLiteral("TipoAudio")).toInt();
        // Only column 0 is toggled. From Programa, that means the song, news and voicetrack rows,
        // while commercials and texts are left as they are.
        if (tipo != taComercial && tipo != taTexto) m->ToggleCheck(v, 0);
    }
    QApplication::processEvents();
    Guarda(ConTitulo(host.grab(), host.windowTitle()), docs + QStringLiteral("/main-window.png"));

    // The progress window during the batch: caught after the third proof, then cancelled.
    prompts.FolderAnswers << guardar;
    // click() below does not return until the batch ends. This timer can only fire while the batch
    // lets the event loop run, checking every 2 ms.
    QTimer reloj;
    bool hecho = false;
    QObject::connect(&reloj, &QTimer::timeout, [&] {
        auto* ventana = static_cast<TZvmProgressWindow*>(CurrentProgressSink());
        TZvmfrmProgress* p = ventana ? ventana->frmProgress() : nullptr;
        // The shot waits until a progress form exists and the save folder holds at least three
        // files. hecho makes sure it is taken once.
        if (hecho || !p || QDir(guardar).entryList(QDir::Files).size() < 3) return;
        hecho = true;
        QApplication::processEvents();
        // The host is drawn with an inactive caption, and the progress form is centred over it
        // with a caption but no buttons.
        const QPixmap fondo = ConTitulo(host.grab(), host.windowTitle(), false);
        const QPixmap dialogo = ConTitulo(p->grab(), p->windowTitle(), true, false);
        QPixmap todo(fondo);
        QPainter pt(&todo);
        pt.drawPixmap((todo.width() - dialogo.width()) / 2, (todo.height() - dialogo.height()) / 2, dialogo);
        pt.end();
        Guarda(todo, docs + QStringLiteral("/progress.png"));
        p->btnCancelar->click();
    });
    reloj.start(2);
    f->btnGenera->click();
    reloj.stop();
    // These are the messages the scripted prompts collected during the batch.
    for (const QString& t : prompts.Messages())
        std::printf("mensaje: %s\n", qPrintable(t));
    QDir(dir).removeRecursively();
    QFile::remove(IniFileName()); // the cutter's settings the engine wrote next to this program
    // The exit code is 0 only when the progress picture was taken.
    return hecho ? 0 : 1;
}
