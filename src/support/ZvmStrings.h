#pragma once
// Text routines shared by the database code, the updater and the forms. Stateless.
// Work on QString: an accented letter or ñ is one character.
#include <QString>
#include <QStringList>

class QDateTime;

QString EscapeSql(const QString& Text, bool ForLike = false);
QString SqlStr(const QString& Text, int MaxLen = 0);
QString SqlDateTime(const QDateTime& Moment);
QString SqlDate(const QDateTime& Moment);

int CompareVersions(const QString& A, const QString& B, int MaxParts = 0);

QString SentenceCase(const QString& Text);
QString FormatMessageText(const QString& Text);
void AddMessage(const QString& Text, QString& Target, bool AtStart = false);
QString JoinMessages(const QStringList& Lines);
int CharKind(QChar C);

bool InList(const QString& Value, const QString& Separator, const QString& List, bool CaseSensitive = false,
            bool TrimItems = false);
// Target must be given; nullptr raises EAssertionFailed.
void SplitByDelimiters(const QString& Text, const QStringList& Delimiters, QStringList* Target);
QString NextWord(const QString& Text, int From);
bool ParenthesesBalanced(const QString& Text);

QString AfterLastSlash(const QString& Text);
QString FileNameWithoutExt(const QString& Path);

// CR LF, the line break of every message text.
inline const QString kCRLF = QStringLiteral("\r\n");
