#pragma once
// Shared progress functions and the busy cursor. They forward to an installed sink: the GUI
// installs the progress window, the command-line companion a terminal bar, tests a recorder.
// Without a sink they do nothing (ProgressCancelled is false).
#include <QString>

class IProgressSink {
public:
    virtual ~IProgressSink() = default;
    virtual int ShowProgress(int Max, const QString& Label, int MaxRows, const QString& Caption,
                             bool Cancelable) = 0;
    virtual void RemoveProgress(int Index) = 0;
    virtual void IncrementProgress(int Index, int Delta, const QString& Label) = 0;
    virtual void SetProgressPosition(int Index, int Value) = 0;
    virtual void SetProgressMaximum(int Index, int Max) = 0;
    virtual bool ProgressCancelled() = 0;
    virtual void BeginBusy() = 0;
    virtual void EndBusy() = 0;
};

// Installs Sink (nullptr: none); returns the previous one. Not owned.
IProgressSink* InstallProgressSink(IProgressSink* Sink);
IProgressSink* CurrentProgressSink();

inline const QString kProgressCaption = QStringLiteral("Por favor espere ...");

int ShowProgress(int Max, const QString& Label, int MaxRows = 3, const QString& Caption = kProgressCaption,
                 bool Cancelable = false);
void RemoveProgress(int Index);
void IncrementProgress(int Index, int Delta = 1, const QString& Label = QString());
void SetProgressPosition(int Index, int Value);
void SetProgressMaximum(int Index, int Max);
bool ProgressCancelled();
void BeginBusy();
void EndBusy();

// Pairs BeginBusy/EndBusy on every path.
class TBusyGuard {
public:
    TBusyGuard() { BeginBusy(); }
    ~TBusyGuard() { EndBusy(); }
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;
};
