/*
 * Builds a fixed-size modal box holding a wrapped prompt, a masked line edit and "OK"/"Cancelar"
 * buttons, placing each widget by hand in dialog units of the dialog's font instead of with a
 * layout. Each widget's top depends on the one above, so a prompt that wraps pushes the edit and
 * the buttons down. InputPassword runs the box over the active window and copies the text back
 * only on acceptance.
 */
#include "ZvmInputPassword.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace {

// Scales Number by Numerator/Denominator, rounding to nearest, in 64 bits so the product cannot
// overflow; e.g. MulDiv(164, 7, 4) = (1148 + 2) / 4 = 287.
int MulDiv(int Number, int Numerator, int Denominator) {
    return static_cast<int>((static_cast<qint64>(Number) * Numerator + Denominator / 2) / Denominator);
}

} // namespace

TZvmInputPasswordDlg::TZvmInputPasswordDlg(const QString& Caption, const QString& Prompt,
                                           const QString& Value, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    setWindowTitle(Caption);
    setModal(true);

    // Dialog units: a quarter of the average letter width, an eighth of the letter height.
    const QFontMetrics FM(font());
    const QString Letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Average advance over the 52 letters, at least 1; e.g. an advance of 364 gives 7, so DX(4) =
    // 7 pixels.
    const int UnitX = qMax(1, FM.horizontalAdvance(Letters) / 52);
    const int UnitY = qMax(1, FM.height());
    auto DX = [&](int Units) { return MulDiv(Units, UnitX, 4); };
    auto DY = [&](int Units) { return MulDiv(Units, UnitY, 8); };

    lblPrompt = new QLabel(Prompt, this);
    lblPrompt->setWordWrap(true);
    // The prompt takes its natural width capped at 164 horizontal units; a longer prompt wraps and
    // heightForWidth gives it the taller height.
    const int PromptWidth = qMin(DX(164), qMax(1, FM.horizontalAdvance(Prompt)));
    lblPrompt->setGeometry(DX(8), DY(8), PromptWidth, lblPrompt->heightForWidth(PromptWidth));
    // Falls back to one text line when the label reports no usable height for that width.
    if (lblPrompt->height() <= 0) lblPrompt->resize(PromptWidth, FM.height());

    edValue = new QLineEdit(this);
    edValue->setMaxLength(255);
    edValue->setEchoMode(QLineEdit::Password);
    edValue->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // '*'
    edValue->setText(Value);
    // With the initial Value selected, the first keystroke replaces it.
    edValue->selectAll();
    // The edit sits 5 pixels below the prompt and is as wide as the prompt's cap.
    edValue->setGeometry(DX(8), lblPrompt->y() + lblPrompt->height() + 5, DX(164),
                         edValue->sizeHint().height());

    // Buttons start 15 pixels below the edit; the dialog height adds a 13-pixel margin under them.
    const int ButtonTop = edValue->y() + edValue->height() + 15;
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setDefault(true);
    btnOK->setGeometry(DX(38), ButtonTop, DX(50), DY(14));
    btnCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    btnCancelar->setAutoDefault(false);
    btnCancelar->setGeometry(DX(92), ButtonTop, DX(50), DY(14));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject); // Escape rejects too

    // Always 180 units wide, centred on the primary screen rather than over the parent; with no
    // screen, Qt's default position stays.
    setFixedSize(DX(180), ButtonTop + btnOK->height() + 13);
    const QScreen* S = QGuiApplication::primaryScreen();
    if (S) {
        const QRect R = S->geometry();
        move(R.x() + (R.width() - width()) / 2, R.y() + (R.height() - height()) / 2);
    }
    edValue->setFocus();
}

QString TZvmInputPasswordDlg::Text() const {
    return edValue->text();
}

bool InputPassword(const QString& Caption, const QString& Prompt, QString& Value) {
    TZvmInputPasswordDlg Dlg(Caption, Prompt, Value, QApplication::activeWindow());
    if (Dlg.exec() != QDialog::Accepted) return false;
    Value = Dlg.Text();
    return true;
}
