/*
 * Routes every prompt through one process-wide pointer. Prompts() returns the installed
 * implementation, or the console fallback when none is installed, and InstallUserPrompts swaps it
 * atomically and hands back the previous one for restoring.
 */
#include "UserPrompts.h"

#include <QTextStream>
#include <atomic>
#include <cstdio>

namespace {

// Headless fallback: tells the operator on stderr and takes the safe answer.
class ConsolePrompts final : public UserPrompts {
public:
    int MessageDlg(const QString& Text, TMsgDlgType Type, TMsgDlgButtons Buttons) override {
        const char* kind = Type == TMsgDlgType::mtError     ? "ERROR"
                           : Type == TMsgDlgType::mtWarning ? "AVISO"
                                                            : "INFO";
        QTextStream(stderr) << kind << ": " << Text << '\n';
        // Answers with the first offered of OK, Cancel and No, in that order, so mbYes|mbNo gives
        // mrNo; with only Yes offered, or no buttons, the answer is still mrOk.
        if (Buttons & mbOK) return mrOk;
        if (Buttons & mbCancel) return mrCancel;
        if (Buttons & mbNo) return mrNo;
        return mrOk;
    }
    // Every chooser and password prompt counts as cancelled, so callers take their cancel path.
    bool SelectFolder(const QString&, const QString&, QString&) override { return false; }
    bool OpenFileName(const QString&, const QString&, QString&) override { return false; }
    bool SaveFileName(const QString&, const QString&, QString&) override { return false; }
    bool InputPassword(const QString&, const QString&, QString&) override { return false; }
};

ConsolePrompts gConsole;
std::atomic<UserPrompts*> gPrompts{nullptr};

} // namespace

UserPrompts& Prompts() {
    auto* P = gPrompts.load();
    return P ? *P : static_cast<UserPrompts&>(gConsole);
}

UserPrompts* InstallUserPrompts(UserPrompts* Impl) { return gPrompts.exchange(Impl); }
