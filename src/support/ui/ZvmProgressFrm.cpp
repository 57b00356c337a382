/*
 * Implements the shared progress window. TZvmGauge draws one bar, and TZvmfrmProgress stacks label
 * and bar rows, growing and recentring itself as rows are added. TZvmProgressWindow is the process
 * sink that owns that window: ShowProgress creates it on the first call, remembering the active
 * window and focus widget, and each call returns a running index from AddProgress. Indexes beyond
 * MaxRows get no row, so updates to them are ignored, and RemoveProgress(0) destroys the window
 * and gives the focus back. Updates pump the event loop so the window repaints while the caller
 * keeps working.
 */
#include "ZvmProgressFrm.h"

#include "support/UserPrompts.h"
#include "support/ZvmExceptions.h"
#include "support/zvmDebugUtils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

namespace {

// Geometry of the window; the growth and centring rules depend on these exact values.
constexpr int kInitialWidth = 271;
constexpr int kInitialHeight = 44;
constexpr int kRowLeft = 16;
// Rows are 40 pixels apart: row n has its label at top 8 + 40n and its 16-pixel bar at 23 + 40n.
constexpr int kRowStep = 40;
constexpr int kLabelTop = 8;
constexpr int kBarTop = 23;
constexpr int kBarHeight = 16;
// Bars are the window width minus 32, which leaves 16 pixels on each side.
constexpr int kSideSpace = 32;
// In the 271-pixel window the 75-pixel button at 97 is nearly centred ((271 - 75) / 2 = 98);
// LayoutRows shifts it by half of any growth.
constexpr int kCancelLeft = 97;
constexpr int kCancelWidth = 75;
constexpr int kCancelHeight = 25;

// Uses the widget's screen, else the primary one, else a 1024x768 rectangle so positioning still
// has numbers to work with.
QRect ScreenRect(const QWidget* W) {
    const QScreen* S = W->screen() ? W->screen() : QGuiApplication::primaryScreen();
    return S ? S->geometry() : QRect(0, 0, 1024, 768);
}

} // namespace

// --- TZvmGauge ---------------------------------------------------------------------------------

TZvmGauge::TZvmGauge(QWidget* Parent) : QWidget(Parent) {}

// Truncating integer percent with a 64-bit product; e.g. Position 1 of Max 3 shows 33, and Max 0
// shows 0.
int TZvmGauge::Percent() const {
    return Max > 0 ? static_cast<int>(static_cast<qint64>(Position) * 100 / Max) : 0;
}

// A negative maximum becomes 0, and the position is clamped again so a lower maximum never leaves
// the bar over full.
void TZvmGauge::SetMaxValue(int Value) {
    Max = qMax(0, Value);
    Position = qBound(0, Position, Max);
    update();
}

void TZvmGauge::SetProgress(int Value) {
    Position = qBound(0, Value, Max);
    update();
}

// The sum is taken in 64 bits so a large Delta cannot overflow before the clamp.
void TZvmGauge::AddProgress(int Delta) {
    SetProgress(static_cast<int>(qBound<qint64>(0, qint64(Position) + Delta, qint64(Max))));
}

void TZvmGauge::paintEvent(QPaintEvent*) {
    QPainter P(this);
    const QRect R = rect().adjusted(0, 0, -1, -1);
    P.fillRect(rect(), palette().color(QPalette::Base));
    const QColor Navy(0, 0, 128);
    // Fill is proportional to width; e.g. 239 pixels wide at 50 of 200 fills 59 pixels.
    const int Filled = Max > 0 ? static_cast<int>(static_cast<qint64>(width()) * Position / Max) : 0;
    P.fillRect(QRect(0, 0, Filled, height()), Navy);
    const QString Text = QStringLiteral("%1%").arg(Percent());
    // The text reads white over the fill and black beside it.
    P.setPen(Qt::black);
    P.drawText(rect(), Qt::AlignCenter, Text);
    // The second drawing, clipped to the fill, paints the same text in white over the black;
    // restore drops the clip before the border.
    P.save();
    P.setClipRect(QRect(0, 0, Filled, height()));
    P.setPen(Qt::white);
    P.drawText(rect(), Qt::AlignCenter, Text);
    P.restore();
    P.setPen(palette().color(QPalette::Mid));
    // R is one pixel smaller on the right and bottom so the outline falls inside the widget.
    P.drawRect(R);
}

// --- TZvmfrmProgress ---------------------------------------------------------------------------

TZvmfrmProgress::TZvmfrmProgress(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(QStringLiteral("Por favor espere..."));
    setModal(false);
    btnCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    btnCancelar->setObjectName(QStringLiteral("btnCancelar"));
    btnCancelar->setGeometry(kCancelLeft, 0, kCancelWidth, kCancelHeight);
    btnCancelar->setAutoDefault(false);
    // Hidden until a cancelable progress asks for it; AddProgress replaces its 0 top.
    btnCancelar->hide();
    connect(btnCancelar, &QPushButton::clicked, this, [this] { btnCancelarClick(); });
    SetClientSize(kInitialWidth, kInitialHeight);
    const QRect S = ScreenRect(this);
    // Centred on its screen at the initial size, before any row exists.
    move(S.x() + (S.width() - kInitialWidth) / 2, S.y() + (S.height() - kInitialHeight) / 2);
}

TZvmfrmProgress::~TZvmfrmProgress() = default;

// Handles pending paints and the Cancel click while the caller's operation runs.
void TZvmfrmProgress::ProcessMessages() {
    QCoreApplication::processEvents();
}

void TZvmfrmProgress::SetClientSize(int Width, int Height) {
    // A single fixed border: the operator cannot resize it, only the rows make it grow.
    setFixedSize(Width, Height);
    LayoutRows();
}

void TZvmfrmProgress::LayoutRows() {
    // Bars stretch with the window but keep their own tops; this runs from both SetClientSize and
    // resizeEvent.
    for (TZvmGauge* B : Bars)
        B->setGeometry(kRowLeft, B->y(), width() - kSideSpace, kBarHeight);
    // Anchored to the top only: the button keeps its place relative to the centre.
    btnCancelar->move(kCancelLeft + (width() - kInitialWidth) / 2, btnCancelar->y());
}

void TZvmfrmProgress::resizeEvent(QResizeEvent* Event) {
    QDialog::resizeEvent(Event);
    LayoutRows();
}

// Every close request is refused; the window goes away only when its owner deletes it.
void TZvmfrmProgress::closeEvent(QCloseEvent* Event) {
    Event->ignore();
}

// Disabled so the click counts once; the flag stays set until the next AddProgress.
void TZvmfrmProgress::btnCancelarClick() {
    btnCancelar->setEnabled(false);
    FCancelled = true;
}

// Stay-on-top and the cancel state are set before the arguments are checked, so they change even
// when the call throws.
int TZvmfrmProgress::AddProgress(int Max, const QString& Label, int MaxRows, bool StayOnTop,
                                 bool Cancelable) {
    SetStayOnTop(StayOnTop);
    FCancelled = false;
    // A new progress can be cancelled again.
    btnCancelar->setEnabled(true);
    if (Max < 0 || MaxRows < 1)
        throw EAssertionFailed(QStringLiteral("AddProgress: Max=%1, MaxRows=%2").arg(Max).arg(MaxRows));
    // FMaxRows only grows; e.g. MaxRows 2 then 1 keeps 2, and a third call, finding 2 rows,
    // returns index 2 without adding a row.
    FMaxRows = qMax(qMax(FMaxRows, MaxRows), RowCount());
    // The index is handed out even when no row is created.
    const int Result = FNextIndex++;
    if (RowCount() >= FMaxRows) return Result;

    const int Row = RowCount();
    auto* Lbl = new QLabel(Label, this);
    Lbl->move(kRowLeft, kLabelTop + kRowStep * Row);
    Lbl->adjustSize();
    Lbl->show();
    auto* Bar = new TZvmGauge(this);
    Bar->SetMaxValue(Max);
    Bar->setGeometry(kRowLeft, kBarTop + kRowStep * Row, width() - kSideSpace, kBarHeight);
    Bar->show();
    Labels << Lbl;
    Bars << Bar;

    // Widens only for a label wider than the window, never past the screen, recentring
    // horizontally at the same top.
    const QRect Screen = ScreenRect(this);
    int Width = width();
    const int Wanted = Lbl->width() + kSideSpace;
    if (Width < Wanted) {
        Width = qMin(Wanted, Screen.width());
        SetClientSize(Width, height());
        move(Screen.x() + (Screen.width() - Width) / 2, y());
    }

    if (Cancelable) btnCancelar->show(); // stays shown once shown
    // 40 pixels per row plus 24; e.g. 2 rows with the button give 104, the button moves down to
    // 104, and the height becomes 104 + 25 + 16 = 145.
    int Needed = kRowStep * RowCount() + 24;
    if (!btnCancelar->isHidden()) {
        if (btnCancelar->y() < Needed) btnCancelar->move(btnCancelar->x(), Needed);
        Needed += btnCancelar->height() + 16;
    }
    // The window never shrinks here and is recentred vertically.
    const int Height = qMax(height(), Needed);
    SetClientSize(width(), Height);
    move(x(), Screen.y() + (Screen.height() - Height) / 2);

    show();
    // Only the first progress pumps events here, so the new window paints before the work starts.
    if (Result == 0) ProcessMessages();
    return Result;
}

// An index without a row is ignored, and an empty Label keeps the current text.
void TZvmfrmProgress::IncProgress(int Index, int Delta, const QString& Label) {
    TZvmGauge* B = Bar(Index);
    if (!B) return;
    B->AddProgress(Delta);
    if (!Label.isEmpty()) {
        Labels[Index]->setText(Label);
        Labels[Index]->adjustSize();
    }
    ProcessMessages();
}

void TZvmfrmProgress::SetProgress(int Index, int Value) {
    TZvmGauge* B = Bar(Index);
    if (!B) return;
    B->SetProgress(Value);
    ProcessMessages();
}

void TZvmfrmProgress::SetMaximum(int Index, int Max) {
    TZvmGauge* B = Bar(Index);
    if (!B) return;
    B->SetMaxValue(Max);
    ProcessMessages();
}

void TZvmfrmProgress::SetLabel(int Index, const QString& Text) {
    QLabel* L = RowLabel(Index);
    if (!L) return;
    L->setText(Text);
    L->adjustSize();
    ProcessMessages();
}

// Deletes rows from Index onwards, deepest first, pumping events after each; a negative index
// changes nothing.
void TZvmfrmProgress::RemoveFrom(int Index) {
    if (Index < 0) return;
    while (RowCount() > Index) {
        delete Bars.takeLast();
        delete Labels.takeLast();
        ProcessMessages();
    }
    // An index already closed leaves the count of open progresses alone.
    if (Index < FNextIndex) FNextIndex = Index;
}

// Nothing happens when the flag is already in the wanted state.
void TZvmfrmProgress::SetStayOnTop(bool On) {
    if (On == FStayOnTop) return;
    FStayOnTop = On;
    const bool Shown = isVisible();
    const QPoint At = pos();
    // Changing the flag hides the window in Qt: show it again where it was, without activating it.
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setWindowFlag(Qt::WindowStaysOnTopHint, On);
    move(At);
    if (Shown) show();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
}

// --- TZvmProgressWindow ------------------------------------------------------------------------

TZvmProgressWindow::TZvmProgressWindow() = default;

// Uninstalls itself only if it is still the current sink.
TZvmProgressWindow::~TZvmProgressWindow() {
    if (CurrentProgressSink() == this) InstallProgressSink(nullptr);
    if (!QCoreApplication::instance()) {
        // Past the application's end (the installed one is static): no widget may be touched now.
        (void)Form.release();
        return;
    }
    // Pops the wait cursor if BeginBusy left it pushed.
    if (CursorSet) QGuiApplication::restoreOverrideCursor();
}

// The caption is applied on every call, so a nested progress retitles the window.
int TZvmProgressWindow::ShowProgress(int Max, const QString& Label, int MaxRows, const QString& Caption,
                                     bool Cancelable) {
    bool Created = false;
    if (!Form) {
        // The focus is remembered once per window and forgotten by RemoveProgress(0).
        if (!FocusRemembered) {
            FocusForm = QApplication::activeWindow();
            FocusControl = QApplication::focusWidget();
            FocusRemembered = true;
        }
        Form = std::make_unique<TZvmfrmProgress>();
        Created = true;
    }
    Form->setWindowTitle(Caption);
    try {
        return Form->AddProgress(Max, Label, MaxRows, false, Cancelable);
    } catch (...) {
        // A refused first progress must not leave an empty window behind.
        if (Created) Form.reset();
        throw;
    }
}

void TZvmProgressWindow::RemoveProgress(int Index) {
    if (!Form) {
        ReportMisuse(
            QStringLiteral("La forma frmProgress no esta asignada. se está intentando quitar un progress "
                           "que no existe."));
        return;
    }
    Form->RemoveFrom(Index);
    // Only index 0 closes the window; other indexes only remove rows.
    if (Index != 0) return;
    Form.reset();
    // The QPointers are null if those widgets were deleted meanwhile, and then they are skipped.
    try {
        if (FocusForm) FocusForm->activateWindow();
        if (FocusControl) FocusControl->setFocus();
    } catch (...) {
        // Giving the focus back is a courtesy.
    }
    FocusRemembered = false;
    FocusForm.clear();
    FocusControl.clear();
}

void TZvmProgressWindow::IncrementProgress(int Index, int Delta, const QString& Label) {
    if (Form)
        Form->IncProgress(Index, Delta, Label);
    else
        ReportMisuse(
            QStringLiteral("La forma frmProgress no esta asignada. se está intentando incrementar un "
                           "progress que no existe."));
}

void TZvmProgressWindow::SetProgressPosition(int Index, int Value) {
    if (Form)
        Form->SetProgress(Index, Value);
    else
        ReportMisuse(
            QStringLiteral("La forma frmProgress no esta asignada. se está intentando asignar el progreso "
                           "de un progress que no existe."));
}

void TZvmProgressWindow::SetProgressMaximum(int Index, int Max) {
    if (Form)
        Form->SetMaximum(Index, Max);
    else
        ReportMisuse(
            QStringLiteral("La forma frmProgress no esta asignada. se está intentando cambiar el maximo "
                           "de un progress que no existe."));
}

// False when no window is open.
bool TZvmProgressWindow::ProgressCancelled() {
    return Form && Form->Cancelled();
}

// While a progress window is open, both BeginBusy and EndBusy return without touching the count.
void TZvmProgressWindow::BeginBusy() {
    if (Form) return;
    // The override cursor stack keeps the cursor that was current: ours is pushed once.
    if (Busy == 0 && !CursorSet) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        CursorSet = true;
    } else if (CursorSet) {
        QGuiApplication::changeOverrideCursor(Qt::WaitCursor);
    }
    ++Busy;
}

void TZvmProgressWindow::EndBusy() {
    if (Form) return;
    // The count is clamped at 0, so an extra EndBusy leaves it at 0.
    if (--Busy <= 0) {
        Busy = 0;
        if (CursorSet) QGuiApplication::restoreOverrideCursor();
        CursorSet = false;
    }
}

// In debug mode misuse shows as an error box; otherwise it only goes to the log.
void TZvmProgressWindow::ReportMisuse(const QString& Text) {
    if (IsDebugMode())
        Prompts().MessageDlg(Text, TMsgDlgType::mtError, mbOK);
    else
        WriteLog(Text);
}

// Static, so every call installs and returns the same object.
TZvmProgressWindow* InstallProgressWindow() {
    static TZvmProgressWindow Window;
    InstallProgressSink(&Window);
    return &Window;
}
