#pragma once
// What every dataset shares (memory tables and queries): field types, fields read and written
// by name, a current row, and the component tag that decides how a form wires it up.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

enum TFieldType {
    ftUnknown,
    ftString,
    ftInteger,
    ftLargeint,
    ftFloat,
    ftBoolean,
    ftDate,
    ftTime,
    ftDateTime,
    ftMemo,
    ftBlob
};

enum class TFieldKind { fkData, fkCalculated, fkLookup };

// Text fields get this size when none is given.
inline constexpr int kDefaultTextSize = 255;

// Canonical value kept for each type (an invalid QVariant is NULL):
//   ftString, ftMemo: QString        ftInteger: int          ftLargeint: qint64
//   ftFloat: double                  ftBoolean: bool         ftDate: QDate
//   ftTime: qint64 signed span in ms ftDateTime: naive QDateTime (Qt::UTC container)
//   ftBlob: QByteArray
// Converts any value to the canonical one of Type; text fields are cut to Size characters
// (Size <= 0: no limit). Raises EConvertError for a value that does not convert.
QVariant CoerceFieldValue(TFieldType Type, int Size, const QVariant& Value);
// Display text of a canonical value ("" for NULL). Moments "dd/MM/yyyy hh:mm:ss", dates
// "dd/MM/yyyy", spans "[-]hh:mm:ss" (hours may exceed 23).
QString FieldValueText(TFieldType Type, const QVariant& Value);
// "[-]H+:MM:SS[.ffffff]" (the text MySQL gives for TIME values) into a signed span in ms,
// rounded to the millisecond. False when the text has another shape.
bool ParseSpanText(const QString& Text, qint64& Ms);
// A span as "[-]hh:mm:ss", with ".zzz" when it has milliseconds.
QString SpanText(qint64 Ms);
// Naive moment: the same date and wall-clock time in a Qt::UTC container.
QDateTime NaiveDateTime(const QDateTime& Moment);
bool IsTextType(TFieldType Type);
QString FieldTypeName(TFieldType Type);
// The field type that holds values of a Qt meta type; ftUnknown for types no field holds.
TFieldType FieldTypeOfMetaType(int MetaTypeId);

class TDataSet;

class TField {
public:
    TField(TDataSet* DataSet, const QString& Name, TFieldType Type, int Size, TFieldKind Kind);
    virtual ~TField() = default;
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    const QString& FieldName() const { return Name; }
    TFieldType DataType() const { return Type; }
    int Size() const { return FSize; }
    TFieldKind FieldKind() const { return Kind; }
    void SetFieldKind(TFieldKind K) { Kind = K; }
    TDataSet* DataSet() const { return Owner; }
    // Position among the dataset's fields.
    int Index() const;

    // Canonical value of the current row (see CoerceFieldValue); invalid when NULL.
    virtual QVariant Value() const = 0;
    // Writes the current row's value; the dataset must be in edit or append state.
    // Raises EDatabaseError on a read-only dataset, EConvertError on a value of the wrong kind.
    virtual void SetValue(const QVariant& V);

    bool IsNull() const { return !Value().isValid(); }
    QString AsString() const; // display text; "" for NULL
    int AsInteger() const;    // 0 for NULL
    qint64 AsLargeInt() const;
    double AsFloat() const;
    bool AsBoolean() const;
    QDate AsDate() const;
    QDateTime AsDateTime() const; // naive; invalid for NULL
    qint64 AsSpanMs() const;      // ftTime span; other types: moment's time of day, numbers as seconds

    void SetAsString(const QString& V) { SetValue(V); }
    void SetAsInteger(qint64 V) { SetValue(V); }
    void SetAsFloat(double V) { SetValue(V); }
    void SetAsDateTime(const QDateTime& V) { SetValue(V); }
    void SetAsSpanMs(qint64 V);
    void Clear() { SetValue(QVariant()); }

private:
    TDataSet* Owner;
    QString Name;
    TFieldType Type;
    int FSize;
    TFieldKind Kind;
};

// Base of the memory table and the queries. A QObject so that forms own datasets as children;
// the object name is the component name.
class TDataSet : public QObject {
    Q_OBJECT
public:
    explicit TDataSet(QObject* Owner = nullptr);
    ~TDataSet() override;

    // Component tag, kept as the dynamic property "Tag" (0 when unset).
    int Tag() const;
    void SetTag(int Value);

    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual bool Active() const = 0;
    void SetActive(bool Value) { Value ? Open() : Close(); }

    int FieldCount() const { return int(FieldList.size()); }
    TField* Fields(int Index) const { return FieldList.at(size_t(Index)).get(); }
    // By name ignoring letter case; nullptr when missing.
    TField* FindField(const QString& Name) const;
    // Same, raising EDatabaseError "Field '<name>' not found" when missing.
    TField* FieldByName(const QString& Name) const;
    QStringList FieldNames() const;

    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool Eof() const = 0;
    virtual int RecordCount() const = 0;
    virtual int RecNo() const = 0; // 1-based; 0 without rows
    bool IsEmpty() const { return RecordCount() == 0; }

protected:
    std::vector<std::unique_ptr<TField>> FieldList;
};

// Tag of any component: its "Tag" property (0 when missing).
int ComponentTag(const QObject* Component);
