/*
 * Turns a settings text into an argument list and runs a program with it, without a shell.
 * SplitCommandLine applies Windows-style quoting, FillPlaceholders then substitutes names inside
 * each finished argument, and RunProgram expands %NAME% in the program path, starts it with null
 * input and output, and polls it while the calling thread's events keep running. Because
 * placeholders are filled after splitting, a value with blanks or quotes stays inside one
 * argument.
 */
#include "ZvmProcess.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

QStringList SplitCommandLine(const QString& Params) {
    QStringList args;
    QString cur;
    bool inArg = false, quoted = false;
    const qsizetype n = Params.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = Params[i];
        // Outside quotes, blanks only end an argument, and runs of them add nothing, so "a   b"
        // gives two arguments.
        if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            if (inArg) {
                args << cur;
                cur.clear();
                inArg = false;
            }
            ++i;
            continue;
        }
        inArg = true;
        if (c == QLatin1Char('\\')) {
            qsizetype k = i;
            while (k < n && Params[k] == QLatin1Char('\\'))
                ++k;
            const qsizetype count = k - i;
            // With three backslashes before a quote (count 3), the result is one backslash and a
            // literal quote. With two, it is one backslash, and the quote then toggles grouping on
            // the next pass.
            if (k < n && Params[k] == QLatin1Char('"')) {
                cur += QString(count / 2, QLatin1Char('\\'));
                if (count % 2) {
                    cur += QLatin1Char('"');
                    i = k + 1;
                } else {
                    i = k; // the quote groups
                }
            } else {
                cur += QString(count, QLatin1Char('\\'));
                i = k;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            // Inside a quoted part, "" gives one literal quote and keeps the part open, so "a""b"
            // gives a"b.
            if (quoted && i + 1 < n && Params[i + 1] == QLatin1Char('"')) {
                cur += QLatin1Char('"');
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
            continue;
        }
        cur += c;
        ++i;
    }
    if (inArg) args << cur;
    return args;
}

QStringList FillPlaceholders(const QStringList& Args, const TPlaceholders& Values) {
    QStringList out;
    out.reserve(Args.size());
    for (const QString& arg : Args) {
        QString filled;
        for (qsizetype i = 0; i < arg.size();) {
            bool hit = false;
            for (const auto& [name, value] : Values) {
                // At each position the names are tried in list order and the first match wins.
                // Empty names are skipped, since they would match without advancing.
                if (!name.isEmpty() && QStringView(arg).mid(i).startsWith(name, Qt::CaseSensitive)) {
                    filled += value;
                    i += name.size();
                    hit = true;
                    break;
                }
            }
            if (!hit) filled += arg[i++];
        }
        out << filled;
    }
    return out;
}

QString ExpandEnvironmentStrings(const QString& Text) {
    QString out;
    for (qsizetype i = 0; i < Text.size();) {
        if (Text[i] == QLatin1Char('%')) {
            const qsizetype end = Text.indexOf(QLatin1Char('%'), i + 1);
            // At least one character must lie between the percents, so "%%" is copied as written.
            // With an unset name, only the opening percent is copied, and the closing one may then
            // open the next reference.
            if (end > i + 1) {
                const QString name = Text.mid(i + 1, end - i - 1);
                if (qEnvironmentVariableIsSet(name.toLocal8Bit().constData())) {
                    out += qEnvironmentVariable(name.toLocal8Bit().constData());
                    i = end + 1;
                    continue;
                }
            }
        }
        out += Text[i++];
    }
    return out;
}

bool RunProgram(const QString& Program, const QStringList& Args, TProcessResult* Result,
                const TProcessOptions& Options) {
    TProcessResult local;
    TProcessResult& r = Result ? *Result : local;
    r = TProcessResult();
    const QString program = ExpandEnvironmentStrings(Program);
    // QProcess would search PATH for a bare name; a setting names a file, so insist on a path.
    const QFileInfo fi(program);
    // A missing path, a folder or a file without execute permission is rejected before any process
    // is created.
    if (program.isEmpty() || !fi.isFile() || !fi.isExecutable()) {
        r.ErrorText = QStringLiteral("no executable file at %1").arg(program);
        return false;
    }
    QProcess p;
    p.setProgram(fi.absoluteFilePath());
    p.setArguments(Args);
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start();
    if (!p.waitForStarted(-1)) {
        r.ErrorText = p.errorString();
        return false;
    }
    r.Started = true;
    constexpr qsizetype kMaxErr = 64 * 1024;
    // Reads the error output at every poll and keeps only the first 64 KiB; later chunks are read
    // and dropped.
    auto keepErr = [&] {
        const QByteArray chunk = p.readAllStandardError();
        if (r.StdErr.size() < kMaxErr) r.StdErr += chunk.left(kMaxErr - r.StdErr.size());
    };
    // waitForFinished(10) is false both on timeout and when the process has already ended, so the
    // state check ends the loop in the second case.
    while (!p.waitForFinished(10)) {
        if (p.state() == QProcess::NotRunning) break;
        keepErr();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (Options.StopWhen && Options.StopWhen()) {
            p.kill();
            p.waitForFinished(-1);
            r.Stopped = true;
            break;
        }
    }
    keepErr();
    r.Crashed = p.exitStatus() == QProcess::CrashExit && !r.Stopped;
    // A kill ends as CrashExit, which is why Stopped is kept out of Crashed; any abnormal end
    // leaves ExitCode at -1.
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return true;
}
