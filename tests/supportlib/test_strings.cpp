/*
 * Table-driven checks of the string helpers: SQL escaping and quoting, version comparison, message
 * shaping, character kinds, list lookup, splitting, word search and path names. A failing row
 * prints its input.
 */
#include "support/ZvmExceptions.h"
#include "support/ZvmStrings.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {
// Decodes UTF-8 literals so accented letters like ñ reach the helpers intact.
QString S(const char* Utf8) {
    return QString::fromUtf8(Utf8);
}
std::string Q(const QString& T) {
    return T.toStdString();
}
} // namespace

TEST(Strings, EscapesSqlLiterals) {
    // NUL, backspace and Ctrl-Z (26) are expected as \0, \b and \Z.
    const QChar Nul(0), Bs(8), Sub(26);
    struct Case {
        QString In;
        bool Like;
        QString Out;
    } Cases[] = {
        {S("a\\b"), false, S("a\\\\b")},
        {QString(Nul) + S("x") + Bs, false, S("\\0x\\b")},
        {S("\t\n\r") + Sub, false, S("\\t\\n\\r\\Z")},
        {S("di \"hola\" y 'adiós'"), false, S("di \\\"hola\\\" y \\'adiós\\'")},
        {S("50%_a"), false, S("50%_a")},
        {S("50%_a\\"), true, S("50\\%\\_a\\\\")},
    };
    // % and _ stay as they are unless Like is true, when they are escaped as well.
    for (const auto& C : Cases)
        EXPECT_EQ(EscapeSql(C.In, C.Like), C.Out) << Q(C.In);
}

TEST(Strings, QuotesAndCutsSqlStrings) {
    struct Case {
        QString In;
        int MaxLen;
        QString Out;
    } Cases[] = {
        {S("O'Brien"), 0, S("'O\\'Brien'")},        {S("C:\\"), 0, S("'C:\\\\'")},
        {S("abcdefghijkl"), 10, S("'abcdefgh..'")}, {S("abcdefghij"), 10, S("'abcdefghij'")},
        {S("ñandúñandú"), 5, S("'ñan..'")},         {S("abc"), 1, S("'..'")},
    };
    // Text longer than MaxLen is cut to MaxLen-2 characters plus two dots, e.g. 12 letters at 10
    // give abcdefgh..; 0 means no limit, and MaxLen 1 leaves only the dots.
    for (const auto& C : Cases)
        EXPECT_EQ(SqlStr(C.In, C.MaxLen), C.Out) << Q(C.In) << " " << C.MaxLen;
    // Seconds are kept and milliseconds dropped.
    const QDateTime M(QDate(2024, 5, 15), QTime(9, 41, 7, 250), Qt::UTC);
    EXPECT_EQ(SqlDateTime(M), S("'2024-05-15 09:41:07'"));
    EXPECT_EQ(SqlDate(M), S("'2024-05-15'"));
    EXPECT_EQ(SqlDateTime(QDateTime(QDate(2024, 1, 2), QTime(23, 0, 0), Qt::UTC)),
              S("'2024-01-02 23:00:00'"));
}

TEST(Strings, ComparesVersions) {
    struct Case {
        const char* A;
        const char* B;
        int MaxParts;
        int Sign;
    } Cases[] = {
        {"1.10", "1.9", 0, 1},
        {"1.0.0.12", "1.0.0.9", 0, 1},
        {"1.2b", "1.2a", 0, 1},
        {"1.2", "1.2.1", 0, 0},
        {"1.2.1", "1.2", 3, 1},
        {"1.2", "1.2.1", 3, -1},
        {"2.0", "10.0", 0, -1},
        {"1.a", "1.B", 0, -1},
        {" 1.0 ", "1.0", 0, 0},
        {"1.0.0.1", "1.0.0.1", 4, 0},
        {"1 . 2", "1.3", 0, -1},
        {"1.9.9", "2.0", 0, -1},
        {"1.2.3", "1.2.4", 2, 0},
        {"", "1", 0, -1},
        {"99999999999999999999.1", "2.1", 0, 1},
    };
    // Only the sign is checked. Parts compare as numbers, so 1.10 beats 1.9, with trailing letters
    // ignoring case; MaxParts 0 compares only parts both have, 3 counts a missing part as smaller,
    // 2 ignores the third.
    for (const auto& C : Cases) {
        const int R = CompareVersions(S(C.A), S(C.B), C.MaxParts);
        EXPECT_EQ((R > 0) - (R < 0), C.Sign) << C.A << " vs " << C.B << " max " << C.MaxParts;
    }
}

TEST(Strings, ShapesMessages) {
    struct Case {
        QString In;
        QString Out;
    } Cases[] = {
        {S("el nombre es obligatorio\r\nver DETALLE"), S("- El nombre es obligatorio.\r\n  Ver detalle.")},
        {S("Error: "), S("- Error:")},
        {S("Revise la RUTA"), S("- Revise la ruta.")},
        {S(" \r\n "), QString()},
        {S("- ya FORMADO"), S("- ya FORMADO.")},
        {S("uno\r\n  DOS"), S("- Uno.\r\n  DOS.")},
        {S("uno\n\n dos\n   TRES"), S("- Uno.\r\n\r\n  Dos.\r\n   TRES.")},
        {S("ÉXITO TOTAL."), S("- Éxito total.")},
        // Paths keep their letters: this file system tells Atalayo from atalayo.
        {S("NO SE ENCUENTRA LA RUTA (/srv/Atalayo/2024 03)"), S("- No se encuentra la ruta (/srv/Atalayo/2024 03).")},
        {S("Ocurrió un error al generar el archivo: /Fidarias/Radio 98.5_20240315.m4a"),
         S("- Ocurrió un error al generar el archivo: /Fidarias/Radio 98.5_20240315.m4a.")},
        {S("El archivo:\r\n  /Grab/2024 03/X.M4A\r\n  DURA POCO"),
         S("- El archivo:\r\n  /Grab/2024 03/X.M4A.\r\n  DURA POCO.")},
        {S("Error E/S"), S("- Error e/s.")},
    };
    // Expected shape: a leading dash, sentence case and a final period unless the text already
    // ends in a period or colon, LF turned into CRLF, blank input giving an empty string, and
    // lines indented by two or more spaces keeping their letters.
    for (const auto& C : Cases)
        EXPECT_EQ(FormatMessageText(C.In), C.Out) << Q(C.In);
    EXPECT_EQ(SentenceCase(S("hOLA MUNDO")), S("Hola mundo"));
    EXPECT_EQ(SentenceCase(S("ÁRBOL")), S("Árbol"));

    QString Target;
    AddMessage(S("hola"), Target);
    AddMessage(S("adiós"), Target);
    // True puts the message in front; an empty target gets no separator.
    AddMessage(S("primero"), Target, true);
    EXPECT_EQ(Target, S("- Primero.\r\n- Hola.\r\n- Adiós."));
    QString Empty;
    AddMessage(S("solo"), Empty, true);
    EXPECT_EQ(Empty, S("- Solo."));

    EXPECT_EQ(JoinMessages({S("\\*Texto LIBRE"), S("otro"), S("\\*")}), S("Texto LIBRE\r\n- Otro.\r\n"));
}

TEST(Strings, ClassifiesCharacters) {
    struct Case {
        const char* C;
        int Kind;
    } Cases[] = {{"a", 0}, {"U", 0}, {"Á", 0}, {"ú", 0}, {"b", 1}, {"Z", 1}, {"ñ", 1},
                 {"Ñ", 1}, {"1", 2}, {" ", 2}, {"ü", 2}, {"è", 2}, {"_", 2}};
    // Expected kinds: 0 for plain and acute vowels like a, U, Á, ú; 1 for consonants including ñ;
    // 2 for the rest, even ü and è.
    for (const auto& C : Cases)
        EXPECT_EQ(CharKind(S(C.C).at(0)), C.Kind) << C.C;
}

TEST(Strings, FindsValuesInLists) {
    struct Case {
        const char* Value;
        const char* Sep;
        const char* List;
        bool CaseSensitive, Trim, Found;
    } Cases[] = {
        {"MP3", ";", ".wav;.mp3", false, false, false},
        {".MP3", ";", ".wav;.mp3", false, false, true},
        {".MP3", ";", ".wav;.mp3", true, false, false},
        {" b ", ",", "a , b ,c", false, true, true},
        {"b", ",", "a , b ,c", false, false, false},
        {"", ";", "", false, false, false},
        {"abc", ";", "ABC", false, false, true},
        {"abc", ";", " abc", false, true, false}, // a list without separator is not trimmed
        {"b", "||", "a||b", false, false, true},
        {"", ";", "a;;b", false, false, true},
    };
    // The value must equal a whole item; Trim strips spaces from value and items, but a list
    // without a separator is compared untrimmed.
    for (const auto& C : Cases)
        EXPECT_EQ(InList(S(C.Value), S(C.Sep), S(C.List), C.CaseSensitive, C.Trim), C.Found)
            << C.Value << " in " << C.List;
}

TEST(Strings, SplitsByTheEarliestDelimiter) {
    struct Case {
        QString Text;
        QStringList Delimiters, Items;
    } Cases[] = {
        {S("a, b;;c"), {S(","), S(";")}, {S("a"), S("b"), S(""), S("c")}},
        {S("x;;y"), {S(";;"), S(";")}, {S("x"), S("y")}},
        {S("x;;y"), {S(";"), S(";;")}, {S("x"), S(""), S("y")}},
        {S(" uno Y dos Y "), {S("Y")}, {S("uno"), S("dos")}},
        {S("   "), {S(",")}, {}},
        {S("sin nada"), {S(""), S(",")}, {S("sin nada")}},
    };
    // The earliest delimiter wins, the first listed on ties: ;; first splits x;;y in two, ; first
    // leaves an empty middle item. Results are appended after the existing item.
    for (const auto& C : Cases) {
        QStringList Target{S("previo")};
        SplitByDelimiters(C.Text, C.Delimiters, &Target);
        EXPECT_EQ(Target, QStringList{S("previo")} + C.Items) << Q(C.Text);
    }
    // A null target throws EAssertionFailed.
    EXPECT_THROW(SplitByDelimiters(S("a,b"), {S(",")}, nullptr), EAssertionFailed);
}

TEST(Strings, FindsNextWordAndBalancedParentheses) {
    struct Case {
        const char* Text;
        int From;
        const char* Word;
    } Cases[] = {
        {"el perro come", 1, "perro"},
        {"el perro come", 3, "perro"},
        {"el perro come", 4, "come"},
        {"Hola mundo", 1, "ola"},
        {"MUNDO grande", 1, "grande"},
        {"a ñandú", 1, "ñand"},
        {"palabra", 1, ""},
        {"x", 5, ""},
        {"(hecho)", 1, "ec"} /* h is no word letter */,
    };
    // From is 1-based; a word stops at characters that are no word letters, and no later word
    // gives an empty string.
    for (const auto& C : Cases)
        EXPECT_EQ(NextWord(S(C.Text), C.From), S(C.Word)) << C.Text << " " << C.From;

    EXPECT_TRUE(ParenthesesBalanced(S("(a)(b)")));
    // Only counts matter: )( is balanced, and so is an empty string.
    EXPECT_TRUE(ParenthesesBalanced(S(")(")));
    EXPECT_TRUE(ParenthesesBalanced(QString()));
    EXPECT_FALSE(ParenthesesBalanced(S("((a)")));
}

TEST(Strings, TakesNamesFromPaths) {
    EXPECT_EQ(AfterLastSlash(S("https://x.com/api/v/file.7z")), S("file.7z"));
    EXPECT_EQ(AfterLastSlash(S("sin")), S("sin"));
    EXPECT_EQ(AfterLastSlash(S("dir/")), QString());
    struct Case {
        const char* Path;
        const char* Name;
    } Cases[] = {{"C:\\Prog\\Fidarias.exe", "Fidarias"},
                 {"/opt/fid/fidarias", "fidarias"},
                 {"archivo.tar.gz", "archivo.tar"},
                 {"C:nombre.txt", "nombre"},
                 {"/a.b/sin_ext", "sin_ext"}};
    for (const auto& C : Cases)
        EXPECT_EQ(FileNameWithoutExt(S(C.Path)), S(C.Name)) << C.Path;
}
