#pragma once
// Progress of the shared progress functions as a bar on a terminal: the command-line companion
// installs it where the window installs the progress window. Ctrl+C asks for cancellation, which
// the batch sees through ProgressCancelled between rows, as with the window's "Cancelar".
#include "support/ZvmProgress.h"

#include <QList>
#include <QString>
#include <cstdio>

class TTerminalProgress final : public IProgressSink {
public:
    // Draws on Out only when it is a terminal (a redirected run stays quiet).
    explicit TTerminalProgress(FILE* Out = stderr);
    ~TTerminalProgress() override;

    int ShowProgress(int Max, const QString& Label, int MaxRows, const QString& Caption,
                     bool Cancelable) override;
    void RemoveProgress(int Index) override;
    void IncrementProgress(int Index, int Delta, const QString& Label) override;
    void SetProgressPosition(int Index, int Value) override;
    void SetProgressMaximum(int Index, int Max) override;
    bool ProgressCancelled() override;
    void BeginBusy() override {}
    void EndBusy() override {}

    // Routes the first SIGINT to the cancellation flag while a cancelable progress is shown.
    static void InstallInterruptHandler();

private:
    struct TBar {
        int Max = 0;
        int Pos = 0;
        QString Label;
        bool Cancelable = false;
    };
    void Draw();
    void Clear();
    void UpdateCancelable();

    FILE* Out;
    bool IsTty;
    QList<TBar> Bars; // index + 1 is the handle given out
    int Drawn = 0;    // characters on the current line
};
