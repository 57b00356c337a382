/*
 * Keeps a dataset entirely in memory as rows of canonical values, one per field in field order.
 * Field definitions (TFieldDefs) and fields (TMemField) describe the columns; a field reads and
 * writes through ActiveValue and SetActiveValue using its column index. Edit and Append copy into
 * a pending buffer that Post commits and Cancel drops, and navigation moves the current row only
 * in browse state. Every change notifies views through signals; between DisableControls and the
 * matching EnableControls these are held as pending flags and sent once.
 */
#include "platform/memtable/MemTable.h"

#include "support/ZvmExceptions.h"

#include <algorithm>
#include <numeric>

// A field of a memory table reads and writes the table's active row: the pending buffer while
// appending or editing, the current row otherwise.
class TMemField : public TField {
public:
    // Col is the field's position in the table's rows; AddField passes FieldCount() before the
    // push, so it equals the field's Index.
    TMemField(TMemTable* T, const QString& Name, TFieldType Type, int Size, TFieldKind Kind, int Col)
        : TField(T, Name, Type, Size, Kind), Table(T), Col(Col) {}
    QVariant Value() const override { return Table->ActiveValue(Col); }
    void SetValue(const QVariant& V) override {
        // Each write is coerced to the field's type and size before it reaches the buffer.
        Table->SetActiveValue(Col, CoerceFieldValue(DataType(), Size(), V));
    }

private:
    TMemTable* Table;
    int Col;
};

namespace {
// A lasting NULL that ActiveValue and Cell can return by reference.
const QVariant kNull;

// Text fields default to kDefaultTextSize when no size is given; a negative memo size becomes 0,
// which CoerceFieldValue treats as no limit; other types carry no size.
int EffectiveSize(TFieldType Type, int Size) {
    // Memos have no limit unless one is given.
    if (Type == ftString) return Size > 0 ? Size : kDefaultTextSize;
    if (Type == ftMemo) return std::max(Size, 0);
    return 0;
}

// Orders two canonical values of one type; NULL first.
int CompareValues(TFieldType Type, const QVariant& A, const QVariant& B) {
    const bool NA = !A.isValid(), NB = !B.isValid();
    // Two NULLs are equal, so Locate with a NULL value finds the first NULL cell.
    if (NA || NB) return NA == NB ? 0 : (NA ? -1 : 1);
    switch (Type) {
    case ftString:
    case ftMemo:
        // Text compares ignoring letter case, which sorts and locates "abc" and "ABC" as equal.
        return A.toString().compare(B.toString(), Qt::CaseInsensitive);
    case ftInteger:
    case ftLargeint:
    case ftTime: {
        const qint64 X = A.toLongLong(), Y = B.toLongLong();
        return X < Y ? -1 : (X > Y ? 1 : 0);
    }
    case ftFloat: {
        const double X = A.toDouble(), Y = B.toDouble();
        return X < Y ? -1 : (X > Y ? 1 : 0);
    }
    case ftBoolean:
        return int(A.toBool()) - int(B.toBool());
    case ftDate: {
        const QDate X = A.toDate(), Y = B.toDate();
        return X < Y ? -1 : (X > Y ? 1 : 0);
    }
    case ftDateTime: {
        const QDateTime X = A.toDateTime(), Y = B.toDateTime();
        return X < Y ? -1 : (X > Y ? 1 : 0);
    }
    default: {
        // ftBlob and ftUnknown compare byte by byte.
        const QByteArray X = A.toByteArray(), Y = B.toByteArray();
        return X < Y ? -1 : (X > Y ? 1 : 0);
    }
    }
}
} // namespace

// ---- TFieldDefs ----

void TFieldDefs::Add(const QString& Name, TFieldType Type, int Size) {
    Defs.append({Name, Type, EffectiveSize(Type, Size)});
}

int TFieldDefs::IndexOf(const QString& Name) const {
    for (int I = 0; I < Defs.size(); ++I)
        if (Defs[I].Name.compare(Name, Qt::CaseInsensitive) == 0) return I;
    return -1;
}

// ---- TMemTable ----

TMemTable::TMemTable(QObject* Owner) : TDataSet(Owner) {}
TMemTable::~TMemTable() = default;

// Throws when the table is closed.
void TMemTable::CheckActive() const {
    if (!Active())
        throw EDatabaseError(
            QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(objectName()));
}

// Throws when the table is closed or an edit or insert is pending.
void TMemTable::CheckBrowse() const {
    CheckActive();
    if (State != TDataSetState::dsBrowse)
        throw EDatabaseError(QStringLiteral("%1: Dataset not in browse mode").arg(objectName()));
}

TField* TMemTable::AddField(const QString& Name, TFieldType Type, int Size, TFieldKind Kind) {
    if (Active())
        throw EDatabaseError(
            QStringLiteral("%1: Cannot perform this operation on an open dataset").arg(objectName()));
    // The duplicate check ignores letter case, like FindField.
    if (FindField(Name))
        throw EDatabaseError(QStringLiteral("%1: Duplicate field name '%2'").arg(objectName(), Name));
    const int Sz = EffectiveSize(Type, Size);
    // A definition with this name is added only when none exists, so fields built from existing
    // definitions do not duplicate them.
    if (Defs.IndexOf(Name) < 0) Defs.Add(Name, Type, Sz);
    FieldList.push_back(std::make_unique<TMemField>(this, Name, Type, Sz, Kind, FieldCount()));
    NotifyStructure();
    return FieldList.back().get();
}

void TMemTable::ClearFields() {
    if (Active())
        throw EDatabaseError(
            QStringLiteral("%1: Cannot perform this operation on an open dataset").arg(objectName()));
    FieldList.clear();
    Defs.Clear();
    NotifyStructure();
}

void TMemTable::Open() {
    if (Active()) return;
    // Fields are built from the definitions only when none exist, each taking its definition's
    // position as column.
    if (FieldList.empty())
        for (int I = 0; I < Defs.Count(); ++I)
            FieldList.push_back(std::make_unique<TMemField>(this, Defs[I].Name, Defs[I].DataType,
                                                            Defs[I].Size, TFieldKind::fkData, I));
    // Opening always starts with no rows; SetCurrent(0) on the empty table emits
    // CurrentChanged(-1).
    Rows.clear();
    Buffer.clear();
    State = TDataSetState::dsBrowse;
    SetCurrent(0);
    NotifyStructure();
}

void TMemTable::Close() {
    if (!Active()) return;
    Rows.clear();
    Buffer.clear();
    State = TDataSetState::dsInactive;
    // Closing resets the position without emitting CurrentChanged; views learn of it through
    // DataReset.
    Cur = 0;
    EofFlag = BofFlag = true;
    NotifyReset();
}

void TMemTable::EmptyTable() {
    CheckActive();
    Rows.clear();
    Buffer.clear();
    State = TDataSetState::dsBrowse;
    SetCurrent(0);
    NotifyReset();
}

void TMemTable::SetCurrent(int Row) {
    // Clamps into range, so SetCurrent(99) on 3 rows lands on row 2; Eof and Bof are both set only
    // when there are no rows.
    Cur = Rows.isEmpty() ? 0 : std::clamp(Row, 0, int(Rows.size()) - 1);
    EofFlag = BofFlag = Rows.isEmpty();
    if (ControlsDisabled())
        PendingCurrent = true;
    else
        emit CurrentChanged(Rows.isEmpty() ? -1 : Cur);
}

void TMemTable::First() {
    CheckBrowse();
    SetCurrent(0);
}

void TMemTable::Last() {
    CheckBrowse();
    SetCurrent(int(Rows.size()) - 1);
}

void TMemTable::Next() {
    CheckBrowse();
    // On the last row the position stays and only Eof is set; Bof is cleared after any Next.
    if (Cur + 1 < Rows.size()) {
        SetCurrent(Cur + 1);
    } else {
        EofFlag = true;
    }
    BofFlag = false;
}

void TMemTable::Prior() {
    CheckBrowse();
    if (Cur > 0) {
        SetCurrent(Cur - 1);
    } else {
        BofFlag = true;
    }
    EofFlag = false;
}

void TMemTable::SetRecNo(int Value) {
    CheckBrowse();
    // Record numbers are 1-based: SetRecNo(3) on 3 rows makes Cur 2.
    if (Value < 1 || Value > Rows.size())
        throw EDatabaseError(QStringLiteral("%1: Record %2 out of range").arg(objectName()).arg(Value));
    SetCurrent(Value - 1);
}

bool TMemTable::Locate(const QString& FieldName, const QVariant& Value) {
    CheckBrowse();
    TField* F = FieldByName(FieldName);
    const int Col = F->Index();
    // Size 0 keeps the search text uncut, so it must match in full.
    const QVariant Want = CoerceFieldValue(F->DataType(), 0, Value);
    for (int R = 0; R < Rows.size(); ++R)
        if (CompareValues(F->DataType(), Rows[R][Col], Want) == 0 &&
            Rows[R][Col].isValid() == Want.isValid()) {
            SetCurrent(R);
            return true;
        }
    return false;
}

const QVariant& TMemTable::ActiveValue(int Col) const {
    // While editing or inserting, every field reads from the pending buffer rather than from the
    // stored row.
    if (State == TDataSetState::dsEdit || State == TDataSetState::dsInsert) return Buffer.at(Col);
    if (State == TDataSetState::dsInactive || Rows.isEmpty()) return kNull;
    return Rows.at(Cur).at(Col);
}

void TMemTable::SetActiveValue(int Col, const QVariant& V) {
    if (State != TDataSetState::dsEdit && State != TDataSetState::dsInsert)
        throw EDatabaseError(QStringLiteral("%1: Dataset not in edit or insert mode").arg(objectName()));
    // The value arrives already coerced by TMemField::SetValue.
    Buffer[Col] = V;
}

const QVariant& TMemTable::Cell(int Row, int Col) const {
    // Any out-of-range position reads as NULL instead of throwing.
    if (Row < 0 || Row >= Rows.size() || Col < 0 || Col >= Rows[Row].size()) return kNull;
    return Rows[Row][Col];
}

void TMemTable::SetCell(int Row, int Col, const QVariant& Value) {
    CheckBrowse();
    if (Row < 0 || Row >= Rows.size() || Col < 0 || Col >= FieldCount())
        throw EDatabaseError(QStringLiteral("%1: Record %2 out of range").arg(objectName()).arg(Row + 1));
    const TField* F = Fields(Col);
    // The value is coerced with the field's size, so a long text is cut just as through a field
    // write.
    Rows[Row][Col] = CoerceFieldValue(F->DataType(), F->Size(), Value);
    NotifyRow(Row);
}

void TMemTable::Append() {
    CheckBrowse();
    // The buffer starts with one NULL per field; the row does not exist until Post.
    Buffer = QVector<QVariant>(FieldCount());
    State = TDataSetState::dsInsert;
}

void TMemTable::Edit() {
    CheckActive();
    // Calling Edit while an edit or insert is pending keeps the current buffer.
    if (State == TDataSetState::dsEdit || State == TDataSetState::dsInsert) return;
    if (Rows.isEmpty())
        throw EDatabaseError(QStringLiteral("%1: Cannot edit an empty dataset").arg(objectName()));
    Buffer = Rows[Cur];
    State = TDataSetState::dsEdit;
}

void TMemTable::Post() {
    CheckActive();
    if (State == TDataSetState::dsInsert) {
        Rows.append(std::move(Buffer));
        Buffer.clear();
        State = TDataSetState::dsBrowse;
        const int Row = int(Rows.size()) - 1;
        // RowsAppended goes out before the move onto the row, so CurrentChanged never names a row
        // views have not been told of.
        NotifyAppended(Row, Row);
        SetCurrent(Row);
    } else if (State == TDataSetState::dsEdit) {
        // An edit replaces the current row wholesale and notifies only that row.
        Rows[Cur] = std::move(Buffer);
        Buffer.clear();
        State = TDataSetState::dsBrowse;
        NotifyRow(Cur);
    }
}

void TMemTable::Cancel() {
    // Dropping the buffer sends no signal, since stored rows never changed.
    if (State == TDataSetState::dsEdit || State == TDataSetState::dsInsert) {
        Buffer.clear();
        State = TDataSetState::dsBrowse;
    }
}

void TMemTable::Delete() {
    CheckBrowse();
    if (Rows.isEmpty())
        throw EDatabaseError(QStringLiteral("%1: Cannot delete from an empty dataset").arg(objectName()));
    Rows.removeAt(Cur);
    // The clamp moves onto the new last row when the last one was deleted; deleting the only row
    // leaves Cur 0 with Eof and Bof set.
    SetCurrent(Cur);
    NotifyReset();
}

void TMemTable::SortOnFields(const QStringList& FieldNames, bool Descending) {
    CheckBrowse();
    QVector<QPair<int, TFieldType>> Keys;
    for (const QString& N : FieldNames) {
        const TField* F = FieldByName(N.trimmed());
        Keys.append({F->Index(), F->DataType()});
    }
    // Stable, so rows equal on every key keep their order; Descending reverses every key, putting
    // NULLs last.
    std::stable_sort(Rows.begin(), Rows.end(), [&](const QVector<QVariant>& A, const QVector<QVariant>& B) {
        for (const auto& [Col, Type] : Keys) {
            const int C = CompareValues(Type, A[Col], B[Col]);
            if (C != 0) return Descending ? C > 0 : C < 0;
        }
        return false;
    });
    NotifyReset();
    SetCurrent(0);
}

void TMemTable::DisableControls() {
    ++DisableCount;
}

void TMemTable::EnableControls() {
    // An unmatched EnableControls is ignored, and only the outermost of nested pairs sends
    // anything.
    if (DisableCount == 0) return;
    if (--DisableCount > 0) return;
    const bool Structure = std::exchange(PendingStructure, false);
    const bool Reset = std::exchange(PendingReset, false);
    const bool Current = std::exchange(PendingCurrent, false);
    // A structure change covers a data reset, so only one of the two is emitted; CurrentChanged
    // follows any pending change.
    if (Structure)
        emit StructureChanged();
    else if (Reset)
        emit DataReset();
    if (Current || Structure || Reset) emit CurrentChanged(Rows.isEmpty() ? -1 : Cur);
}

void TMemTable::NotifyStructure() {
    if (ControlsDisabled())
        PendingStructure = true;
    else
        emit StructureChanged();
}

void TMemTable::NotifyReset() {
    if (ControlsDisabled())
        PendingReset = true;
    else
        emit DataReset();
}

void TMemTable::NotifyAppended(int First, int Last) {
    if (ControlsDisabled())
        PendingReset = true;
    else
        emit RowsAppended(First, Last);
}

void TMemTable::NotifyRow(int Row) {
    if (ControlsDisabled())
        PendingReset = true;
    else
        emit RowChanged(Row);
}
