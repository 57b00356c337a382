/*
 * A progress sink for tests: it replaces the current sink for its lifetime, restores the one
 * InstallProgressSink returned, and logs each call in Calls; cancellation comes from CancelWhen
 * when set, else from Cancel.
 */
#include "RecordingProgress.h"

RecordingProgress::RecordingProgress() { Previous = InstallProgressSink(this); }
RecordingProgress::~RecordingProgress() { InstallProgressSink(Previous); }

// Indices act as a stack depth: show returns Open and raises it, and removing Index sets Open back
// to Index for the next show.
int RecordingProgress::ShowProgress(int Max, const QString& Label, int, const QString&, bool Cancelable) {
    Calls.append({QStringLiteral("show"), Open, Max, Label, Cancelable});
    return Open++;
}
void RecordingProgress::RemoveProgress(int Index) {
    Calls.append({QStringLiteral("remove"), Index});
    Open = Index;
}
void RecordingProgress::IncrementProgress(int Index, int Delta, const QString& Label) {
    Calls.append({QStringLiteral("inc"), Index, Delta, Label});
}
void RecordingProgress::SetProgressPosition(int Index, int Value) {
    Calls.append({QStringLiteral("pos"), Index, Value});
}
void RecordingProgress::SetProgressMaximum(int Index, int Max) {
    Calls.append({QStringLiteral("max"), Index, Max});
}
bool RecordingProgress::ProgressCancelled() { return CancelWhen ? CancelWhen() : Cancel; }
void RecordingProgress::BeginBusy() {
    Calls.append({QStringLiteral("busy")});
    ++BusyDepth;
}
void RecordingProgress::EndBusy() {
    Calls.append({QStringLiteral("unbusy")});
    --BusyDepth;
}
