#pragma once
// The one road to every message box, question, chooser and password prompt.
// The GUI installs a Qt implementation; tests install a scripted one; without either,
// a console implementation prints to stderr and answers with the default/cancel.
#include <QString>
#include <QStringList>

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0, mbNo = 1u << 1, mbOK = 1u << 2, mbCancel = 1u << 3,
    mbAbort = 1u << 4, mbRetry = 1u << 5, mbIgnore = 1u << 6, mbAll = 1u << 7,
};
using TMsgDlgButtons = unsigned;

// Modal results.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
                          mrYes = 6, mrNo = 7, mrAll = 8 };

class UserPrompts {
public:
    virtual ~UserPrompts() = default;
    // A message box; returns the modal result of the pressed button.
    virtual int MessageDlg(const QString& Text, TMsgDlgType Type, TMsgDlgButtons Buttons) = 0;
    // Folder chooser; returns false when cancelled.
    virtual bool SelectFolder(const QString& Title, const QString& StartFolder, QString& Folder) = 0;
    // File choosers; Filter in Qt's "Desc (*.ext)" form; return false when cancelled.
    virtual bool OpenFileName(const QString& Title, const QString& Filter, QString& FileName) = 0;
    virtual bool SaveFileName(const QString& Title, const QString& Filter, QString& FileName) = 0;
    // Masked single-line input; returns true and the text when confirmed.
    virtual bool InputPassword(const QString& Caption, const QString& Prompt, QString& Value) = 0;
};

// The installed prompts (a console fallback when none is installed). Not owned.
UserPrompts& Prompts();
// Installs Impl (nullptr restores the fallback); returns the previous one.
UserPrompts* InstallUserPrompts(UserPrompts* Impl);

// Shorthands used everywhere.
inline int ShowMessage(const QString& Text, TMsgDlgType Type = TMsgDlgType::mtInformation,
                       TMsgDlgButtons Buttons = mbOK) {
    return Prompts().MessageDlg(Text, Type, Buttons);
}
