#pragma once
// UserPrompts with Qt dialogs and Spanish button texts: the implementation the GUI installs.
#include "support/UserPrompts.h"

class QMessageBox;

class TQtUserPrompts : public UserPrompts {
public:
    int MessageDlg(const QString& Text, TMsgDlgType Type, TMsgDlgButtons Buttons) override;
    bool SelectFolder(const QString& Title, const QString& StartFolder, QString& Folder) override;
    bool OpenFileName(const QString& Title, const QString& Filter, QString& FileName) override;
    bool SaveFileName(const QString& Title, const QString& Filter, QString& FileName) override;
    bool InputPassword(const QString& Caption, const QString& Prompt, QString& Value) override;
};

// Builds the message box MessageDlg shows (not yet shown), so its texts and buttons can be checked.
QMessageBox* BuildMessageBox(const QString& Text, TMsgDlgType Type, TMsgDlgButtons Buttons);

// Installs the Qt prompts for the rest of the run.
void InstallQtUserPrompts();
