/*
 * Stands in for the user during tests: each prompt method appends a record of what was asked, then
 * takes the front of the matching answer queue. The constructor installs this object and keeps
 * whatever was installed before, and the destructor puts that back, so nested instances have to be
 * destroyed in reverse order of creation.
 */
#include "ScriptedPrompts.h"

ScriptedPrompts::ScriptedPrompts() { Previous = InstallUserPrompts(this); }
ScriptedPrompts::~ScriptedPrompts() { InstallUserPrompts(Previous); }

QStringList ScriptedPrompts::Messages() const {
    QStringList out;
    for (const auto& r : Records)
        if (r.Kind == QStringLiteral("message")) out << r.Text;
    return out;
}

int ScriptedPrompts::MessageDlg(const QString& Text, TMsgDlgType Type, TMsgDlgButtons Buttons) {
    Records.append({QStringLiteral("message"), Text, Type, Buttons});
    if (OnMessage) OnMessage(Text);
    // With no answer queued the box counts as accepted with mrOk; OnMessage runs before the answer
    // is taken, so it can still queue answers for this very box.
    return MessageAnswers.isEmpty() ? int(mrOk) : MessageAnswers.takeFirst();
}

bool ScriptedPrompts::SelectFolder(const QString& Title, const QString& StartFolder, QString& Folder) {
    Records.append({QStringLiteral("folder"), Title});
    Q_UNUSED(StartFolder);
    // Both an empty queue and a queued empty string mean the user cancelled, and Folder is then
    // left untouched.
    if (FolderAnswers.isEmpty()) return false;
    const QString a = FolderAnswers.takeFirst();
    if (a.isEmpty()) return false;
    Folder = a;
    return true;
}

bool ScriptedPrompts::OpenFileName(const QString& Title, const QString&, QString& FileName) {
    Records.append({QStringLiteral("open"), Title});
    if (FileAnswers.isEmpty()) return false;
    const QString a = FileAnswers.takeFirst();
    if (a.isEmpty()) return false;
    FileName = a;
    return true;
}

bool ScriptedPrompts::SaveFileName(const QString& Title, const QString&, QString& FileName) {
    Records.append({QStringLiteral("save"), Title});
    if (FileAnswers.isEmpty()) return false;
    const QString a = FileAnswers.takeFirst();
    if (a.isEmpty()) return false;
    FileName = a;
    return true;
}

// Unlike the choosers, a queued empty password is handed back as an answer, not taken as a cancel.
bool ScriptedPrompts::InputPassword(const QString& Caption, const QString& Prompt, QString& Value) {
    Records.append({QStringLiteral("password"), Caption + QLatin1Char('|') + Prompt});
    if (PasswordAnswers.isEmpty()) return false;
    Value = PasswordAnswers.takeFirst();
    return true;
}
