// The main window against the throwaway MariaDB, real recordings and the real cutter: the report
// in the grid, ticks, and the proof batch with its checks, chooser, progress and final message.
#include "AppFixture.h"

#include "proof/ReporteSpots.h"
#include "support/PlayLogFixture.h"
#include "support/RecordingFixtures.h"
#include "support/ZvmIni.h"
#include "support/ZvmStrings.h"
#include "support/ui/ZvmProgressFrm.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <QToolButton>

namespace {

// Drives the proof window end to end through its host. Muestra fills the cxgReportes grid from the
// play log, the tick column writes to memReporte, and the two speed buttons tick all rows or none.
// btnGenera runs the batch: it checks the report, the recording folder and the month folders
// before asking for a folder through Prompts_, then cuts one .m4a per ticked view row into Guardar
// while reporting to Progress. It ends with one final message and stores the save folder. Each
// test builds its log, opens the host and shows a broadcaster before it clicks anything. M reads
// the text and keeps its date and time as UTC.
QDateTime M(const QString& Texto) {
    const QDateTime d = QDateTime::fromString(Texto, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return QDateTime(d.date(), d.time(), Qt::UTC);
}

// The day that every one-day test shows; it matches the dates written by LogDelDia.
const QDate kDia(2024, 3, 15);

class FidariasTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // Guardar is a fresh subfolder of the fixture's Dir, so Pruebas() sees only the proofs
        // made by the current test.
        Guardar = Dir + QStringLiteral("/guardar");
        QDir().mkpath(Guardar);
    }

    // Five commercials and a song on 15 March 2024, inside one recording that starts at 10:30:00.
    void LogDelDia(PlayLogFixture& Log) {
        Log.Agrega({
            {QStringLiteral("2024-03-15 10:31:00"), QStringLiteral("2024-03-15 10:31:20"), taComercial,
             QStringLiteral("SPOT1"), QStringLiteral("Uno")},
            {QStringLiteral("2024-03-15 10:32:00"), QStringLiteral("2024-03-15 10:32:15"), taComercial,
             QStringLiteral("SPOT2"), QStringLiteral("Dos")},
            {QStringLiteral("2024-03-15 10:33:00"), QStringLiteral("2024-03-15 10:33:10"), taComercial,
             QStringLiteral("SPOT3"), QStringLiteral("Tres")},
            {QStringLiteral("2024-03-15 10:33:00"), QStringLiteral("2024-03-15 10:33:12"), taTexto,
             QStringLiteral("SPOT4"), QStringLiteral("Cuatro")},
            {QStringLiteral("2024-03-15 10:35:00"), QStringLiteral("2024-03-15 10:35:05"), taComercial,
             QStringLiteral("SPOT5"), QStringLiteral("Cinco")},
            {QStringLiteral("2024-03-15 10:36:00"), QStringLiteral("2024-03-15 10:39:00"), taMusica,
             QString(), QStringLiteral("Canción")},
        });
        // One recording in broadcaster 1's folder starting at 10:30:00; every row of this log
        // starts after it.
        PlaceRecording(Atalayo1, M(QStringLiteral("2024-03-15 10:30:00")), 600, 1);
    }

    // Clicks the centre of column 0 of the given view row, which the tests below show toggles that
    // row's tick.
    void ClickTick(int ViewRow) {
        TDataGrid* g = Frm()->cxgReportes;
        QTest::mouseClick(g->View()->viewport(), Qt::LeftButton, {},
                          g->View()->visualRect(g->Model()->index(ViewRow, 0)).center());
    }
    // Only .m4a files, sorted by name, so the expectations can compare exact lists.
    QStringList Pruebas() const {
        return QDir(Guardar).entryList({QStringLiteral("*.m4a")}, QDir::Files, QDir::Name);
    }
    // Reads Seleccionado in view order; rows hidden by a filter are not included.
    QList<int> Marcas() {
        QList<int> l;
        for (int v = 0; v < Frm()->cxgReportes->Model()->ViewRowCount(); ++v)
            l << Frm()->cxgReportes->Model()->ViewValue(v, QStringLiteral("Seleccionado")).toInt();
        return l;
    }
    QString Guardar;
};

TEST_F(FidariasTest, MostrarFillsTheGrid) {
    PlayLogFixture Log;
    ASSERT_TRUE(Log.Ok());
    LogDelDia(Log);
    AbreHost();
    Muestra(1, kDia, kDia, true, true);
    TDataGrid* g = Frm()->cxgReportes;
    TDataGridModel* m = g->Model();
    // With both trailing true arguments Muestra lists all six log rows, and the footer counts them
    // under the date column.
    ASSERT_EQ(m->ViewRowCount(), 6);
    EXPECT_EQ(g->FooterText(), QStringLiteral("6"));
    EXPECT_EQ(g->FocusedRow(), 0);
    const int colFecha = m->ColumnByName(QStringLiteral("dbtvReportesFecha"));
    const int colDur = m->ColumnByName(QStringLiteral("dbtvReportesDurAire"));
    const int colTipo = m->ColumnByName(QStringLiteral("dbtvReportesTipoAudio"));
    EXPECT_EQ(g->FooterCountColumn(), colFecha);
    EXPECT_EQ(m->index(0, colFecha).data().toString(), QStringLiteral("15/03/2024 10:31:00"));
    // Durations are end minus start: 10:31:00 to 10:31:20 shows 00:00:20, and the song's 10:36:00
    // to 10:39:00 shows 00:03:00.
    EXPECT_EQ(m->index(0, colDur).data().toString(), QStringLiteral("00:00:20"));
    EXPECT_EQ(m->index(5, colDur).data().toString(), QStringLiteral("00:03:00"));
    EXPECT_EQ(m->index(0, m->ColumnByField(QStringLiteral("Clave"))).data().toString(),
              QStringLiteral("SPOT1"));
    // Audio types draw the picture of their kind, with no text.
    const QList<int> iconos{0, 0, 0, 0, 0, 1};
    for (int v = 0; v < 6; ++v) {
        EXPECT_EQ(m->index(v, colTipo).data(TDataGridModel::ImageIndexRole).toInt(), iconos[v]) << v;
        EXPECT_FALSE(m->index(v, colTipo).data().isValid());
    }
    // Every row starts ticked.
    EXPECT_EQ(Marcas(), (QList<int>{1, 1, 1, 1, 1, 1}));
    // The first two columns carry no header text.
    const QStringList cabeceras{QString(),
                                QString(),
                                QStringLiteral("Fecha"),
                                QStringLiteral("Clave"),
                                QStringLiteral("Duración"),
                                QStringLiteral("Descripción"),
                                QStringLiteral("Título"),
                                QStringLiteral("Fuente")};
    for (int c = 0; c < cabeceras.size(); ++c)
        EXPECT_EQ(m->headerData(c, Qt::Horizontal).toString(), cabeceras[c]);
    EXPECT_TRUE(g->View()->horizontalHeader()->font().bold());

    // "Mostrar" with nothing ticked says so and keeps the rows.
    Frm()->chkComerciales->setChecked(false);
    Frm()->chkOtrosAudios->setChecked(false);
    // Clicking btnAvanzado with both audio-type boxes cleared shows kMsgSinTipoAudio and leaves
    // the rows as they were.
    QTest::mouseClick(Frm()->btnAvanzado, Qt::LeftButton);
    EXPECT_EQ(Prompts_->Messages().last(), kMsgSinTipoAudio);
    EXPECT_EQ(m->ViewRowCount(), 6);
}

TEST_F(FidariasTest, TicksAndTickAllOrNoneKeepTheGridWhereItWas) {
    PlayLogFixture Log;
    ASSERT_TRUE(Log.Ok());
    QList<TFilaLog> filas;
    // Sixty 30-second rows, one minute apart from 08:00:00; arg pads the key to two digits, so i =
    // 5 gives "S05".
    for (int i = 0; i < 60; ++i) {
        const QDateTime t = M(QStringLiteral("2024-03-15 08:00:00")).addSecs(60 * i);
        filas << TFilaLog{t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                          t.addSecs(30).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), taComercial,
                          QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0'))};
    }
    Log.Agrega(filas);
    AbreHost();
    Muestra(1, kDia, kDia);
    TDataGrid* g = Frm()->cxgReportes;
    ASSERT_EQ(g->Model()->ViewRowCount(), 60);

    // A click on a tick cell stores 0 in memReporte at once, then back to 1; the focus goes to the
    // tick column whatever cell was clicked.
    ClickTick(2);
    // Reads memReporte itself rather than the view, showing that the click is stored at once.
    EXPECT_EQ(Frm()
                  ->memReporte.Cell(2, Frm()->memReporte.FieldByName(QStringLiteral("Seleccionado"))->Index())
                  .toInt(),
              0);
    ClickTick(2);
    EXPECT_EQ(Marcas().value(2), 1);
    // Column 5 of row 3 is not the tick column, yet the focus still lands on column 0.
    const QRect celda = g->View()->visualRect(g->Model()->index(3, 5));
    QTest::mouseClick(g->View()->viewport(), Qt::LeftButton, {}, celda.center());
    EXPECT_EQ(g->FocusedRow(), 3);
    EXPECT_EQ(g->FocusedColumn(), 0);

    // Scroll and focus are set before tick-none so the test can see that both are kept; only the
    // focused column moves, to 0.
    g->SetTopRow(30);
    g->SetFocusedRow(34);
    g->SetFocusedColumn(4);
    QTest::mouseClick(Frm()->SpeedButton2, Qt::LeftButton);
    EXPECT_EQ(Marcas(), QList<int>(60, 0));
    EXPECT_EQ(g->TopRow(), 30);
    EXPECT_EQ(g->FocusedRow(), 34);
    EXPECT_EQ(g->FocusedColumn(), 0);
    // The busy count on Progress is back to 0 after tick-none.
    EXPECT_EQ(Progress->BusyDepth, 0);

    ClickTick(35); // visible under the top row 30
    g->SetTopRow(12);
    g->SetFocusedRow(20);
    QTest::mouseClick(Frm()->SpeedButton1, Qt::LeftButton);
    // Tick-all sets every row to 1 whatever its state, including row 35, which was ticked just
    // before.
    EXPECT_EQ(Marcas(), QList<int>(60, 1));
    EXPECT_EQ(g->TopRow(), 12);
    EXPECT_EQ(g->FocusedRow(), 20);
    EXPECT_EQ(Frm()->SpeedButton1->toolTip(), QStringLiteral("Seleccionar todos"));
    EXPECT_EQ(Frm()->SpeedButton2->toolTip(), QStringLiteral("No seleccionar ninguno"));
}

TEST_F(FidariasTest, GenerationMakesOneProofPerTickedViewRow) {
    PlayLogFixture Log;
    ASSERT_TRUE(Log.Ok());
    LogDelDia(Log);
    AbreHost();
    // Without the two trailing true arguments, Muestra lists five of the six log rows.
    Muestra(1, kDia, kDia);
    TfrmFidarias* f = Frm();
    TDataGridModel* m = f->cxgReportes->Model();
    ASSERT_EQ(m->ViewRowCount(), 5);
    // SPOT1 is filtered out of the view (ticked, but not shown); SPOT2 is shown but unticked.
    m->SetColumnFilter(
        m->ColumnByField(QStringLiteral("Clave")),
        {QStringLiteral("SPOT2"), QStringLiteral("SPOT3"), QStringLiteral("SPOT4"), QStringLiteral("SPOT5")});
    // The Clave filter hides SPOT1 and leaves four view rows; ClickTick(0) then unticks SPOT2, so
    // the ticked view rows are SPOT3, SPOT4 and SPOT5.
    ASSERT_EQ(m->ViewRowCount(), 4);
    ClickTick(0);
    ASSERT_EQ(Marcas(), (QList<int>{0, 1, 1, 1}));

    f->edSegundos->setValue(3);
    // The margin shown when a row is cut is the one used: changed before the last ticked row.
    int revisiones = 0;
    // The hook never cancels. On the fourth check it lowers the margin to 1, and the durations
    // below show that this lands after the second proof's margin was read and before the third's.
    Progress->CancelWhen = [&] {
        if (++revisiones == 4) f->edSegundos->setValue(1);
        return false;
    };
    // The queued answer for the folder chooser; the cancel test shows that with no answer queued
    // the chooser ends cancelled.
    Prompts_->FolderAnswers << Guardar;
    Progress->Calls.clear();
    QTest::mouseClick(f->btnGenera, Qt::LeftButton);

    const QString carpeta = Guardar + QLatin1Char('/');
    // Each name is the station name plus the row's start second. SPOT3 and SPOT4 both start at
    // 10:33:00, so the second one gets _2.
    EXPECT_EQ(Pruebas(), (QStringList{QStringLiteral("Radio 98.5_20240315_103300.m4a"),
                                      QStringLiteral("Radio 98.5_20240315_103300_2.m4a"),
                                      QStringLiteral("Radio 98.5_20240315_103500.m4a")}));
    // Only two prompts: the chooser and the final message.
    ASSERT_EQ(Prompts_->Records.size(), 2);
    EXPECT_EQ(Prompts_->Records[0].Kind, QStringLiteral("folder"));
    EXPECT_EQ(Prompts_->Records[0].Text,
              QStringLiteral("Seleccione la carpeta donde se guardarán los fidarias"));
    EXPECT_EQ(Prompts_->Records[1].Text,
              QStringLiteral("Los archivos fueron generados en la carpeta:\r\n") + carpeta);
    EXPECT_EQ(Prompts_->Records[1].Type, TMsgDlgType::mtInformation);
    EXPECT_EQ(Prompts_->Records[1].Buttons, TMsgDlgButtons(mbOK));
    // The chosen folder is stored with a trailing slash.
    EXPECT_EQ(RutaGuardarGuardada(1), carpeta);

    // Each proof is its row's stretch widened by the margin of the moment.
    const struct {
        const char* Archivo;
        double Segundos;
        int Tono; // second of the recording's minute heard at the proof's start
    } pruebas[] = {
        {"Radio 98.5_20240315_103300.m4a", 10 + 2 * 3, 57},
        {"Radio 98.5_20240315_103300_2.m4a", 12 + 2 * 3, 57},
        {"Radio 98.5_20240315_103500.m4a", 5 + 2 * 1, 59},
    };
    for (const auto& p : pruebas) {
        const QString ruta = carpeta + QString::fromUtf8(p.Archivo);
        EXPECT_NEAR(ProbeDuration(ruta), p.Segundos, 0.05) << p.Archivo;
        int rate = 0;
        // A short stretch near the proof's start is decoded and matched against the tones of
        // recording 1.
        const QVector<float> s = DecodeSamples(ruta, 0.1, 0.8, &rate);
        EXPECT_EQ(IdentifyTone(s, rate, 0, s.size()), (TToneId{1, p.Tono})) << p.Archivo;
    }

    // The progress: the ticked view rows as maximum, cancelable, one step per proof, closed.
    QList<TProgressCall> shows, incs;
    for (const auto& c : Progress->Calls) {
        if (c.Op == QLatin1String("show")) shows << c;
        if (c.Op == QLatin1String("inc")) incs << c;
    }
    ASSERT_EQ(shows.size(), 1);
    // The maximum is 3, the ticked view rows, not the 5 report rows or the 4 rows shown.
    EXPECT_EQ(shows[0].Value, 3);
    EXPECT_EQ(shows[0].Label, QStringLiteral("Generando fidarias ..."));
    EXPECT_TRUE(shows[0].Cancelable);
    EXPECT_EQ(incs.size(), 3);
    // Open at 0 means the progress was closed, and the generate action is enabled again after the
    // batch.
    EXPECT_EQ(Progress->Open, 0);
    EXPECT_TRUE(f->actGenerarArchivos->isEnabled());
}

TEST_F(FidariasTest, AMissingMonthFolderStopsTheRunBeforeAnything) {
    PlayLogFixture Log;
    ASSERT_TRUE(Log.Ok());
    Log.Agrega({
        {QStringLiteral("2024-04-30 10:00:00"), QStringLiteral("2024-04-30 10:00:20"), taComercial,
         QStringLiteral("A")},
        {QStringLiteral("2024-05-02 10:00:00"), QStringLiteral("2024-05-02 10:00:20"), taComercial,
         QStringLiteral("B")},
    });
    PlaceRecording(Atalayo1, M(QStringLiteral("2024-04-30 10:00:00")), 60, 0);
    AbreHost();
    Host->SetRutaGuardar(1, QStringLiteral("/antes/"));
    Muestra(1, QDate(2024, 4, 30), QDate(2024, 5, 2));
    ASSERT_EQ(Frm()->cxgReportes->Model()->ViewRowCount(), 2);
    // Row 1 is the May row. Unticking it does not spare its month from the check, because the
    // months run from the first view row to the last.
    ClickTick(1); // the May row is not even ticked
    Prompts_->FolderAnswers << Guardar;
    QTest::mouseClick(Frm()->btnGenera, Qt::LeftButton);
    EXPECT_TRUE(Pruebas().isEmpty());
    // The error comes before the folder chooser, so there is only one prompt.
    ASSERT_EQ(Prompts_->Records.size(), 1); // no folder chooser
    const QString msg = Prompts_->Records[0].Text;
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Ocurrieron los siguientes errores:\r\n\r\n")));
    // The folder is named with its own letters, as the operator must look for it.
    EXPECT_TRUE(msg.contains(QStringLiteral("- No existe el directorio \"") + Atalayo1 + QStringLiteral("/2024 05\".")))
        << msg.toStdString();
    // April is not reported; the recording placed for 30 April sits in that month.
    EXPECT_FALSE(msg.contains(QStringLiteral("2024 04")));
    EXPECT_EQ(Prompts_->Records[0].Type, TMsgDlgType::mtError);
    // A failed check leaves the stored save folder and the progress untouched.
    EXPECT_EQ(RutaGuardarGuardada(1), QStringLiteral("/antes/"));
    EXPECT_TRUE(Progress->Calls.isEmpty() || Progress->Calls.first().Op != QLatin1String("show"));
}

TEST_F(FidariasTest, CancellingTheChooserOrTheProgressEndsWithTheFinalMessage) {
    PlayLogFixture Log;
    ASSERT_TRUE(Log.Ok());
    LogDelDia(Log);
    AbreHost();
    // A previous save folder is stored so the test can see whether a run overwrites it.
    Host->SetRutaGuardar(1, Guardar + QStringLiteral("/previa/"));
    Muestra(1, kDia, kDia);
    ASSERT_EQ(Frm()->cxgReportes->Model()->ViewRowCount(), 5);

    // The folder chooser cancelled: nothing made, nothing stored.
    QTest::mouseClick(Frm()->btnGenera, Qt::LeftButton);
    ASSERT_EQ(Prompts_->Records.size(), 2);
    EXPECT_EQ(Prompts_->Records[0].Kind, QStringLiteral("folder"));
    EXPECT_EQ(Prompts_->Records[1].Text,
              QStringLiteral(
                  "Ocurrieron los siguientes errores:\r\n\r\n- Se canceló la generación de archivos.\r\n"));
    EXPECT_EQ(Prompts_->Records[1].Type, TMsgDlgType::mtError);
    // A cancelled chooser keeps the earlier save folder.
    EXPECT_EQ(RutaGuardarGuardada(1), Guardar + QStringLiteral("/previa/"));
    EXPECT_TRUE(Pruebas().isEmpty());

    // "Cancelar" pressed during the first cut: seen before the second row; the proof made stays
    // and the folder is still reported.
    Prompts_->Records.clear();
    Prompts_->FolderAnswers << Guardar;
    int revisiones = 0;
    // The first check passes and every later one cancels, so only SPOT1's proof, starting at
    // 10:31:00, is cut.
    Progress->CancelWhen = [&] { return ++revisiones > 1; };
    QTest::mouseClick(Frm()->btnGenera, Qt::LeftButton);
    EXPECT_EQ(Pruebas(), QStringList{QStringLiteral("Radio 98.5_20240315_103100.m4a")});
    // Three prompts: the chooser, the cancel notice, then the message naming the folder, which is
    // also stored.
    ASSERT_EQ(Prompts_->Records.size(), 3);
    EXPECT_EQ(Prompts_->Records[1].Text, QStringLiteral("Se canceló la generación de fidarias."));
    EXPECT_EQ(Prompts_->Records[1].Type, TMsgDlgType::mtError);
    EXPECT_EQ(Prompts_->Records[2].Text, QStringLiteral("Los archivos fueron generados en la carpeta:\r\n") +
                                             Guardar + QLatin1Char('/'));
    EXPECT_EQ(Progress->Open, 0);
    EXPECT_EQ(RutaGuardarGuardada(1), Guardar + QLatin1Char('/'));
}

TEST_F(FidariasTest, NoTickedRowIsASuccessWithoutFiles) {
    PlayLogFixture Log;
    ASSERT_TRUE(Log.Ok());
    LogDelDia(Log);
    AbreHost();
    Muestra(1, kDia, kDia);
    QTest::mouseClick(Frm()->SpeedButton2, Qt::LeftButton);
    Prompts_->FolderAnswers << Guardar;
    QTest::mouseClick(Frm()->btnGenera, Qt::LeftButton);
    // With nothing ticked, the run still asks for a folder, makes no file, reports success and
    // stores the folder.
    EXPECT_TRUE(Pruebas().isEmpty());
    ASSERT_FALSE(Prompts_->Messages().isEmpty());
    EXPECT_EQ(Prompts_->Messages().last(),
              QStringLiteral("Los archivos fueron generados en la carpeta:\r\n") + Guardar +
                  QLatin1Char('/'));
    EXPECT_EQ(RutaGuardarGuardada(1), Guardar + QLatin1Char('/'));
}

TEST_F(FidariasTest, ChecksBeforeTheChooser) {
    PlayLogFixture Log;
    ASSERT_TRUE(Log.Ok());
    LogDelDia(Log);
    AbreHost();
    TfrmFidarias* f = Frm();
    // Each case builds on the state left by the one before: no report shown yet, then broadcaster
    // 2 with its recording folder removed, then broadcaster 1 filtered down to nothing.
    const struct {
        const char* Caso;
        std::function<void()> Prepara;
        QString Mensaje;
    } cases[] = {
        {"sin reporte", [] {}, QStringLiteral("- La lista de spots se encuentra vacia.")},
        {"sin carpeta de grabaciones",
         [&] {
             Muestra(2, kDia, kDia);
             QDir(Atalayo2).removeRecursively();
         },
         QStringLiteral("- No se encuentra la ruta de los archivos de atalayo.")},
        {"todo filtrado",
         [&] {
             Muestra(1, kDia, kDia);
             f->cxgReportes->Model()->SetColumnFilter(
                 f->cxgReportes->Model()->ColumnByField(QStringLiteral("Clave")), {QStringLiteral("NADA")});
         },
         QStringLiteral("- No hay spots que cumplan con los filtros seleccionados.")},
    };
    for (const auto& c : cases) {
        c.Prepara();
        Prompts_->Records.clear();
        // A folder answer is queued each time, so a single prompt proves the checks stopped the
        // run before the chooser.
        Prompts_->FolderAnswers = {Guardar};
        QTest::mouseClick(f->btnGenera, Qt::LeftButton);
        ASSERT_EQ(Prompts_->Records.size(), 1) << c.Caso;
        // Each case gives exactly one error item under the header, ended by kCRLF.
        EXPECT_EQ(Prompts_->Records[0].Text,
                  QStringLiteral("Ocurrieron los siguientes errores:\r\n\r\n") + c.Mensaje + kCRLF)
            << c.Caso;
        EXPECT_EQ(Prompts_->Records[0].Type, TMsgDlgType::mtError);
    }
    EXPECT_TRUE(Pruebas().isEmpty());
}

// The real progress window: its "Cancelar" pressed while cuts run takes effect at the next row,
// and the window keeps painting meanwhile.
TEST_F(FidariasTest, CancelOnTheProgressWindowDuringALongBatch) {
    PlayLogFixture Log;
    ASSERT_TRUE(Log.Ok());
    QList<TFilaLog> filas;
    for (int i = 0; i < 12; ++i) {
        // Twelve 20-second rows, 45 s apart from 10:30:10; the last starts at 10:30:10 + 11 × 45 s
        // = 10:38:25.
        const QDateTime t = M(QStringLiteral("2024-03-15 10:30:10")).addSecs(45 * i);
        filas << TFilaLog{t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                          t.addSecs(20).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), taComercial,
                          QStringLiteral("C%1").arg(i)};
    }
    Log.Agrega(filas);
    PlaceRecording(Atalayo1, M(QStringLiteral("2024-03-15 10:30:00")), 600, 2);
    AbreHost();
    Muestra(1, kDia, kDia);
    ASSERT_EQ(Frm()->cxgReportes->Model()->ViewRowCount(), 12);

    // The real window replaces the recording sink. The scope guard puts Progress back as the sink
    // however the test ends, an early ASSERT return included.
    TZvmProgressWindow* ventana = InstallProgressWindow();
    const auto restaura = qScopeGuard([this] { InstallProgressSink(Progress.get()); });
    int pintadas = 0, listasAlCancelar = -1;
    struct TContador : QObject {
        int* N;
        TfrmFidarias* F;
        bool eventFilter(QObject*, QEvent* E) override {
            // Counts paints of the grid viewport only while the form reports busy; returning false
            // lets each paint go on.
            if (E->type() == QEvent::Paint && F->Ocupado()) ++*N;
            return false;
        }
    } contador;
    contador.N = &pintadas;
    contador.F = Frm();
    QWidget* vista = Frm()->cxgReportes->View()->viewport();
    vista->installEventFilter(&contador);
    QTimer reloj;
    // This can fire only if events are processed during the batch. While busy, it asks for a
    // repaint. Once two or more proofs exist and the progress form is up, it clicks Cancelar once
    // and notes how many proofs existed.
    QObject::connect(&reloj, &QTimer::timeout, [&] {
        if (!Frm()->Ocupado()) return;
        vista->update();
        TZvmfrmProgress* p = ventana->frmProgress();
        if (listasAlCancelar < 0 && p && Pruebas().size() >= 2) {
            listasAlCancelar = int(Pruebas().size());
            QTest::mouseClick(p->btnCancelar, Qt::LeftButton);
        }
    });
    reloj.start(5);
    Prompts_->FolderAnswers << Guardar;
    QTest::mouseClick(Frm()->btnGenera, Qt::LeftButton);
    reloj.stop();

    // A value of 2 or more proves that the timer ran during the batch.
    ASSERT_GE(listasAlCancelar, 2);
    // The cut under way when "Cancelar" was pressed still finishes; no further row starts.
    EXPECT_GE(Pruebas().size(), listasAlCancelar);
    EXPECT_LE(Pruebas().size(), listasAlCancelar + 1);
    // Cancelling stopped the batch before all twelve rows.
    EXPECT_LT(Pruebas().size(), 12);
    // Paints counted while busy show the grid was still being painted mid-batch.
    EXPECT_GT(pintadas, 0);
    EXPECT_TRUE(Prompts_->Messages().contains(QStringLiteral("Se canceló la generación de fidarias.")));
    // The progress form is gone once the batch ends.
    EXPECT_EQ(ventana->frmProgress(), nullptr);
}

} // namespace
