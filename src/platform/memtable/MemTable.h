#pragma once
// In-memory dataset whose fields are defined at run time: append/edit/post, a current row,
// stable sorting on several fields and suspension of display updates. A grid shows it through
// TMemTableModel (MemTableModel.h).
#include "platform/memtable/DataSet.h"

#include <QList>
#include <QStringList>
#include <QVector>

struct TFieldDef {
    QString Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
};

class TFieldDefs {
public:
    void Add(const QString& Name, TFieldType Type, int Size = 0);
    void Clear() { Defs.clear(); }
    int Count() const { return int(Defs.size()); }
    const TFieldDef& operator[](int I) const { return Defs.at(I); }
    int IndexOf(const QString& Name) const; // ignoring letter case; -1 when missing

private:
    QList<TFieldDef> Defs;
};

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

class TMemTable : public TDataSet {
    Q_OBJECT
public:
    explicit TMemTable(QObject* Owner = nullptr);
    ~TMemTable() override;

    // ---- Structure (only while closed) ----
    TFieldDefs& FieldDefs() { return Defs; }
    const TFieldDefs& FieldDefs() const { return Defs; }
    // Adds a definition and its field (ftString gets kDefaultTextSize when Size <= 0; ftMemo no limit).
    // Raises EDatabaseError when open or when the name exists.
    TField* AddField(const QString& Name, TFieldType Type, int Size = 0,
                     TFieldKind Kind = TFieldKind::fkData);
    // Removes all fields and field definitions; raises EDatabaseError when open.
    void ClearFields();

    // ---- Open/close ----
    // Creates fields from the definitions when there are none yet.
    void Open() override;
    // Discards the rows (a pending append/edit too).
    void Close() override;
    bool Active() const override { return State != TDataSetState::dsInactive; }
    TDataSetState DataSetState() const { return State; }
    // Removes every row, table stays open.
    void EmptyTable();

    // ---- Navigation ----
    void First() override;
    void Next() override;
    void Prior();
    void Last();
    bool Eof() const override { return EofFlag; }
    bool Bof() const { return BofFlag; }
    int RecordCount() const override { return int(Rows.size()); }
    int RecNo() const override { return Rows.isEmpty() ? 0 : Cur + 1; }
    // 1-based; out of range raises EDatabaseError.
    void SetRecNo(int Value);
    // Finds the first row whose field equals Value (ignoring text case); moves there when found.
    bool Locate(const QString& FieldName, const QVariant& Value);

    // ---- Changing rows ----
    // Starts a new row at the end, all NULL; Post adds it and makes it current.
    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();

    // Stable sort by the fields in order (NULL first); raises EDatabaseError for an unknown field.
    void SortOnFields(const QStringList& FieldNames, bool Descending = false);

    // ---- Display updates (nest) ----
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return DisableCount > 0; }

    // Raw access for models and fast loaders (canonical values; no state checks).
    const QVariant& Cell(int Row, int Col) const;
    // Writes a row's value at once (the model's edit path); raises like TField::SetValue.
    void SetCell(int Row, int Col, const QVariant& Value);

signals:
    // Emitted only while controls are enabled; after EnableControls() one StructureChanged or
    // DataReset stands for everything that changed meanwhile.
    void StructureChanged(); // fields (and rows) replaced
    void DataReset();        // rows replaced, removed or reordered
    void RowsAppended(int First, int Last);
    void RowChanged(int Row);
    void CurrentChanged(int Row); // 0-based; -1 without rows

private:
    friend class TMemField;
    const QVariant& ActiveValue(int Col) const;
    void SetActiveValue(int Col, const QVariant& V);
    void CheckActive() const;
    void CheckBrowse() const;
    void SetCurrent(int Row);
    void NotifyStructure();
    void NotifyReset();
    void NotifyAppended(int First, int Last);
    void NotifyRow(int Row);

    TFieldDefs Defs;
    QVector<QVector<QVariant>> Rows;
    QVector<QVariant> Buffer; // row being appended or edited
    TDataSetState State = TDataSetState::dsInactive;
    int Cur = 0;
    bool EofFlag = true;
    bool BofFlag = true;
    int DisableCount = 0;
    bool PendingStructure = false;
    bool PendingReset = false;
    bool PendingCurrent = false;
};
