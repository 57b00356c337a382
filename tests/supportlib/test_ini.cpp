/*
 * Checks TIniFile against files made on the fly: integer reading with a default, section and key
 * names that ignore case, and writing into a file that does not exist yet.
 */
#include "support/TestEnv.h"
#include "support/ZvmIni.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {
// Every call overwrites the same x.ini, so each case reads only its own text.
QString WriteFile(const QString& Dir, const QByteArray& Text) {
    const QString p = Dir + QStringLiteral("/x.ini");
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    f.write(Text);
    return p;
}
} // namespace

TEST(Ini, ReadsIntegersLikeTheOperatorWroteThem) {
    const QString dir = NewTempDir(QStringLiteral("ini"));
    // Expected readings: 0x1E gives 30, spaces around 12 are ignored, lowercase names still match,
    // and text that is no number, a garbled file or an empty one fall back to the default 40.
    struct Case { QByteArray Text; int Expected; } cases[] = {
        {"[CONFIG]\nSegundos=25\n", 25},   {"[CONFIG]\nSegundos=abc\n", 40},
        {"[CONFIG]\nSegundos=0x1E\n", 30}, {"[config]\nsegundos= 12 \n", 12},
        {"garbage\x01\x02\n", 40},         {"", 40},
    };
    for (const auto& c : cases) {
        TIniFile ini(WriteFile(dir, c.Text));
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("CONFIG"), QStringLiteral("Segundos"), 40), c.Expected)
            << c.Text.constData();
    }
    EXPECT_EQ(TIniFile(dir + QStringLiteral("/missing.ini")).ReadInteger(QStringLiteral("CONFIG"),
                                                                          QStringLiteral("Segundos"), 40), 40);
}

TEST(Ini, KeepsTemplateTextExactlyAndCreatesMissingFile) {
    const QString dir = NewTempDir(QStringLiteral("ini"));
    TIniFile ini(dir + QStringLiteral("/new.ini"));
    const QString tpl = QStringLiteral("-cat \"%ARCHIVO_FIN%\" \"%ARCHIVO_INICIO%\" -out \"%ARCHIVO_DESTINO%\"");
    ini.WriteString(QStringLiteral("MP4BOX"), QStringLiteral("CATPARAMS"), tpl);
    ini.WriteInteger(QStringLiteral("CONFIG"), QStringLiteral("Segundos"), 55);
    // Lowercase section and key find what was written in capitals.
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("mp4box"), QStringLiteral("catparams")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("MP4BOX"), QStringLiteral("CATPARAMS"), QString()), tpl);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("CONFIG"), QStringLiteral("Segundos"), 40), 55);
    QFile f(ini.FileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray raw = f.readAll();
    // The raw bytes must carry no UTF-8 byte-order mark, and the quotes and % markers must be
    // stored unescaped.
    EXPECT_FALSE(raw.startsWith("\xEF\xBB\xBF")) << "no byte-order mark";
    EXPECT_TRUE(raw.contains("CATPARAMS=-cat \"%ARCHIVO_FIN%\""));
}
