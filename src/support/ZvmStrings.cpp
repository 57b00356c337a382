/*
 * Supplies text helpers for SQL literals, version comparison, operator messages and list parsing.
 * Trimming treats every character up to U+0020 as blank, and case changes touch only A–Z, so
 * accented letters pass through unchanged. The SQL helpers escape with backslashes and wrap in
 * single quotes. The message helpers turn each line into a sentence-case, dot-ended item, marking
 * the first line with "- " and indenting the rest. No function keeps state between calls.
 */
#include "ZvmStrings.h"

#include "ZvmExceptions.h"

#include <QDateTime>
#include <limits>

namespace {

// Blanks and control characters, as the message and list routines trim them.
bool IsTrimmed(QChar C) {
    return C.unicode() <= 0x20;
}

QString TrimLeft(const QString& S) {
    int i = 0;
    while (i < S.size() && IsTrimmed(S[i]))
        ++i;
    return S.mid(i);
}

QString TrimRight(const QString& S) {
    int n = S.size();
    while (n > 0 && IsTrimmed(S[n - 1]))
        --n;
    return S.left(n);
}

QString Trim(const QString& S) {
    return TrimLeft(TrimRight(S));
}

// Only a-z change: accented letters keep their case, as in the single-byte original.
QString AsciiUpper(QString S) {
    for (QChar& C : S)
        if (C >= QLatin1Char('a') && C <= QLatin1Char('z')) C = QChar(C.unicode() - 32);
    return S;
}

QString AsciiLower(QString S) {
    for (QChar& C : S)
        if (C >= QLatin1Char('A') && C <= QLatin1Char('Z')) C = QChar(C.unicode() + 32);
    return S;
}

bool AllDigits(const QString& S) {
    if (S.isEmpty()) return false;
    for (QChar C : S)
        if (C < QLatin1Char('0') || C > QLatin1Char('9')) return false;
    return true;
}

int Sign(qint64 V) {
    return V < 0 ? -1 : (V > 0 ? 1 : 0);
}

// Difference of two digit strings, clamped to int; any length works.
int NumericDifference(const QString& A, const QString& B) {
    QString X = A, Y = B;
    // Leading zeros are dropped but one digit is always kept, so "007" and "7" compare equal and
    // "000" becomes "0".
    while (X.size() > 1 && X[0] == QLatin1Char('0'))
        X.remove(0, 1);
    while (Y.size() > 1 && Y[0] == QLatin1Char('0'))
        Y.remove(0, 1);
    // Up to 18 digits fit in qint64, so the difference is exact before clamping; for example "10"
    // minus "3" gives 7. Longer parts compare by length and then by digits, giving only -1, 0 or
    // 1.
    if (X.size() <= 18 && Y.size() <= 18) {
        const qint64 D = X.toLongLong() - Y.toLongLong();
        if (D > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
        if (D < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
        return static_cast<int>(D);
    }
    if (X.size() != Y.size()) return X.size() < Y.size() ? -1 : 1;
    return Sign(X.compare(Y, Qt::CaseSensitive));
}

// First dotted part of Text (trimmed); Text keeps what follows the dot, trimmed.
QString TakePart(QString& Text) {
    // For example, "1. 2.3" gives the part "1" and leaves "2.3" in Text.
    const int Dot = Text.indexOf(QLatin1Char('.'));
    QString Part;
    if (Dot < 0) {
        Part = Trim(Text);
        Text.clear();
    } else {
        Part = Trim(Text.left(Dot));
        Text = Trim(Text.mid(Dot + 1));
    }
    return Part;
}

// Word characters of NextWord: the small letters except h, and ñ.
bool IsWordChar(QChar C) {
    const char16_t U = C.unicode();
    // Capital letters, accented vowels and h are not word characters, so they end a word.
    if (U == u'ñ') return true;
    return U >= u'a' && U <= u'z' && U != u'h';
}

QStringList SplitLines(const QString& Text) {
    QStringList Lines;
    QString Cur;
    for (int i = 0; i < Text.size(); ++i) {
        const QChar C = Text[i];
        if (C == QLatin1Char('\r') || C == QLatin1Char('\n')) {
            Lines << Cur;
            Cur.clear();
            // CRLF counts as one break, a lone CR or LF also breaks, and a trailing break leaves a
            // final empty line.
            if (C == QLatin1Char('\r') && i + 1 < Text.size() && Text[i + 1] == QLatin1Char('\n')) ++i;
        } else {
            Cur += C;
        }
    }
    Lines << Cur;
    return Lines;
}

} // namespace

QString EscapeSql(const QString& Text, bool ForLike) {
    // One pass gives the same result as the ordered replacements: no added backslash is seen again.
    QString R;
    R.reserve(Text.size() + 8);
    for (QChar C : Text) {
        switch (C.unicode()) {
        case u'\\':
            R += QLatin1String("\\\\");
            break;
        case 0:
            R += QLatin1String("\\0");
            break;
        case 8:
            R += QLatin1String("\\b");
            break;
        case u'\t':
            R += QLatin1String("\\t");
            break;
        case u'\n':
            R += QLatin1String("\\n");
            break;
        case u'\r':
            R += QLatin1String("\\r");
            break;
        case 26:
            R += QLatin1String("\\Z");
            break;
        case u'"':
            R += QLatin1String("\\\"");
            break;
        case u'\'':
            R += QLatin1String("\\'");
            break;
        // % and _ are escaped only for LIKE patterns, where they act as wildcards; otherwise they
        // are copied as they are.
        case u'%':
            R += ForLike ? QLatin1String("\\%") : QLatin1String("%");
            break;
        case u'_':
            R += ForLike ? QLatin1String("\\_") : QLatin1String("_");
            break;
        default:
            R += C;
        }
    }
    return R;
}

QString SqlStr(const QString& Text, int MaxLen) {
    QString S = EscapeSql(Text);
    // MaxLen is compared with the unescaped length, and the cut leaves room for "..": with MaxLen
    // 5, "abcdefg" gives 'abc..'.
    if (MaxLen > 0 && MaxLen < Text.size()) S = S.left(qMax(0, MaxLen - 2)) + QStringLiteral("..");
    return QLatin1Char('\'') + S + QLatin1Char('\'');
}

QString SqlDateTime(const QDateTime& Moment) {
    // Formats the moment as given, with no time-zone conversion, on a 24-hour clock.
    return QLatin1Char('\'') + Moment.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QLatin1Char('\'');
}

QString SqlDate(const QDateTime& Moment) {
    return QLatin1Char('\'') + Moment.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('\'');
}

int CompareVersions(const QString& A, const QString& B, int MaxParts) {
    QString RestA = AsciiUpper(Trim(A));
    QString RestB = AsciiUpper(Trim(B));
    if (RestA == RestB) return 0;
    int Passes = 0;
    int Result = 0;
    // The loop stops at the first difference, when either side runs out of parts, or after
    // MaxParts passes when MaxParts is positive.
    do {
        ++Passes;
        const QString PA = TakePart(RestA);
        const QString PB = TakePart(RestB);
        // Parts compare as numbers only when both are all digits, so "10" beats "9". Otherwise
        // they compare as text, so "10A" sorts before "9A", and an empty part is always text.
        if (AllDigits(PA) && AllDigits(PB))
            Result = NumericDifference(PA, PB);
        else
            Result = Sign(PA.compare(PB, Qt::CaseSensitive));
    } while (Result == 0 && !RestA.isEmpty() && !RestB.isEmpty() && (MaxParts <= 0 || Passes < MaxParts));
    if (Result != 0) return Result;
    // When all parts read so far are equal, the longer version wins only if MaxParts allows more
    // passes. With MaxParts 0, "1.2" and "1.2.1" compare equal; with 3, the second is greater.
    if (MaxParts > Passes) {
        if (!RestA.isEmpty()) return 1;
        if (!RestB.isEmpty()) return -1;
    }
    return 0;
}

QString SentenceCase(const QString& Text) {
    QString R = AsciiLower(Text);
    // Only a leading a–z is capitalised, so a text starting with a digit or an accented letter
    // keeps its first character.
    if (!R.isEmpty() && R[0] >= QLatin1Char('a') && R[0] <= QLatin1Char('z'))
        R[0] = QChar(R[0].unicode() - 32);
    return R;
}

namespace {
// Paths on this platform are case-sensitive: a message that lowered the letters of a path would
// name a folder that does not exist. Letters from the first path (a "/" at the start of a word)
// on keep their case; the text before it is shaped as usual.
QString SentenceCaseKeepingPaths(const QString& Line) {
    static const QString Openers = QStringLiteral(" \"'(:");
    // For example, "Cannot open /Data/Log" shapes "Cannot open " and keeps "/Data/Log" as written;
    // a slash inside a word such as "a/b" does not count.
    for (int p = 0; p < Line.size(); ++p)
        if (Line.at(p) == QLatin1Char('/') && (p == 0 || Openers.contains(Line.at(p - 1))))
            return SentenceCase(Line.left(p)) + Line.mid(p);
    return SentenceCase(Line);
}
} // namespace

QString FormatMessageText(const QString& Text) {
    const QString T = Trim(Text);
    if (T.isEmpty()) return QString();
    QStringList Lines = SplitLines(T);
    for (int i = 0; i < Lines.size(); ++i) {
        QString& L = Lines[i];
        if (i == 0) {
            // A first line already starting with "- ", or a later one starting with two blanks, is
            // left unshaped, so formatting the function's own output changes nothing.
            if (!L.startsWith(QStringLiteral("- "))) L = QStringLiteral("- ") + SentenceCaseKeepingPaths(TrimLeft(L));
        } else if (!L.isEmpty()) {
            if (!L.startsWith(QStringLiteral("  "))) L = QStringLiteral("  ") + SentenceCaseKeepingPaths(TrimLeft(L));
        }
        // A line ending in ':' gets no dot, so it can introduce the lines below it.
        if (!L.isEmpty() && !L.endsWith(QLatin1Char('.')) && !L.endsWith(QLatin1Char(':')))
            L = TrimRight(L) + QLatin1Char('.');
    }
    // The final Trim also drops empty lines at the end, since CR and LF count as blanks.
    return Trim(Lines.join(kCRLF));
}

void AddMessage(const QString& Text, QString& Target, bool AtStart) {
    const QString M = FormatMessageText(Text);
    if (AtStart)
        Target = Target.isEmpty() ? M : M + kCRLF + Target;
    else
        Target = Target.isEmpty() ? M : Target + kCRLF + M;
}

QString JoinMessages(const QStringList& Lines) {
    QStringList Out;
    Out.reserve(Lines.size());
    // A line starting with \* is taken as it is, minus those two characters, and skips message
    // shaping.
    for (const QString& L : Lines)
        Out << (L.startsWith(QStringLiteral("\\*")) ? L.mid(2) : FormatMessageText(L));
    return Out.join(kCRLF);
}

int CharKind(QChar C) {
    static const QString Vowels = QStringLiteral("AEIOUaeiouÁÉÍÓÚáéíóú");
    // Returns 0 for vowels, plain or with acute accent, 1 for the other A–Z letters and Ñ, and 2
    // for everything else, digits and ü included.
    if (Vowels.contains(C)) return 0;
    const char16_t U = C.unicode();
    if ((U >= u'A' && U <= u'Z') || (U >= u'a' && U <= u'z') || U == u'Ñ' || U == u'ñ') return 1;
    return 2;
}

bool InList(const QString& Value, const QString& Separator, const QString& List, bool CaseSensitive,
            bool TrimItems) {
    if (List.isEmpty()) return false;
    QString V = CaseSensitive ? Value : AsciiUpper(Value);
    const QString Sep = CaseSensitive ? Separator : AsciiUpper(Separator);
    const QString L = CaseSensitive ? List : AsciiUpper(List);
    if (TrimItems) V = Trim(V);
    // With no separator, or one that does not occur in the list, the whole list is compared as a
    // single item.
    if (Sep.isEmpty() || !L.contains(Sep)) return V == L;
    // Empty parts are kept, so an empty Value matches a list such as "a,,b".
    const QStringList Items = L.split(Sep, Qt::KeepEmptyParts);
    for (const QString& Item : Items)
        if ((TrimItems ? Trim(Item) : Item) == V) return true;
    return false;
}

void SplitByDelimiters(const QString& Text, const QStringList& Delimiters, QStringList* Target) {
    if (!Target) throw EAssertionFailed(QStringLiteral("SplitByDelimiters: falta la lista destino"));
    QString Rest = Trim(Text);
    while (!Rest.isEmpty()) {
        int Best = -1;
        int BestLen = 0;
        for (const QString& D : Delimiters) {
            if (D.isEmpty()) continue; // an empty delimiter occurs nowhere
            const int At = Rest.indexOf(D);
            // The earliest delimiter wins, and on a tie at the same position the one listed first
            // wins, so a longer delimiter must come before any delimiter that is its prefix.
            if (At >= 0 && (Best < 0 || At < Best)) {
                Best = At;
                BestLen = D.size();
            }
        }
        QString Item;
        if (Best < 0) {
            Item = Rest;
            Rest.clear();
        } else {
            Item = Rest.left(Best);
            // The rest is trimmed after each delimiter, yet two delimiters in a row still append
            // an empty item: "a,,b" with "," gives "a", "" and "b".
            Rest = Trim(Rest.mid(Best + BestLen));
        }
        Target->append(Trim(Item));
    }
}

QString NextWord(const QString& Text, int From) {
    bool PassedNonWord = false;
    int Start = -1;
    // From is 1-based, and values below 1 start at the first character. A word counts only after a
    // non-word character has been passed, so a word already under way is skipped: NextWord("casa
    // azul", 1) gives "azul".
    for (int i = qMax(From, 1) - 1; i < Text.size(); ++i) {
        if (IsWordChar(Text[i])) {
            if (PassedNonWord && Start < 0) Start = i;
        } else {
            if (Start >= 0) return Text.mid(Start, i - Start);
            PassedNonWord = true;
        }
    }
    return Start >= 0 ? Text.mid(Start) : QString();
}

bool ParenthesesBalanced(const QString& Text) {
    return Text.count(QLatin1Char('(')) == Text.count(QLatin1Char(')'));
}

QString AfterLastSlash(const QString& Text) {
    // With no slash, lastIndexOf gives -1 and the whole text is returned.
    return Text.mid(Text.lastIndexOf(QLatin1Char('/')) + 1);
}

QString FileNameWithoutExt(const QString& Path) {
    int Cut = -1;
    // Backslash, colon and slash all end a folder part, so "C:\dir\a.b.txt" gives "a.b"; only the
    // last dot is cut, and ".profile" gives an empty name.
    for (QChar Sep : {QLatin1Char('\\'), QLatin1Char(':'), QLatin1Char('/')})
        Cut = qMax(Cut, static_cast<int>(Path.lastIndexOf(Sep)));
    QString Name = Path.mid(Cut + 1);
    const int Dot = Name.lastIndexOf(QLatin1Char('.'));
    if (Dot >= 0) Name.truncate(Dot);
    return Name;
}
