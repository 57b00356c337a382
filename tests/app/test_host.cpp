// Start-up and settings: the host over Config.db, its caption and menu, the broadcaster list,
// the per-broadcaster folders, the margin in the INI file, leaving, and the date pickers.
#include "AppFixture.h"

#include "db/ZvmDBUtils.h"
#include "support/ZvmIni.h"
#include "support/zvmUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

namespace {

using HostTest = AppFixture;

// Opens TFrmFidariasMain over the fixture's Config.db and checks what it shows and stores. This
// covers the caption with the file version, a menu holding only Salir, and the broadcaster list
// read through qryEstaciones into cbEstaciones. It also covers the per-broadcaster recording and
// save folders, the margin read from and written to the INI file, and the two linked date pickers.
// Configuration faults are tested by building a host directly on a bad path, which must report one
// error and leave frmFidarias null. AbreHost builds a host and Host.reset drops it before another
// is built.
TEST_F(HostTest, StartsWithItsCaptionMenuBroadcastersAndEmbeddedWindow) {
    AbreHost();
    EXPECT_EQ(Host->windowTitle(), QStringLiteral("Fidarias de transmisión v") + FileVersionText());
    EXPECT_FALSE(FileVersionText().isEmpty());
    ASSERT_EQ(Host->menuBar()->actions().size(), 1);
    EXPECT_EQ(Host->menuBar()->actions().first()->text(), QStringLiteral("Salir"));
    EXPECT_EQ(DefaultConnection(), Host->dbConfig);
    EXPECT_EQ(Host->qryEstaciones->SQL(),
              (QStringList{QStringLiteral("SELECT ID, Cast(Nombre as char(50)) as Nombre"),
                           QStringLiteral("FROM Estaciones"), QStringLiteral("ORDER BY Nombre")}));

    TfrmFidarias* f = Frm();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Host->centralWidget(), f);
    EXPECT_TRUE(f->isVisible());
    // The embedded form fills the central widget, 1009 by 592.
    EXPECT_EQ(f->size(), Host->centralWidget()->size());
    EXPECT_EQ(Host->centralWidget()->width(), 1009);
    EXPECT_EQ(Host->centralWidget()->height(), 592);
    // Sorted by name, nothing chosen yet, no catalogue button without its callback.
    ASSERT_EQ(f->cbEstaciones->count(), 2);
    EXPECT_EQ(f->cbEstaciones->itemText(0), QStringLiteral("Ameca"));
    EXPECT_EQ(f->cbEstaciones->itemText(1), QStringLiteral("Radio 98.5"));
    EXPECT_FALSE(f->HayEstacion());
    EXPECT_FALSE(f->btnEstaciones->isVisible());
    // Choosing a broadcaster shows its recording folder at once.
    f->cbEstaciones->setCurrentIndex(1);
    EXPECT_EQ(f->EstacionID(), 1);
    EXPECT_EQ(f->edRutaAtalayo->text(), Atalayo1);
    f->cbEstaciones->setCurrentIndex(0);
    EXPECT_EQ(f->edRutaAtalayo->text(), Atalayo2);
    EXPECT_EQ(f->Fecha1->date(), QDate::currentDate());
    EXPECT_EQ(f->Fecha2->date(), QDate::currentDate());
    EXPECT_TRUE(f->chkComerciales->isChecked());
}

TEST_F(HostTest, ConfigurationProblemsAreShownAndLeaveTheHostWithoutItsWindow) {
    const QString sinTabla = Dir + QStringLiteral("/SinTabla.db");
    // A second database built by CreaConfig with false and empty lists; its message must name
    // Estaciones.
    CreaConfig(sinTabla, false, {}, {}, {});
    const struct {
        QString Path;
        QString Texto; // part of the message
    } cases[] = {
        {Dir + QStringLiteral("/NoExiste/Config.db"),
         QStringLiteral("No se encuentra la base de datos de configuración")},
        {sinTabla, QStringLiteral("Estaciones")},
    };
    for (const auto& c : cases) {
        Prompts_->Records.clear();
        // Built directly rather than through AbreHost, so each failing path gets its own host on
        // the stack.
        TFrmFidariasMain host(c.Path);
        EXPECT_EQ(host.frmFidarias, nullptr);
        ASSERT_EQ(Prompts_->Messages().size(), 1) << c.Path.toStdString();
        EXPECT_TRUE(Prompts_->Messages().first().contains(c.Texto))
            << Prompts_->Messages().first().toStdString();
        EXPECT_EQ(Prompts_->Records.first().Type, TMsgDlgType::mtError);
        // The menu still lets the operator leave.
        EXPECT_EQ(host.menuBar()->actions().size(), 1);
    }
    // Opening a missing path must not create the file.
    EXPECT_FALSE(QFileInfo::exists(cases[0].Path)); // no empty database left behind
}

TEST_F(HostTest, AnEmptyBroadcasterTableStartsWithAnEmptyChooser) {
    AbreHost();
    // The host is dropped before the rows are deleted through a separate connection; the new host
    // then reads the empty table.
    Host.reset();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("vaciar"));
    db.setDatabaseName(ConfigDb);
    ASSERT_TRUE(db.open());
    db.exec(QStringLiteral("DELETE FROM Estaciones"));
    db.close();
    // The handle is released before removeDatabase, since Qt expects no live QSqlDatabase copies
    // of a connection being removed.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("vaciar"));
    AbreHost();
    ASSERT_NE(Frm(), nullptr);
    EXPECT_EQ(Frm()->cbEstaciones->count(), 0);
    // An empty table raises no message.
    EXPECT_TRUE(Prompts_->Messages().isEmpty());
}

TEST_F(HostTest, SaveFolderRoundTripsUnchanged) {
    AbreHost();
    // Quotes, backslashes, a UNC-style path and SQL-like text must all come back exactly, both
    // from the host and from the database.
    const QString carpetas[] = {
        QStringLiteral("C:\\Pruebas\\O'Brien's \"spots\"\\"),
        QStringLiteral("\\\\servidor\\fidarias\\marzo\\"),
        QStringLiteral("/srv/fidarias/d'Ameca/"),
        QStringLiteral("'; DROP TABLE Estaciones; --"),
    };
    for (const QString& c : carpetas) {
        Host->SetRutaGuardar(1, c);
        EXPECT_EQ(Host->GetRutaGuardar(1), c);
        EXPECT_EQ(RutaGuardarGuardada(1), c);
        // Storing a folder for broadcaster 1 leaves broadcaster 2 without one.
        EXPECT_EQ(Host->GetRutaGuardar(2), QString());
    }
    // A broadcaster that does not exist: nothing stored, nothing read, no message.
    Host->SetRutaGuardar(99, QStringLiteral("/x/"));
    EXPECT_EQ(Host->GetRutaGuardar(99), QString());
    EXPECT_EQ(Host->GetRutaAtalayo(99), QString());
    // Broadcaster 1's cabin IP equals the test database host taken from the environment.
    EXPECT_EQ(Host->GetCabinaIP(1), qEnvironmentVariable("FIDARIAS_TEST_DB_HOST"));
    EXPECT_EQ(Host->GetRutaAtalayo(2), Atalayo2);
    EXPECT_TRUE(Prompts_->Messages().isEmpty());
    // LeeCampoEstacion refuses the Nombre field with EAssertionFailed.
    EXPECT_THROW(Host->LeeCampoEstacion(1, QStringLiteral("Nombre")), EAssertionFailed);
}

TEST_F(HostTest, MarginComesFromTheIniAndIsWrittenWhenLeavingThroughSalir) {
    // Hex is accepted, so 0x1E gives 30; text, an empty value, a missing file or a missing CONFIG
    // section all fall back to 40.
    const struct {
        const char* Contenido; // nullptr: no INI file
        int Margen;
    } cases[] = {
        {nullptr, 40},
        {"[CONFIG]\r\nSegundos=abc\r\n", 40},
        {"[CONFIG]\r\nSegundos=0x1E\r\n", 30},
        {"[CONFIG]\r\nSegundos=25\r\n", 25},
        {"[CONFIG]\r\nSegundos=\r\n", 40},
        {"[OTRA]\r\nSegundos=12\r\n", 40},
    };
    for (const auto& c : cases) {
        QFile::remove(IniFileName());
        if (c.Contenido) {
            QFile ini(IniFileName());
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(c.Contenido);
        }
        AbreHost();
        EXPECT_EQ(Frm()->edSegundos->value(), c.Margen) << (c.Contenido ? c.Contenido : "(sin INI)");
        // The host is dropped each round so the next AbreHost reads the new INI.
        Host.reset();
    }

    // Leaving through "Salir" writes the margin shown at that moment and closes the host.
    QFile::remove(IniFileName());
    AbreHost();
    Frm()->edSegundos->setValue(17);
    QTest::mouseClick(Frm()->btnSalir, Qt::LeftButton);
    EXPECT_FALSE(Host->isVisible());
    EXPECT_EQ(TIniFile(IniFileName()).ReadString(QStringLiteral("CONFIG"), QStringLiteral("Segundos"), {}),
              QStringLiteral("17"));
    Host.reset();

    // Closing the host itself (menu or close box) leaves the INI alone.
    for (int via = 0; via < 2; ++via) {
        AbreHost();
        Frm()->edSegundos->setValue(99 + via);
        if (via == 0)
            Host->Salir1->trigger();
        else
            Host->close();
        EXPECT_FALSE(Host->isVisible());
        EXPECT_EQ(
            TIniFile(IniFileName()).ReadInteger(QStringLiteral("CONFIG"), QStringLiteral("Segundos"), 0), 17);
        Host.reset();
    }
}

TEST_F(HostTest, DatePickersFollowEachOther) {
    AbreHost();
    TfrmFidarias* f = Frm();
    const QDate d0(2024, 3, 15);
    // Setting Desde pulls Hasta to the same date.
    f->Fecha1->setDate(d0);
    EXPECT_EQ(f->Fecha2->date(), d0);
    // A later "Hasta" stays; "Desde" moved either way drags "Hasta" along.
    f->Fecha2->setDate(d0.addDays(5));
    EXPECT_EQ(f->Fecha1->date(), d0);
    f->Fecha1->setDate(d0.addDays(2));
    EXPECT_EQ(f->Fecha2->date(), d0.addDays(2));
    f->Fecha1->setDate(d0.addDays(-3));
    EXPECT_EQ(f->Fecha2->date(), d0.addDays(-3));
    // An earlier "Hasta" pulls "Desde" back to it.
    f->Fecha2->setDate(d0.addDays(-10));
    EXPECT_EQ(f->Fecha1->date(), d0.addDays(-10));
    EXPECT_EQ(f->Fecha2->date(), d0.addDays(-10));
}

} // namespace
