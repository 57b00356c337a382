/*
 * Implements the shared progress sink as a stack of terminal bars. Each ShowProgress pushes a bar
 * and returns its 1-based position as the handle, and the other calls act on the bar at that
 * handle. Only the last bar is drawn, on one line that a carriage return rewrites in place. The
 * SIGINT handler and the progress share two atomics: gCancelable says whether any shown bar is
 * cancelable, and gInterrupted records a Ctrl+C for ProgressCancelled to report.
 */
#include "TerminalProgress.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

std::atomic<bool> gInterrupted{false};
std::atomic<bool> gCancelable{false}; // a cancelable progress is shown

// The handler restores the default action first, so a second Ctrl+C during a cancelable run ends
// the program.
extern "C" void OnInterrupt(int) {
    // Outside a cancelable run, and on a second Ctrl+C, the program ends as usual.
    std::signal(SIGINT, SIG_DFL);
    if (!gCancelable.load()) {
        std::raise(SIGINT);
        return;
    }
    gInterrupted.store(true);
}

} // namespace

TTerminalProgress::TTerminalProgress(FILE* Output) : Out(Output), IsTty(isatty(fileno(Output)) != 0) {}

TTerminalProgress::~TTerminalProgress() {
    Clear();
}

void TTerminalProgress::InstallInterruptHandler() {
    std::signal(SIGINT, OnInterrupt);
}

int TTerminalProgress::ShowProgress(int Max, const QString& Label, int, const QString&, bool Cancelable) {
    // The flag is cleared only when a cancelable bar appears, so a Ctrl+C from an earlier run does
    // not cancel the new one.
    if (Cancelable) gInterrupted.store(false);
    Bars.append(TBar{qMax(0, Max), 0, Label, Cancelable});
    UpdateCancelable();
    Draw();
    // The handle is the new count: a third bar gets 3.
    return int(Bars.size());
}

void TTerminalProgress::RemoveProgress(int Index) {
    // Handles outside 1..size are ignored, here and in the setters below.
    if (Index < 1 || Index > Bars.size()) return;
    Bars.removeAt(Index - 1);
    UpdateCancelable();
    if (Bars.isEmpty())
        Clear();
    else
        Draw();
}

void TTerminalProgress::IncrementProgress(int Index, int Delta, const QString& Label) {
    if (Index < 1 || Index > Bars.size()) return;
    TBar& B = Bars[Index - 1];
    B.Pos += Delta;
    if (!Label.isEmpty()) B.Label = Label;
    Draw();
}

void TTerminalProgress::SetProgressPosition(int Index, int Value) {
    if (Index < 1 || Index > Bars.size()) return;
    Bars[Index - 1].Pos = Value;
    Draw();
}

void TTerminalProgress::SetProgressMaximum(int Index, int Max) {
    if (Index < 1 || Index > Bars.size()) return;
    Bars[Index - 1].Max = qMax(0, Max);
    Draw();
}

void TTerminalProgress::UpdateCancelable() {
    bool Any = false;
    for (const TBar& B : Bars)
        Any |= B.Cancelable;
    gCancelable.store(Any);
}

bool TTerminalProgress::ProgressCancelled() {
    // A Ctrl+C is reported only while some cancelable bar is shown.
    for (const TBar& B : Bars)
        if (B.Cancelable) return gInterrupted.load();
    return false;
}

void TTerminalProgress::Draw() {
    if (!IsTty || Bars.isEmpty()) return;
    // Only the innermost bar is drawn: one line, rewritten in place.
    const TBar& B = Bars.last();
    constexpr int kWidth = 30;
    // Pos is clamped into [0, Max]; with Max 0 the bar stays empty.
    const int Pos = qBound(0, B.Pos, qMax(B.Max, 0));
    // With Max 200 and Pos 50, Filled = 30*50/200 = 7 in integer division; qint64 keeps the
    // product from overflowing.
    const int Filled = B.Max > 0 ? int(qint64(kWidth) * Pos / B.Max) : 0;
    const QString Line =
        QStringLiteral("[%1%2] %3/%4 %5")
            .arg(QString(Filled, QLatin1Char('#')), QString(kWidth - Filled, QLatin1Char('-')))
            .arg(Pos)
            .arg(B.Max)
            .arg(B.Label);
    const QByteArray Text = Line.toUtf8();
    std::fputc('\r', Out);
    std::fwrite(Text.constData(), 1, size_t(Text.size()), Out);
    // When the new line is shorter than the previous one, spaces overwrite the leftover
    // characters.
    for (int i = int(Line.size()); i < Drawn; ++i)
        std::fputc(' ', Out);
    Drawn = int(Line.size());
    std::fflush(Out);
}

void TTerminalProgress::Clear() {
    // Nothing is written when nothing was drawn; the destructor relies on this.
    if (!IsTty || Drawn == 0) return;
    std::fputc('\r', Out);
    for (int i = 0; i < Drawn; ++i)
        std::fputc(' ', Out);
    std::fputc('\r', Out);
    std::fflush(Out);
    Drawn = 0;
}
