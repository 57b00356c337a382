/*
 * Implements the UserPrompts calls with Qt dialogs that carry Spanish texts. MessageDlg builds a
 * QMessageBox through BuildMessageBox. That adds one push button for each requested flag, in
 * kButtons order, and stores the button's modal result in a dynamic property that MessageDlg reads
 * back from the clicked button after exec. The three file calls share SpanishLabels and
 * RunFileDialog, and hand back the first selected path only when the dialog is accepted.
 * InstallQtUserPrompts registers a function-static instance, so the registered pointer stays valid
 * for the rest of the run.
 */
#include "QtUserPrompts.h"

#include "ZvmInputPassword.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

namespace {

// Links one TMsgDlgBtn flag to its caption, the modal result MessageDlg returns for it, and the
// QMessageBox role the button is added with.
struct TButtonText {
    TMsgDlgBtn Button;
    const char* Text;
    TModalResult Result;
    QMessageBox::ButtonRole Role;
};

// In the order the buttons are shown.
const TButtonText kButtons[] = {
    {mbYes, "Sí", mrYes, QMessageBox::YesRole},
    {mbNo, "No", mrNo, QMessageBox::NoRole},
    {mbOK, "Aceptar", mrOk, QMessageBox::AcceptRole},
    {mbCancel, "Cancelar", mrCancel, QMessageBox::RejectRole},
    {mbAbort, "Abortar", mrAbort, QMessageBox::RejectRole},
    {mbRetry, "Reintentar", mrRetry, QMessageBox::AcceptRole},
    {mbIgnore, "Ignorar", mrIgnore, QMessageBox::AcceptRole},
    {mbAll, "Todos", mrAll, QMessageBox::AcceptRole},
};

// Name of the dynamic property in which each button keeps its TModalResult as an int; MessageDlg
// reads it from the clicked button.
const char* const kResultProperty = "zvmModalResult";

// Callers run this first and then set their own FileName and Accept labels, so their texts replace
// these.
void SpanishLabels(QFileDialog& D) {
    D.setOption(QFileDialog::DontUseNativeDialog, true); // keeps the "new folder" button and our texts
    D.setLabelText(QFileDialog::LookIn, QStringLiteral("Buscar en:"));
    D.setLabelText(QFileDialog::FileName, QStringLiteral("Nombre:"));
    D.setLabelText(QFileDialog::FileType, QStringLiteral("Tipo:"));
    D.setLabelText(QFileDialog::Reject, QStringLiteral("Cancelar"));
}

// On cancel, or with nothing selected, Result is left as it was, so the caller's in/out string
// keeps its previous value.
bool RunFileDialog(QFileDialog& D, QString& Result) {
    if (D.exec() != QDialog::Accepted || D.selectedFiles().isEmpty()) return false;
    Result = D.selectedFiles().constFirst();
    return true;
}

} // namespace

// MessageDlg deletes the box through a unique_ptr; its parent is whatever window is active at the
// time, possibly none.
QMessageBox* BuildMessageBox(const QString& Text, TMsgDlgType Type, TMsgDlgButtons Buttons) {
    auto* Box = new QMessageBox(QApplication::activeWindow());
    Box->setText(Text);
    switch (Type) {
    case TMsgDlgType::mtWarning:
        Box->setIcon(QMessageBox::Warning);
        Box->setWindowTitle(QStringLiteral("Advertencia"));
        break;
    case TMsgDlgType::mtError:
        Box->setIcon(QMessageBox::Critical);
        Box->setWindowTitle(QStringLiteral("Error"));
        break;
    case TMsgDlgType::mtInformation:
        Box->setIcon(QMessageBox::Information);
        Box->setWindowTitle(QStringLiteral("Información"));
        break;
    case TMsgDlgType::mtConfirmation:
        Box->setIcon(QMessageBox::Question);
        Box->setWindowTitle(QStringLiteral("Confirmación"));
        break;
    case TMsgDlgType::mtCustom:
        Box->setIcon(QMessageBox::NoIcon);
        Box->setWindowTitle(QCoreApplication::applicationName());
        break;
    }
    // An empty button set becomes a single "Aceptar" button, so the box always has a button to
    // click.
    if (Buttons == 0) Buttons = mbOK;
    QPushButton* Escape = nullptr;
    bool First = true;
    // Buttons follow kButtons order whatever the flag order, and the first one added becomes the
    // default; e.g. mbYes|mbNo|mbCancel gives "Sí" as the default and "Cancelar" for Escape.
    for (const auto& B : kButtons) {
        if (!(Buttons & B.Button)) continue;
        QPushButton* P = Box->addButton(QString::fromUtf8(B.Text), B.Role);
        P->setProperty(kResultProperty, static_cast<int>(B.Result));
        if (First) Box->setDefaultButton(P);
        First = false;
        // Escape answers Cancel, else No, else the only button.
        if (B.Button == mbCancel || (B.Button == mbNo && !(Buttons & mbCancel))) Escape = P;
    }
    // With only mbOK there is no Cancel or No, so the lone "Aceptar" answers Escape; with
    // mbAbort|mbRetry no Escape button is set.
    if (!Escape && Box->buttons().size() == 1)
        Escape = qobject_cast<QPushButton*>(Box->buttons().constFirst());
    if (Escape) Box->setEscapeButton(Escape);
    return Box;
}

int TQtUserPrompts::MessageDlg(const QString& Text, TMsgDlgType Type, TMsgDlgButtons Buttons) {
    std::unique_ptr<QMessageBox> Box(BuildMessageBox(Text, Type, Buttons));
    Box->exec();
    QAbstractButton* Clicked = Box->clickedButton();
    // A box left without a click answers mrCancel if Cancel was offered, else mrNone; this tests
    // the caller's original flags, so an empty set gives mrNone.
    if (!Clicked) return (Buttons & mbCancel) ? mrCancel : mrNone;
    return Clicked->property(kResultProperty).toInt();
}

// Directory mode; "Carpeta:" replaces the "Nombre:" label that SpanishLabels set, and Folder
// changes only on acceptance.
bool TQtUserPrompts::SelectFolder(const QString& Title, const QString& StartFolder, QString& Folder) {
    QFileDialog D(QApplication::activeWindow(), Title, StartFolder);
    SpanishLabels(D);
    D.setFileMode(QFileDialog::Directory);
    D.setOption(QFileDialog::ShowDirsOnly, true);
    D.setLabelText(QFileDialog::FileName, QStringLiteral("Carpeta:"));
    D.setLabelText(QFileDialog::Accept, QStringLiteral("Aceptar"));
    return RunFileDialog(D, Folder);
}

// FileName is both the dialog's starting path and the result, and is overwritten only when a file
// is accepted.
bool TQtUserPrompts::OpenFileName(const QString& Title, const QString& Filter, QString& FileName) {
    QFileDialog D(QApplication::activeWindow(), Title, FileName, Filter);
    SpanishLabels(D);
    D.setAcceptMode(QFileDialog::AcceptOpen);
    D.setFileMode(QFileDialog::ExistingFile);
    D.setLabelText(QFileDialog::Accept, QStringLiteral("Abrir"));
    return RunFileDialog(D, FileName);
}

// Same in/out use of FileName; AnyFile lets the user return a name that does not exist yet.
bool TQtUserPrompts::SaveFileName(const QString& Title, const QString& Filter, QString& FileName) {
    QFileDialog D(QApplication::activeWindow(), Title, FileName, Filter);
    SpanishLabels(D);
    D.setAcceptMode(QFileDialog::AcceptSave);
    D.setFileMode(QFileDialog::AnyFile);
    D.setLabelText(QFileDialog::Accept, QStringLiteral("Guardar"));
    return RunFileDialog(D, FileName);
}

// The :: prefix reaches the free function in ZvmInputPassword, which this member's name would
// otherwise hide.
bool TQtUserPrompts::InputPassword(const QString& Caption, const QString& Prompt, QString& Value) {
    return ::InputPassword(Caption, Prompt, Value);
}

// The static instance is built on the first call; later calls install the same object again.
void InstallQtUserPrompts() {
    static TQtUserPrompts Instance;
    InstallUserPrompts(&Instance);
}
