/*
 * Tests the progress window, the busy cursor, the password box and the message boxes. ProgressTest
 * installs its own TZvmProgressWindow as the progress sink, so the free functions ShowProgress,
 * IncrementProgress, SetProgressPosition, SetProgressMaximum and RemoveProgress drive that
 * window's form. ShowProgress returns a row index starting at 0; removing index 0 closes the whole
 * window. TearDown closes any window a test leaves open before restoring the previous sink.
 * WhenModal schedules its check with a zero-delay timer, so it runs inside the modal dialog's
 * event loop once the call under test has opened the dialog.
 */
#include "support/ScriptedPrompts.h"
#include "support/TestEnv.h"
#include "support/ZvmExceptions.h"
#include "support/ui/QtUserPrompts.h"
#include "support/ui/ZvmInputPassword.h"
#include "support/ui/ZvmProgressFrm.h"
#include "support/zvmDebugUtils.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

class ProgressTest : public ::testing::Test {
protected:
    TZvmProgressWindow Sink;
    IProgressSink* Previous = nullptr;

    // InstallProgressSink returns the sink it replaces, which TearDown puts back.
    void SetUp() override { Previous = InstallProgressSink(&Sink); }
    void TearDown() override {
        // Closing the leftover window first means the next test starts without a form.
        if (Sink.frmProgress()) RemoveProgress(0);
        InstallProgressSink(Previous);
    }
    TZvmfrmProgress* Form() const { return Sink.frmProgress(); }
    // Centring is checked against the primary screen's geometry.
    static QRect Screen() { return QGuiApplication::primaryScreen()->geometry(); }
};

} // namespace

TEST_F(ProgressTest, NestedRowsStackAndInnerRemovalKeepsOuter) {
    QWidget Owner;
    auto* Lay = new QVBoxLayout(&Owner);
    auto* First = new QLineEdit(&Owner);
    auto* Second = new QLineEdit(&Owner);
    Lay->addWidget(First);
    Lay->addWidget(Second);
    Owner.show();
    QApplication::setActiveWindow(&Owner);
    // The focused field is recorded here, so the test can check at the end that it gets the focus
    // back.
    Second->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), Second);

    EXPECT_EQ(ShowProgress(10, QStringLiteral("Exterior")), 0);
    ASSERT_TRUE(Form());
    EXPECT_EQ(Form()->windowTitle(), kProgressCaption);
    EXPECT_TRUE(Form()->isVisible());
    // A single row gives a 271 by 64 window, with the label at (16, 8) and a 239-pixel bar, which
    // leaves 16 pixels on each side.
    EXPECT_EQ(Form()->size(), QSize(271, 64));
    EXPECT_EQ(Form()->RowLabel(0)->pos(), QPoint(16, 8));
    EXPECT_EQ(Form()->Bar(0)->geometry(), QRect(16, 23, 239, 16));
    EXPECT_FALSE(Form()->btnCancelar->isVisible());

    EXPECT_EQ(ShowProgress(5, QStringLiteral("Interior")), 1);
    // Each further row sits 40 pixels lower and makes the window 40 taller (64 → 104), and the
    // window is recentred vertically.
    EXPECT_EQ(Form()->RowLabel(1)->pos(), QPoint(16, 48));
    EXPECT_EQ(Form()->Bar(1)->geometry(), QRect(16, 63, 239, 16));
    EXPECT_EQ(Form()->height(), 104);
    EXPECT_EQ(Form()->y(), (Screen().height() - 104) / 2);

    IncrementProgress(1, 2, QStringLiteral("Paso 2"));
    EXPECT_EQ(Form()->Bar(1)->Progress(), 2);
    EXPECT_EQ(Form()->RowLabel(1)->text(), QStringLiteral("Paso 2"));
    IncrementProgress(1, 10);
    // Adding 10 to 2 with a maximum of 5 stops at 5.
    EXPECT_EQ(Form()->Bar(1)->Progress(), 5) << "kept within the maximum";
    EXPECT_EQ(Form()->RowLabel(1)->text(), QStringLiteral("Paso 2")) << "an empty label keeps the text";
    // A negative position is raised to 0.
    SetProgressPosition(0, -3);
    EXPECT_EQ(Form()->Bar(0)->Progress(), 0);
    SetProgressMaximum(0, 4);
    SetProgressPosition(0, 3);
    // With a maximum of 4, position 3 shows as 75 percent.
    EXPECT_EQ(Form()->Bar(0)->Percent(), 75);

    // A third and a fourth nested progress: the fourth has no row and its calls do nothing.
    EXPECT_EQ(ShowProgress(1, QStringLiteral("Tercero")), 2);
    // Rows are capped at three. The fourth call still returns index 3, but calls on it change
    // nothing.
    EXPECT_EQ(ShowProgress(1, QStringLiteral("Cuarto")), 3);
    EXPECT_EQ(Form()->RowCount(), 3);
    IncrementProgress(3, 1);
    RemoveProgress(3);
    EXPECT_EQ(Form()->RowCount(), 3);
    RemoveProgress(2);

    RemoveProgress(1);
    ASSERT_TRUE(Form());
    EXPECT_EQ(Form()->RowCount(), 1);
    EXPECT_EQ(Form()->NextIndex(), 1);
    EXPECT_EQ(Form()->RowLabel(0)->text(), QStringLiteral("Exterior"));
    // The third row had made the window 104 + 40 = 144 tall, and that height is kept after the
    // rows go.
    EXPECT_EQ(Form()->height(), 144) << "the window never shrinks while it lives";
    // NextIndex was 1, so a new inner progress takes index 1 again.
    EXPECT_EQ(ShowProgress(3, QStringLiteral("Otro interior")), 1);
    RemoveProgress(1);

    RemoveProgress(0);
    EXPECT_EQ(Form(), nullptr);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), Second) << "the focus goes back where it was";
}

TEST_F(ProgressTest, RemovingIndexZeroClosesEverythingAndTheNextStartsAfresh) {
    ShowProgress(10, QStringLiteral("uno"));
    ShowProgress(10, QStringLiteral("dos con un texto bastante más largo que la ventana inicial"));
    ShowProgress(10, QStringLiteral("tres"));
    // Removing row 0 closes every row at once, and a later first progress starts at the default
    // size.
    RemoveProgress(0);
    EXPECT_EQ(Form(), nullptr);
    EXPECT_FALSE(ProgressCancelled());

    EXPECT_EQ(ShowProgress(1, QStringLiteral("nuevo")), 0);
    EXPECT_EQ(Form()->size(), QSize(271, 64));
    EXPECT_EQ(Form()->RowCount(), 1);
}

TEST_F(ProgressTest, CancelIsFlaggedClearedByNewProgressAndButtonStays) {
    // The final true shows the cancel button. It adds 41 pixels of height (64 → 105) and is
    // centred: (271 − 75) / 2 = 98, which the layout places at 97.
    ShowProgress(10, QStringLiteral("Generando fidarias ..."), 3, kProgressCaption, true);
    QPushButton* Btn = Form()->btnCancelar;
    EXPECT_TRUE(Btn->isVisible());
    EXPECT_EQ(Btn->text(), QStringLiteral("Cancelar"));
    EXPECT_EQ(Btn->geometry(), QRect(97, 64, 75, 25));
    EXPECT_EQ(Form()->height(), 105);
    EXPECT_FALSE(ProgressCancelled());

    // A click raises the cancel flag and disables the button, so a second click cannot be sent.
    Btn->click();
    EXPECT_TRUE(ProgressCancelled());
    EXPECT_FALSE(Btn->isEnabled());

    ShowProgress(5, QStringLiteral("Interior sin cancelar"));
    EXPECT_FALSE(ProgressCancelled()) << "a new progress clears a pending cancel";
    EXPECT_TRUE(Btn->isVisible()) << "once shown, the button stays";
    // The button moves down with the new row, 40 pixels lower, and the window grows to 145.
    EXPECT_EQ(Btn->y(), 104);
    EXPECT_EQ(Form()->height(), 145);

    Btn->click();
    EXPECT_TRUE(ProgressCancelled());
    RemoveProgress(0);
    EXPECT_FALSE(ProgressCancelled()) << "no window, no cancel";

    // A negative maximum throws before any window is made.
    EXPECT_THROW(ShowProgress(-1, QStringLiteral("x")), EAssertionFailed);
    EXPECT_EQ(Form(), nullptr) << "a refused first progress leaves no window";
}

TEST_F(ProgressTest, LongLabelWidensAndRecentresWithinTheScreen) {
    const QRect S = Screen();
    ShowProgress(10, QStringLiteral("corto"), 3, kProgressCaption, true);
    EXPECT_EQ(Form()->width(), 271);
    EXPECT_EQ(Form()->pos(), QPoint((S.width() - 271) / 2, (S.height() - 105) / 2));

    ShowProgress(10, QStringLiteral("Cargando registros de la tabla de reportes de la emisora número 12"));
    // The wanted width is the label's width plus the 16-pixel margin on each side.
    const int Wanted = Form()->RowLabel(1)->width() + 32;
    ASSERT_GT(Wanted, 271);
    ASSERT_LT(Wanted, S.width());
    EXPECT_EQ(Form()->width(), Wanted);
    EXPECT_EQ(Form()->x(), (S.width() - Wanted) / 2);
    EXPECT_EQ(Form()->Bar(0)->width(), Wanted - 32) << "bars follow the right edge";
    // The button moves right by half the widening, so it stays centred.
    EXPECT_EQ(Form()->btnCancelar->x(), 97 + (Wanted - 271) / 2) << "the button stays centred";

    // A label wider than the screen caps the window at the screen width, placed at x = 0.
    ShowProgress(10, QString(400, QLatin1Char('W')));
    EXPECT_EQ(Form()->width(), S.width());
    EXPECT_EQ(Form()->x(), 0);
    EXPECT_EQ(Form()->y(), (S.height() - Form()->height()) / 2);
}

TEST_F(ProgressTest, MisuseIsLoggedOrShownInDebugMode) {
    const QString Base = NewTempDir(QStringLiteral("progress-log"));
    // A fixed base folder and clock make the daily log path and each line's timestamp predictable.
    SetLogBaseFolder(Base);
    const QDateTime Now(QDate(2024, 5, 15), QTime(10, 0));
    SetLogClock([Now] { return Now; });
    // Each call finds no progress window and reports that instead of acting.
    auto Misuse = [] {
        RemoveProgress(0);
        IncrementProgress(0, 1);
        SetProgressPosition(0, 1);
        SetProgressMaximum(0, 1);
    };
    const QStringList Texts = {
        QStringLiteral(
            "La forma frmProgress no esta asignada. se está intentando quitar un progress que no existe."),
        QStringLiteral("La forma frmProgress no esta asignada. se está intentando incrementar un progress "
                       "que no existe."),
        QStringLiteral(
            "La forma frmProgress no esta asignada. se está intentando asignar el progreso de un progress "
            "que no existe."),
        QStringLiteral(
            "La forma frmProgress no esta asignada. se está intentando cambiar el maximo de un progress "
            "que no existe."),
    };

    // Outside debug mode the four reports go only to the log, with no prompt shown.
    SetDebugMode(false);
    {
        ScriptedPrompts Prompts;
        Misuse();
        EXPECT_TRUE(Prompts.Records.isEmpty());
    }
    QFile Log(DailyLogPath(Now));
    ASSERT_TRUE(Log.open(QIODevice::ReadOnly));
    // Lines end in CRLF and start with the fixed timestamp in the form "yyyy/MM/dd - hh:mm:ss.zzz:
    // ".
    const QStringList Lines =
        QString::fromUtf8(Log.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(Lines.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Lines[i], QStringLiteral("2024/05/15 - 10:00:00.000: ") + Texts[i]);

    // In debug mode each report becomes an error box with an OK button.
    SetDebugMode(true);
    {
        ScriptedPrompts Prompts;
        Misuse();
        ASSERT_EQ(Prompts.Records.size(), 4);
        EXPECT_EQ(Prompts.Messages(), Texts);
        for (const auto& R : Prompts.Records) {
            EXPECT_EQ(R.Type, TMsgDlgType::mtError);
            EXPECT_EQ(R.Buttons, TMsgDlgButtons(mbOK));
        }
    }
    // The file was read to its end earlier, so an unchanged size means no line was added.
    EXPECT_EQ(Log.size(), Log.pos()) << "in debug mode the box replaces the log line";
    // Resets the mode, clock and folder, so later tests log normally.
    SetDebugMode(false);
    SetLogClock(nullptr);
    SetLogBaseFolder(QString());
}

TEST_F(ProgressTest, BusyCursorNestsAndRestoresThePreviousCursor) {
    // The cross cursor stands for a cursor set before the busy calls.
    QGuiApplication::setOverrideCursor(Qt::CrossCursor);
    BeginBusy();
    BeginBusy();
    ASSERT_TRUE(QGuiApplication::overrideCursor());
    // Calls nest: the wait cursor stays until the second EndBusy, and then the cross comes back.
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EndBusy();
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EndBusy();
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
    EndBusy(); // unpaired: must not take away a cursor it did not set
    ASSERT_TRUE(QGuiApplication::overrideCursor());
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
    QGuiApplication::restoreOverrideCursor();

    BeginBusy();
    EndBusy();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // While a progress window is shown, BeginBusy sets no cursor and its count stays at zero.
    ShowProgress(1, QStringLiteral("x"));
    BeginBusy(); // the progress window is the sign of waiting
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Sink.BusyCount(), 0);
    EndBusy();
}

namespace {

// Acts on the modal dialog once it is up.
template <typename Dlg, typename F> void WhenModal(F Act) {
    QTimer::singleShot(0, [Act] {
        // Only a modal of the expected type is acted on; anything else fails the test.
        auto* D = qobject_cast<Dlg*>(QApplication::activeModalWidget());
        if (!D) {
            ADD_FAILURE() << "no modal dialog";
            return;
        }
        Act(D);
    });
}

} // namespace

TEST(InputPasswordBox, OnlyOkConfirmsTheMaskedText) {
    // The starting value is shown selected and masked, limited to 255 characters, with the buttons
    // in one row below the field.
    WhenModal<TZvmInputPasswordDlg>([](TZvmInputPasswordDlg* D) {
        EXPECT_EQ(D->windowTitle(), QStringLiteral("Depuración"));
        EXPECT_EQ(D->lblPrompt->text(), QStringLiteral("Clave de acceso:"));
        EXPECT_EQ(D->edValue->echoMode(), QLineEdit::Password);
        EXPECT_EQ(D->edValue->maxLength(), 255);
        EXPECT_EQ(D->edValue->selectedText(), QStringLiteral("previa"));
        EXPECT_EQ(D->btnOK->text(), QStringLiteral("OK"));
        EXPECT_EQ(D->btnCancelar->text(), QStringLiteral("Cancelar"));
        EXPECT_EQ(D->btnCancelar->y(), D->btnOK->y());
        EXPECT_GT(D->btnOK->y(), D->edValue->y() + D->edValue->height());
        D->edValue->setText(QStringLiteral("s3creto"));
        D->btnOK->click();
    });
    QString Value = QStringLiteral("previa");
    EXPECT_TRUE(InputPassword(QStringLiteral("Depuración"), QStringLiteral("Clave de acceso:"), Value));
    EXPECT_EQ(Value, QStringLiteral("s3creto"));

    // Cancel returns false and leaves Value as it was, even after the field was edited.
    WhenModal<TZvmInputPasswordDlg>([](TZvmInputPasswordDlg* D) {
        D->edValue->setText(QStringLiteral("otra"));
        D->btnCancelar->click();
    });
    EXPECT_FALSE(InputPassword(QStringLiteral("Depuración"), QStringLiteral("Clave de acceso:"), Value));
    EXPECT_EQ(Value, QStringLiteral("s3creto"));
}

TEST(QtPrompts, SpanishButtonsAndTheirResults) {
    std::unique_ptr<QMessageBox> Box(
        BuildMessageBox(QStringLiteral("¿Seguro?"), TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel));
    QStringList Texts;
    for (auto* B : Box->buttons())
        Texts << B->text();
    Texts.sort();
    EXPECT_EQ(Texts, (QStringList{QStringLiteral("Cancelar"), QStringLiteral("No"), QStringLiteral("Sí")}));

    TQtUserPrompts Prompts;
    struct Case {
        TMsgDlgButtons Buttons;
        QString Press;
        int Result;
    } Cases[] = {{mbYes | mbNo, QStringLiteral("No"), mrNo},
                 {mbYes | mbNo | mbCancel, QStringLiteral("Sí"), mrYes},
                 {mbOK, QStringLiteral("Aceptar"), mrOk},
                 {mbOK | mbCancel, QStringLiteral("Cancelar"), mrCancel}};
    for (const auto& C : Cases) {
        // Press is copied into the lambda, which the timer keeps until the box opens.
        WhenModal<QMessageBox>([Press = C.Press](QMessageBox* M) {
            for (auto* B : M->buttons())
                if (B->text() == Press) return B->click();
            // With no button of that text, rejecting closes the box, so MessageDlg returns and the
            // loop goes on.
            ADD_FAILURE() << "no button " << Press.toStdString();
            M->reject();
        });
        EXPECT_EQ(Prompts.MessageDlg(QStringLiteral("Pregunta"), TMsgDlgType::mtConfirmation, C.Buttons),
                  C.Result)
            << C.Press.toStdString();
    }
}
