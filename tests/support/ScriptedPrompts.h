#pragma once
// UserPrompts for tests: records every question and answers from a script.
#include "support/UserPrompts.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

struct TPromptRecord {
    QString Kind; // "message", "folder", "open", "save", "password"
    QString Text; // message text, or chooser/prompt title
    TMsgDlgType Type = TMsgDlgType::mtInformation;
    TMsgDlgButtons Buttons = 0;
};

class ScriptedPrompts : public UserPrompts {
public:
    // Installs itself for its lifetime.
    ScriptedPrompts();
    ~ScriptedPrompts() override;

    QList<TPromptRecord> Records;
    // Answers, taken in order; when empty: messages answer mrOk, choosers cancel.
    QList<int> MessageAnswers;
    QStringList FolderAnswers; // an empty string means "cancel"
    QStringList FileAnswers;   // an empty string means "cancel"
    QStringList PasswordAnswers;
    // Called inside MessageDlg (e.g. to act while a box is "open").
    std::function<void(const QString&)> OnMessage;

    QStringList Messages() const; // texts of the "message" records

    int MessageDlg(const QString& Text, TMsgDlgType Type, TMsgDlgButtons Buttons) override;
    bool SelectFolder(const QString& Title, const QString& StartFolder, QString& Folder) override;
    bool OpenFileName(const QString& Title, const QString& Filter, QString& FileName) override;
    bool SaveFileName(const QString& Title, const QString& Filter, QString& FileName) override;
    bool InputPassword(const QString& Caption, const QString& Prompt, QString& Value) override;

private:
    UserPrompts* Previous = nullptr;
};
