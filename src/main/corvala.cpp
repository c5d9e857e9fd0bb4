// Corvala, the desktop program.
#include "app/AppFolders.h"
#include "ui/window/CorvalaApp.h"
#include "util/LogFile.h"

#include "app/MyCommandLine.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    // --help, --version and a mistyped option are answered on the terminal before anything
    // needs a display, and never start the program.
    {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        CMyCommandLine line;
        if (line.Parse(arguments) < 0) {
            QTextStream(stderr) << "corvala: " << line.Error
                                << "\nTry 'corvala --help' for more information.\n";
            return 2;
        }
        if (line.ShowUsage) {
            QTextStream(stdout) << CorvalaUsage();
            return 0;
        }
        if (line.ShowVersion) {
            QTextStream(stdout) << "corvala " << kProgramVersion << "\n";
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QString::fromLatin1(kMakerName));
    QApplication::setApplicationName(QString::fromLatin1(kProductName));
    QApplication::setApplicationDisplayName(QString::fromLatin1(kProductName));
    // The desktop shows the window under the installed entry's name and icon.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopEntryId));
    InstallLogFile(QStringLiteral("corvala"), true);

    CCorvalaApp corvala;
    const int start = corvala.InitInstance(QApplication::arguments());
    if (start <= 0)
        return start == 0 ? 0 : 1;
    const int code = QApplication::exec();
    corvala.ExitInstance();
    return code;
}
