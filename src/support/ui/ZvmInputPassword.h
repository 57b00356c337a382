#pragma once
// The masked single-line input box for codes and passwords.
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

// Laid out in dialog units of its font, like the classic input box.
class TZvmInputPasswordDlg : public QDialog {
    Q_OBJECT
public:
    TZvmInputPasswordDlg(const QString& Caption, const QString& Prompt, const QString& Value,
                         QWidget* Parent = nullptr);
    QString Text() const;

    QLabel* lblPrompt = nullptr;
    QLineEdit* edValue = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancelar = nullptr;
};

// Shows the box modally; true (and the typed text in Value) only when "OK" confirms it.
bool InputPassword(const QString& Caption, const QString& Prompt, QString& Value);
