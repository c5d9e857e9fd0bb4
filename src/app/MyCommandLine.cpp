#include "MyCommandLine.h"

#include "util/PathUtil.h"
#include "util/Usage.h"
#include "util/Wildcard.h"

#include <QFileInfo>
#include <QUrl>

#include <sys/stat.h>

QString LocalHtmlFile(const QString& argument) {
    QString path = argument;
    if (argument.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
        const QUrl url(argument);
        // file://host/... names another machine's file: not one of ours.
        if (!url.isValid() || !url.isLocalFile())
            return QString();
        path = url.toLocalFile();
        // A file manager's address of a name that is not UTF-8: the file goes on by it.
        if (const QString source = LocalFileSourceOf(url); IsFileAddress(source)) {
            CWildcardFilter html;
            html.SetPatterns(QString::fromLatin1(kHtmlFilePatterns), false);
            struct stat st {};
            const QByteArray bytes = LocalFileBytes(source);
            return html.Match(GetFileNameFromPath(ReadableLocalPath(source))) &&
                           ::stat(bytes.constData(), &st) == 0 && S_ISREG(st.st_mode)
                       ? source
                       : QString();
        }
    }
    if (path.isEmpty())
        return QString();
    const QFileInfo info(path);
    CWildcardFilter html;
    html.SetPatterns(QString::fromLatin1(kHtmlFilePatterns), false);
    if (!html.Match(info.fileName()) || !info.isFile())
        return QString();
    return info.absoluteFilePath();
}

int CMyCommandLine::Parse(const QStringList& arguments) {
    if (arguments.size() < 2)
        return 0;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // Here '/' begins an absolute path, so only '-' begins a switch; "/?" and "/h"
        // stay as the familiar spellings of help.
        if (arg == QStringLiteral("-h") || arg == QStringLiteral("-?") ||
            arg == QStringLiteral("--help") || arg == QStringLiteral("/?") ||
            arg == QStringLiteral("/h")) {
            ShowUsage = 1;
        } else if (arg == QStringLiteral("--version")) {
            ShowVersion = true;
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            // A switch this program does not know is a mistake to say, never a start that
            // does something else than was asked.
            if (Error.isEmpty())
                Error = QStringLiteral("unknown option %1").arg(arg);
        } else if (arg != QStringLiteral("-")) {
            const QString file = LocalHtmlFile(arg);
            if (file.isEmpty())
                URLs.append(arg);
            else
                Files.append(file);
        }
    }
    return Error.isEmpty() ? 1 : -1;
}

QString CorvalaUsage() {
    return QStringLiteral(
               "Usage: corvala [options] [ADDRESS|FILE...]\n"
               "Converts web pages, whole web sites or local HTML files to PDF, one PDF per "
               "page.\n"
               "\n"
               "Each ADDRESS becomes a waiting task of the \"Web Page to PDF\" list. Each "
               "FILE, an\n"
               "existing local .html or .htm file (its path or a file: address), becomes one "
               "of the\n"
               "\"HTML File to PDF\" list. When Corvala is running already, they go to its "
               "window.\n"
               "\n") +
           FormatUsageOptions({{{"-h", "--help"}, {}, "show this text"},
                               {{"--version"}, {}, "print the program's version"}});
}
