/*
 * Converts values between Qt types and the canonical value each field type keeps, and formats and
 * parses the text forms of moments, dates and spans. CoerceFieldValue is the single entry for
 * writes and for As* readers that need a conversion, and it raises EConvertError with a
 * TypeMismatch message. TField's readers start from Value(), which subclasses supply, and either
 * handle the common case directly or send the value through CoerceFieldValue. TDataSet adds field
 * lookup by name and the "Tag" dynamic property.
 */
#include "platform/memtable/DataSet.h"

#include "support/ZvmExceptions.h"

#include <QRegularExpression>
#include <cmath>

namespace {

// The message names the value and the FieldTypeName of the target type; every EConvertError in
// this file uses it.
QString TypeMismatch(TFieldType Type, const QVariant& Value) {
    return QStringLiteral("'%1' no es un valor válido para un campo %2")
        .arg(Value.toString(), FieldTypeName(Type));
}

// Formats are tried in order and the first valid parse wins, so a text with seconds is matched
// before a shorter format could be tried, and a bare date yields midnight. Empty or unmatched text
// gives an invalid moment, which callers turn into EConvertError.
QDateTime MomentFromText(const QString& Text) {
    const QString T = Text.trimmed();
    for (const char* Fmt :
         {"yyyy-MM-dd hh:mm:ss.zzz", "yyyy-MM-dd hh:mm:ss", "yyyy-MM-ddThh:mm:ss.zzz", "yyyy-MM-ddThh:mm:ss",
          "dd/MM/yyyy hh:mm:ss", "dd/MM/yyyy hh:mm", "yyyy-MM-dd hh:mm", "yyyy-MM-dd", "dd/MM/yyyy"}) {
        QDateTime D = QDateTime::fromString(T, QLatin1String(Fmt));
        if (D.isValid()) return NaiveDateTime(D);
    }
    return {};
}

// std::llround rounds halves away from zero, so 2.5 s gives 2500 ms and a negative
// half-millisecond rounds away from zero as well.
qint64 RoundMs(double Seconds) {
    return qint64(std::llround(Seconds * 1000.0));
}

} // namespace

bool IsTextType(TFieldType Type) {
    return Type == ftString || Type == ftMemo;
}

TFieldType FieldTypeOfMetaType(int MetaTypeId) {
    switch (MetaTypeId) {
    case QMetaType::QString:
        return ftString;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return ftInteger;
    // Long and ULong also go to ftLargeint, whatever their width on the platform.
    case QMetaType::UInt: // does not fit a signed 32-bit field
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        return ftLargeint;
    case QMetaType::Double:
    case QMetaType::Float:
        return ftFloat;
    case QMetaType::Bool:
        return ftBoolean;
    case QMetaType::QDate:
        return ftDate;
    case QMetaType::QTime:
        return ftTime;
    case QMetaType::QDateTime:
        return ftDateTime;
    case QMetaType::QByteArray:
        return ftBlob;
    default:
        return ftUnknown;
    }
}

// Gives the text used in TypeMismatch messages; ftUnknown and any value outside the enum reach the
// final return.
QString FieldTypeName(TFieldType Type) {
    switch (Type) {
    case ftString:
        return QStringLiteral("ftString");
    case ftInteger:
        return QStringLiteral("ftInteger");
    case ftLargeint:
        return QStringLiteral("ftLargeint");
    case ftFloat:
        return QStringLiteral("ftFloat");
    case ftBoolean:
        return QStringLiteral("ftBoolean");
    case ftDate:
        return QStringLiteral("ftDate");
    case ftTime:
        return QStringLiteral("ftTime");
    case ftDateTime:
        return QStringLiteral("ftDateTime");
    case ftMemo:
        return QStringLiteral("ftMemo");
    case ftBlob:
        return QStringLiteral("ftBlob");
    case ftUnknown:
        break;
    }
    return QStringLiteral("ftUnknown");
}

// No zone conversion happens: a local-time moment keeps its digits and only changes its container,
// so comparing two naive moments compares wall-clock times.
QDateTime NaiveDateTime(const QDateTime& Moment) {
    if (!Moment.isValid()) return {};
    if (Moment.timeSpec() == Qt::UTC) return Moment;
    return QDateTime(Moment.date(), Moment.time(), Qt::UTC);
}

// Minutes and seconds are limited to 0..59 but hours may have any number of digits. Ms is left
// untouched when the text does not match. Example: "-1:02:03.4567" keeps "456", the fourth digit 7
// bumps it to 457, Ms = ((1*60+2)*60+3)*1000+457 = 3723457, and the sign makes it -3723457.
bool ParseSpanText(const QString& Text, qint64& Ms) {
    static const QRegularExpression Re(
        QStringLiteral("^\\s*(-?)(\\d+):([0-5]?\\d):([0-5]?\\d)(?:\\.(\\d{1,9}))?\\s*$"));
    const auto M = Re.match(Text);
    if (!M.hasMatch()) return false;
    const qint64 H = M.captured(2).toLongLong();
    const qint64 Mi = M.captured(3).toLongLong();
    const qint64 S = M.captured(4).toLongLong();
    qint64 Frac = 0;
    if (M.hasCaptured(5)) {
        // Fraction to ms, rounded half up on the digits beyond the third.
        QString F = M.captured(5);
        // Short fractions are padded on the right, so ".5" gives "500" ms, not 5.
        const QString Head = (F + QStringLiteral("000")).left(3);
        Frac = Head.toLongLong();
        // Only the fourth digit decides rounding; ".9995" gives 999+1 = 1000, which the sum below
        // carries into the seconds.
        if (F.size() > 3 && F.at(3) >= QLatin1Char('5')) ++Frac;
    }
    Ms = ((H * 60 + Mi) * 60 + S) * 1000 + Frac;
    if (!M.captured(1).isEmpty()) Ms = -Ms;
    return true;
}

// Hours never wrap into days: 90000000 ms gives "25:00:00". Example: 3723457 splits into Frac 457
// and 3723 s, giving "01:02:03.457". A negative span formats its absolute value behind a "-".
QString SpanText(qint64 Ms) {
    const bool Neg = Ms < 0;
    qint64 A = Neg ? -Ms : Ms;
    const qint64 Frac = A % 1000;
    A /= 1000;
    QString T = QStringLiteral("%1%2:%3:%4")
                    .arg(Neg ? QStringLiteral("-") : QString())
                    .arg(A / 3600, 2, 10, QLatin1Char('0'))
                    .arg((A / 60) % 60, 2, 10, QLatin1Char('0'))
                    .arg(A % 60, 2, 10, QLatin1Char('0'));
    // A whole-second span has no fraction, so it parses back through ParseSpanText to the same
    // value.
    if (Frac) T += QStringLiteral(".%1").arg(Frac, 3, 10, QLatin1Char('0'));
    return T;
}

QVariant CoerceFieldValue(TFieldType Type, int Size, const QVariant& Value) {
    // NULL in gives NULL out for every type, before any type check.
    if (!Value.isValid() || Value.isNull()) return {};
    const int Id = Value.metaType().id();
    bool Ok = true;
    switch (Type) {
    case ftString:
    case ftMemo: {
        QString S;
        // Moments and dates become text in the FieldValueText display format rather than the
        // QVariant default.
        if (Id == QMetaType::QDateTime)
            S = FieldValueText(ftDateTime, NaiveDateTime(Value.toDateTime()));
        else if (Id == QMetaType::QDate)
            S = FieldValueText(ftDate, Value.toDate());
        else
            S = Value.toString();
        // Size <= 0 means no limit; otherwise extra characters are dropped without an error.
        if (Size > 0 && S.size() > Size) S.truncate(Size);
        return S;
    }
    case ftInteger: {
        // Floating values round to the nearest integer instead of failing; text is trimmed first,
        // so " 42 " converts.
        if (Id == QMetaType::Double || Id == QMetaType::Float) return int(std::llround(Value.toDouble()));
        const int V = Id == QMetaType::QString ? Value.toString().trimmed().toInt(&Ok) : Value.toInt(&Ok);
        if (!Ok) throw EConvertError(TypeMismatch(Type, Value));
        return V;
    }
    case ftLargeint: {
        if (Id == QMetaType::Double || Id == QMetaType::Float) return qint64(std::llround(Value.toDouble()));
        const qint64 V =
            Id == QMetaType::QString ? Value.toString().trimmed().toLongLong(&Ok) : Value.toLongLong(&Ok);
        if (!Ok) throw EConvertError(TypeMismatch(Type, Value));
        return V;
    }
    case ftFloat: {
        const double V =
            Id == QMetaType::QString ? Value.toString().trimmed().toDouble(&Ok) : Value.toDouble(&Ok);
        if (!Ok) throw EConvertError(TypeMismatch(Type, Value));
        return V;
    }
    case ftBoolean: {
        if (Id == QMetaType::QString) {
            const QString S = Value.toString().trimmed().toLower();
            // After trimming and lower-casing only these four words are accepted; non-text values
            // go through QVariant::toBool.
            if (S == QLatin1String("true") || S == QLatin1String("1")) return true;
            if (S == QLatin1String("false") || S == QLatin1String("0")) return false;
            throw EConvertError(TypeMismatch(Type, Value));
        }
        return Value.toBool();
    }
    case ftDate: {
        // A moment keeps its own date part without zone conversion; anything else is parsed as
        // text through MomentFromText.
        if (Id == QMetaType::QDate) return Value.toDate();
        if (Id == QMetaType::QDateTime) return Value.toDateTime().date();
        const QDateTime D = MomentFromText(Value.toString());
        if (!D.isValid()) throw EConvertError(TypeMismatch(Type, Value));
        return D.date();
    }
    case ftTime: {
        // Text must have the span shape ParseSpanText accepts; a QByteArray is read as text too.
        if (Id == QMetaType::QString || Id == QMetaType::QByteArray) {
            qint64 Ms = 0;
            if (!ParseSpanText(Value.toString(), Ms)) throw EConvertError(TypeMismatch(Type, Value));
            return Ms;
        }
        if (Id == QMetaType::QTime) return qint64(Value.toTime().msecsSinceStartOfDay());
        if (Id == QMetaType::QDateTime) return qint64(Value.toDateTime().time().msecsSinceStartOfDay());
        // Floating numbers are taken as seconds (1.5 gives 1500 ms); integers below are taken as
        // milliseconds already.
        if (Id == QMetaType::Double || Id == QMetaType::Float) return RoundMs(Value.toDouble());
        const qint64 V = Value.toLongLong(&Ok);
        if (!Ok) throw EConvertError(TypeMismatch(Type, Value));
        return V;
    }
    case ftDateTime: {
        if (Id == QMetaType::QDateTime) return NaiveDateTime(Value.toDateTime());
        // A bare date becomes midnight in the naive Qt::UTC container.
        if (Id == QMetaType::QDate) return QDateTime(Value.toDate(), QTime(0, 0), Qt::UTC);
        const QDateTime D = MomentFromText(Value.toString());
        if (!D.isValid()) throw EConvertError(TypeMismatch(Type, Value));
        return D;
    }
    case ftBlob:
        return Value.toByteArray();
    case ftUnknown:
        break;
    }
    // Only ftUnknown arrives here, and its value passes through unchanged.
    return Value;
}

// Only an invalid variant gives ""; a moment shows ".zzz" only when its milliseconds are not zero.
QString FieldValueText(TFieldType Type, const QVariant& Value) {
    if (!Value.isValid()) return {};
    switch (Type) {
    case ftDateTime: {
        const QDateTime D = Value.toDateTime();
        return D.toString(D.time().msec() ? QStringLiteral("dd/MM/yyyy hh:mm:ss.zzz")
                                          : QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    }
    case ftDate:
        return Value.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    case ftTime:
        return SpanText(Value.toLongLong());
    case ftFloat:
        // Fifteen significant digits in 'g' form, so large or tiny values switch to exponent
        // notation.
        return QString::number(Value.toDouble(), 'g', 15);
    case ftBoolean:
        return Value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return Value.toString();
    }
}

// ---- TField ----

TField::TField(TDataSet* DataSet, const QString& Name, TFieldType Type, int Size, TFieldKind Kind)
    : Owner(DataSet), Name(Name), Type(Type), FSize(Size), Kind(Kind) {}

// A linear search over the owner's fields; -1 when this field is not among them.
int TField::Index() const {
    for (int I = 0; I < Owner->FieldCount(); ++I)
        if (Owner->Fields(I) == this) return I;
    return -1;
}

// Every write on the base field fails; only subclasses that override SetValue can be written.
void TField::SetValue(const QVariant&) {
    throw EDatabaseError(
        QStringLiteral("No se puede modificar el campo '%1': el dataset es de solo lectura").arg(Name));
}

QString TField::AsString() const {
    return FieldValueText(Type, Value());
}

int TField::AsInteger() const {
    return int(AsLargeInt());
}

// NULL reads as 0. Floats round to the nearest integer and dates raise; an ftTime field yields its
// milliseconds, and a text field such as "12" converts while "abc" raises EConvertError.
qint64 TField::AsLargeInt() const {
    const QVariant V = Value();
    if (!V.isValid()) return 0;
    if (Type == ftFloat) return std::llround(V.toDouble());
    if (Type == ftDateTime || Type == ftDate) throw EConvertError(TypeMismatch(ftLargeint, V));
    bool Ok = true;
    const qint64 R = V.toLongLong(&Ok);
    if (!Ok) throw EConvertError(TypeMismatch(ftLargeint, V));
    return R;
}

double TField::AsFloat() const {
    const QVariant V = Value();
    if (!V.isValid()) return 0;
    // A span reads in seconds: 1500 ms gives 1.5.
    if (Type == ftTime) return V.toLongLong() / 1000.0;
    bool Ok = true;
    const double R = V.toDouble(&Ok);
    if (!Ok) throw EConvertError(TypeMismatch(ftFloat, V));
    return R;
}

// NULL reads as false.
bool TField::AsBoolean() const {
    const QVariant V = Value();
    return V.isValid() && V.toBool();
}

QDate TField::AsDate() const {
    const QVariant V = Value();
    if (!V.isValid()) return {};
    if (Type == ftDateTime) return V.toDateTime().date();
    // Non-moment values are parsed through CoerceFieldValue, so a "dd/MM/yyyy" text converts and
    // other text raises EConvertError.
    return CoerceFieldValue(ftDate, 0, V).toDate();
}

QDateTime TField::AsDateTime() const {
    const QVariant V = Value();
    if (!V.isValid()) return {};
    if (Type == ftDateTime) return V.toDateTime();
    return CoerceFieldValue(ftDateTime, 0, V).toDateTime();
}

// NULL gives 0. Text such as "01:00:00" is parsed to 3600000; integers are taken as milliseconds.
qint64 TField::AsSpanMs() const {
    const QVariant V = Value();
    if (!V.isValid()) return 0;
    switch (Type) {
    case ftTime:
        return V.toLongLong();
    case ftDateTime:
        return V.toDateTime().time().msecsSinceStartOfDay();
    case ftFloat:
        return RoundMs(V.toDouble());
    default:
        return CoerceFieldValue(ftTime, 0, V).toLongLong();
    }
}

// Writes in the field's own representation: ms for ftTime, seconds for ftFloat, and SpanText
// otherwise, which the field's SetValue then coerces.
void TField::SetAsSpanMs(qint64 V) {
    if (Type == ftTime)
        SetValue(V);
    else if (Type == ftFloat)
        SetValue(V / 1000.0);
    else
        SetValue(SpanText(V));
}

// ---- TDataSet ----

TDataSet::TDataSet(QObject* Owner) : QObject(Owner) {}
TDataSet::~TDataSet() = default;

// A null component, a missing property or a non-numeric one all give 0.
int ComponentTag(const QObject* Component) {
    const QVariant V = Component ? Component->property("Tag") : QVariant();
    return V.isValid() ? V.toInt() : 0;
}

int TDataSet::Tag() const {
    return ComponentTag(this);
}
void TDataSet::SetTag(int Value) {
    setProperty("Tag", Value);
}

TField* TDataSet::FindField(const QString& Name) const {
    // The first field whose name matches, ignoring letter case.
    for (const auto& F : FieldList)
        if (F->FieldName().compare(Name, Qt::CaseInsensitive) == 0) return F.get();
    return nullptr;
}

TField* TDataSet::FieldByName(const QString& Name) const {
    if (TField* F = FindField(Name)) return F;
    // The dataset's object name, when set, prefixes the message.
    const QString Who = objectName().isEmpty() ? QString() : objectName() + QStringLiteral(": ");
    throw EDatabaseError(QStringLiteral("%1Field '%2' not found").arg(Who, Name));
}

QStringList TDataSet::FieldNames() const {
    QStringList R;
    for (const auto& F : FieldList)
        R << F->FieldName();
    return R;
}
