#include "MyCommandLine.h"

int CMyCommandLine::Parse(const QStringList& arguments) {
    if (arguments.size() < 2)
        return 0;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // Here '/' begins an absolute path, so only '-' begins a switch; "/?" and "/h"
        // stay as the familiar spellings of help.
        const bool slashHelp = arg == QStringLiteral("/?") || arg == QStringLiteral("/h");
        if (arg.startsWith(u'-') || slashHelp) {
            const QString rest = arg.mid(1);
            if (rest == QStringLiteral("?") || rest == QStringLiteral("h"))
                ShowUsage = 1;
            continue;
        }
        URLs.append(arg);
    }
    return 1;
}
