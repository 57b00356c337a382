/*
 * Finds the settings files beside the running executable and reads and writes INI values through
 * SimpleIni, loading the whole file again on every call. ExePath and gSettingsBaseName decide
 * every file name. TIniFile's readers fall back to the caller's default when the file or key is
 * missing, and its writer loads the file, changes one value and saves the whole file.
 * InstallSetting checks a fixed table of environment variables before the installation file.
 */
#include "ZvmIni.h"

#include "ZvmExceptions.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <SimpleIni.h>

namespace {

QString ExePath() {
    // Without a QCoreApplication the path comes from the /proc/self/exe link instead.
    QString p = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    if (p.isEmpty()) p = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return p;
}

QString gSettingsBaseName; // empty: named after the running executable

QString WithExtension(const QString& NewExt) {
    const QFileInfo fi(ExePath());
    if (!gSettingsBaseName.isEmpty()) return fi.absolutePath() + QLatin1Char('/') + gSettingsBaseName + NewExt;
    QString base = fi.fileName();
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    // Requiring dot > 0 keeps a name that starts with a dot whole, while "prog.bin" becomes "prog"
    // and so gives "prog.ini".
    if (dot > 0) base.truncate(dot);
    return fi.absolutePath() + QLatin1Char('/') + base + NewExt;
}

bool LoadIni(CSimpleIniA& Ini, const QString& FileName) {
    Ini.SetUnicode(true);
    Ini.SetSpaces(false);
    // SimpleIni reports a failed load, such as a missing file, with a negative code, and callers
    // then treat it as no value.
    return Ini.LoadFile(FileName.toLocal8Bit().constData()) >= 0;
}

} // namespace

void SetSettingsBaseName(const QString& BaseName) { gSettingsBaseName = BaseName; }

QString IniFileName() { return WithExtension(QStringLiteral(".ini")); }
QString InstallIniFileName() { return WithExtension(QStringLiteral(".install.ini")); }
QString ExeFolder() { return QFileInfo(ExePath()).absolutePath() + QLatin1Char('/'); }

TIniFile::TIniFile(const QString& FileName) : Name(FileName) {}

bool TIniFile::ValueExists(const QString& Section, const QString& Key) const {
    CSimpleIniA ini;
    if (!LoadIni(ini, Name)) return false;
    // A nullptr default lets a key with an empty value count as present; only an absent key gives
    // nullptr.
    return ini.GetValue(Section.toUtf8().constData(), Key.toUtf8().constData(), nullptr) != nullptr;
}

QString TIniFile::ReadString(const QString& Section, const QString& Key, const QString& Default) const {
    CSimpleIniA ini;
    if (!LoadIni(ini, Name)) return Default;
    const char* v = ini.GetValue(Section.toUtf8().constData(), Key.toUtf8().constData(), nullptr);
    return v ? QString::fromUtf8(v) : Default;
}

int TIniFile::ReadInteger(const QString& Section, const QString& Key, int Default) const {
    const QString s = ReadString(Section, Key, QString()).trimmed();
    if (s.isEmpty()) return Default;
    bool ok = false;
    int v = 0;
    // A "$" prefix is also read as hexadecimal, so "0x1F" and "$1F" both give 31, while "1F" fails
    // decimal parsing and returns Default.
    if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) || s.startsWith(QLatin1Char('$')))
        v = s.mid(s.startsWith(QLatin1Char('$')) ? 1 : 2).toInt(&ok, 16);
    else
        v = s.toInt(&ok, 10);
    return ok ? v : Default;
}

void TIniFile::WriteString(const QString& Section, const QString& Key, const QString& Value) {
    CSimpleIniA ini;
    // If the load fails, writing to a missing file creates it holding only this value; the false
    // argument writes no byte-order mark.
    LoadIni(ini, Name); // a missing file starts empty
    ini.SetValue(Section.toUtf8().constData(), Key.toUtf8().constData(), Value.toUtf8().constData());
    if (ini.SaveFile(Name.toLocal8Bit().constData(), false) < 0)
        throw EInOutError(QStringLiteral("No se pudo escribir el archivo %1").arg(Name));
}

void TIniFile::WriteInteger(const QString& Section, const QString& Key, int Value) {
    WriteString(Section, Key, QString::number(Value));
}

QString InstallSetting(const QString& Key) {
    static const struct {
        const char* Key;
        const char* Env;
    } kMap[] = {{"DBPassword", "FIDARIAS_DB_PASSWORD"},
                {"DebugCode", "FIDARIAS_DEBUG_CODE"},
                {"UpdateBaseUrl", "FIDARIAS_UPDATE_URL"},
                {"PrintFooter", "FIDARIAS_PRINT_FOOTER"}};
    for (const auto& m : kMap) {
        if (Key.compare(QLatin1String(m.Key), Qt::CaseInsensitive) != 0) continue;
        // A variable set to an empty text still takes the place of the file value; only an unset
        // variable, or a key not in the table, falls through to [INSTALACION].
        if (qEnvironmentVariableIsSet(m.Env)) return qEnvironmentVariable(m.Env);
        break;
    }
    return TIniFile(InstallIniFileName()).ReadString(QStringLiteral("INSTALACION"), Key, QString());
}
