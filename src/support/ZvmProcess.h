#pragma once
// Runs an outside program (the cutter) the safe way: the parameters text of a setting is split into
// arguments first, placeholders are filled in inside each argument afterwards, and the program is started
// directly, without a shell. A file name can then never add, split or change arguments, nor run anything.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

// Splits a parameters text into arguments the way a Windows program splits its command line:
// blanks and tabs separate; double quotes group (and may start or end inside an argument); 2n
// backslashes before a quote give n backslashes and the quote groups, 2n+1 give n backslashes and a
// literal quote; other backslashes are literal; "" inside a quoted part is a literal quote; "" alone is
// an empty argument.
QStringList SplitCommandLine(const QString& Params);

// Fills placeholders in each argument in one pass: every occurrence of a name (case significant) is
// replaced by its value, and the inserted text is never scanned again, so a value that holds another
// placeholder's name stays as it is.
using TPlaceholders = QList<QPair<QString, QString>>;
QStringList FillPlaceholders(const QStringList& Args, const TPlaceholders& Values);

// Replaces %NAME% references to environment variables; unknown names stay as written.
QString ExpandEnvironmentStrings(const QString& Text);

struct TProcessResult {
    bool Started = false;
    int ExitCode = -1;
    bool Crashed = false;
    bool Stopped = false; // killed because StopWhen answered true
    QString ErrorText;    // why it did not start
    QByteArray StdErr;    // first 64 KiB the program wrote to its error output, for the log
};

struct TProcessOptions {
    // Asked every time the wait looks at the program; true kills it. Empty: wait until it ends.
    std::function<bool()> StopWhen;
};

// Starts Program (environment references expanded) with Args, no window, no input, and waits until it
// ends, looking every 10 ms and dispatching the calling thread's pending events in between, so windows
// repaint and a progress window's cancel button works. True when the program was started; how it ended
// is not judged here (see Result).
bool RunProgram(const QString& Program, const QStringList& Args, TProcessResult* Result = nullptr,
                const TProcessOptions& Options = {});
