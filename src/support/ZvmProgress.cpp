/*
 * Forwards each progress and busy-cursor call to one atomically held sink. The pointer is loaded
 * again on every call, so installing or removing a sink takes effect on the next call.
 */
#include "ZvmProgress.h"

#include <atomic>

namespace {
std::atomic<IProgressSink*> gSink{nullptr};
}

IProgressSink* InstallProgressSink(IProgressSink* Sink) { return gSink.exchange(Sink); }
IProgressSink* CurrentProgressSink() { return gSink.load(); }

int ShowProgress(int Max, const QString& Label, int MaxRows, const QString& Caption, bool Cancelable) {
    auto* S = gSink.load();
    // With no sink, the index returned is 0, and later calls with it do nothing while no sink is
    // installed.
    return S ? S->ShowProgress(Max, Label, MaxRows, Caption, Cancelable) : 0;
}
void RemoveProgress(int Index) {
    if (auto* S = gSink.load()) S->RemoveProgress(Index);
}
void IncrementProgress(int Index, int Delta, const QString& Label) {
    if (auto* S = gSink.load()) S->IncrementProgress(Index, Delta, Label);
}
void SetProgressPosition(int Index, int Value) {
    if (auto* S = gSink.load()) S->SetProgressPosition(Index, Value);
}
void SetProgressMaximum(int Index, int Max) {
    if (auto* S = gSink.load()) S->SetProgressMaximum(Index, Max);
}
bool ProgressCancelled() {
    auto* S = gSink.load();
    // Without a sink nothing can be cancelled, so work runs to its end.
    return S && S->ProgressCancelled();
}
void BeginBusy() {
    if (auto* S = gSink.load()) S->BeginBusy();
}
void EndBusy() {
    if (auto* S = gSink.load()) S->EndBusy();
}
