#pragma once
// Windows-INI files with their exact text (SimpleIni; QSettings would mangle quotes and '%').
// Every call opens, reads or writes, and closes the file: nothing is kept between calls.
#include <QString>

// The executable's path with its extension (if any) replaced by ".ini".
QString IniFileName();
// Lets a companion executable share another program's settings files: with "fidarias", the
// INI and installation files are fidarias.ini and fidarias.install.ini in the executable's folder.
void SetSettingsBaseName(const QString& BaseName);
// The executable's path with its extension replaced by ".install.ini".
QString InstallIniFileName();
// The executable's folder, with a trailing separator.
QString ExeFolder();

class TIniFile {
public:
    explicit TIniFile(const QString& FileName);
    QString FileName() const { return Name; }
    bool ValueExists(const QString& Section, const QString& Key) const;
    QString ReadString(const QString& Section, const QString& Key, const QString& Default) const;
    // Whole numbers, also written as 0x followed by hexadecimal digits; anything else gives Default.
    int ReadInteger(const QString& Section, const QString& Key, int Default) const;
    // Writes at once; raises EInOutError when the file cannot be written.
    void WriteString(const QString& Section, const QString& Key, const QString& Value);
    void WriteInteger(const QString& Section, const QString& Key, int Value);

private:
    QString Name;
};

// Installation settings kept out of the operator's sight: [INSTALACION] of the .install.ini
// file, each overridden by its environment variable. Never log or show the values.
QString InstallSetting(const QString& Key); // "DBPassword", "DebugCode", "UpdateBaseUrl", "PrintFooter"
