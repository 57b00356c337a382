#pragma once
// The shared progress window (up to MaxRows nested bars with their labels and an optional
// "Cancelar" button) and the progress sink that drives it and the busy cursor.
#include "support/ZvmProgress.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <memory>

class QLabel;
class QPushButton;

// Horizontal gauge from 0 to its maximum, filled in navy and showing its percentage.
class TZvmGauge : public QWidget {
    Q_OBJECT
public:
    explicit TZvmGauge(QWidget* Parent = nullptr);
    int MaxValue() const { return Max; }
    int Progress() const { return Position; }
    int Percent() const;
    void SetMaxValue(int Value);
    // Kept within 0..MaxValue().
    void SetProgress(int Value);
    void AddProgress(int Delta);

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    int Max = 100;
    int Position = 0;
};

class TZvmfrmProgress : public QDialog {
    Q_OBJECT
public:
    explicit TZvmfrmProgress(QWidget* Parent = nullptr);
    ~TZvmfrmProgress() override;

    int AddProgress(int Max, const QString& Label, int MaxRows, bool StayOnTop, bool Cancelable);
    void IncProgress(int Index, int Delta, const QString& Label);
    void SetProgress(int Index, int Value);
    void SetMaximum(int Index, int Max);
    void SetLabel(int Index, const QString& Text);
    void RemoveFrom(int Index);
    void SetStayOnTop(bool On);

    bool Cancelled() const { return FCancelled; }
    int MaxRows() const { return FMaxRows; }
    int NextIndex() const { return FNextIndex; }
    int RowCount() const { return static_cast<int>(Bars.size()); }
    TZvmGauge* Bar(int Row) const { return Row >= 0 && Row < Bars.size() ? Bars[Row] : nullptr; }
    QLabel* RowLabel(int Row) const { return Row >= 0 && Row < Labels.size() ? Labels[Row] : nullptr; }

    QPushButton* btnCancelar = nullptr;

public slots:
    void reject() override {} // Escape must not close the window under a running operation

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    void btnCancelarClick();
    void SetClientSize(int Width, int Height);
    void LayoutRows();
    static void ProcessMessages();

    QList<TZvmGauge*> Bars;
    QList<QLabel*> Labels;
    int FMaxRows = 0;
    int FNextIndex = 0;
    bool FStayOnTop = false;
    bool FCancelled = false;
};

// IProgressSink over TZvmfrmProgress: creates the window with the first progress, destroys it
// when index 0 is removed, gives the focus back, reports misuse, and keeps the busy cursor.
class TZvmProgressWindow : public IProgressSink {
public:
    TZvmProgressWindow();
    ~TZvmProgressWindow() override;

    int ShowProgress(int Max, const QString& Label, int MaxRows, const QString& Caption,
                     bool Cancelable) override;
    void RemoveProgress(int Index) override;
    void IncrementProgress(int Index, int Delta, const QString& Label) override;
    void SetProgressPosition(int Index, int Value) override;
    void SetProgressMaximum(int Index, int Max) override;
    bool ProgressCancelled() override;
    void BeginBusy() override;
    void EndBusy() override;

    // The open progress window, or nullptr.
    TZvmfrmProgress* frmProgress() const { return Form.get(); }
    int BusyCount() const { return Busy; }

private:
    void ReportMisuse(const QString& Text);

    std::unique_ptr<TZvmfrmProgress> Form;
    bool FocusRemembered = false;
    QPointer<QWidget> FocusForm;
    QPointer<QWidget> FocusControl;
    int Busy = 0;
    bool CursorSet = false;
};

// Installs the process's progress window as the progress sink (the GUI calls it at start-up).
TZvmProgressWindow* InstallProgressWindow();
