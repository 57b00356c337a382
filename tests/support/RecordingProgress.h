#pragma once
// IProgressSink for tests: keeps every call, answers ProgressCancelled from a flag or a rule.
#include "support/ZvmProgress.h"

#include <QList>
#include <QString>
#include <functional>

struct TProgressCall {
    QString Op; // "show", "remove", "inc", "pos", "max", "busy", "unbusy"
    int Index = 0;
    int Value = 0; // Max, Delta, position
    QString Label;
    bool Cancelable = false;
};

class RecordingProgress : public IProgressSink {
public:
    RecordingProgress();  // installs itself
    ~RecordingProgress() override;

    QList<TProgressCall> Calls;
    int Open = 0;       // progresses currently open
    int BusyDepth = 0;
    bool Cancel = false;
    std::function<bool()> CancelWhen; // consulted when set

    int ShowProgress(int Max, const QString& Label, int MaxRows, const QString& Caption, bool Cancelable) override;
    void RemoveProgress(int Index) override;
    void IncrementProgress(int Index, int Delta, const QString& Label) override;
    void SetProgressPosition(int Index, int Value) override;
    void SetProgressMaximum(int Index, int Max) override;
    bool ProgressCancelled() override;
    void BeginBusy() override;
    void EndBusy() override;

private:
    IProgressSink* Previous = nullptr;
};
