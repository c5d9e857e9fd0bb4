// Corvala, the desktop program.
#include "app/AppFolders.h"
#include "ui/window/CorvalaApp.h"
#include "util/LogFile.h"
#include "util/PathUtil.h"

#include "app/MyCommandLine.h"

#include <QApplication>
#include <QTextStream>

namespace {

// Every argument but a switch is a file or an address: a file whose name is not UTF-8 is
// given by its file: address, which keeps the bytes Qt's decoding loses.
QStringList FilesByTheirBytes(QStringList arguments, int argc, char** argv) {
    for (int i = 1; i < argc && i < arguments.size(); ++i) {
        if (argv[i][0] != '-') {
            if (const QString address = FileAddressOfArgument(argv[i]); !address.isEmpty())
                arguments[i] = address;
        }
    }
    return arguments;
}

} // namespace

int main(int argc, char** argv) {
    // --help, --version and a mistyped option are answered on the terminal before anything
    // needs a display, and never start the program.
    {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        arguments = FilesByTheirBytes(arguments, argc, argv);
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
    const int start =
        corvala.InitInstance(FilesByTheirBytes(QApplication::arguments(), argc, argv));
    if (start <= 0)
        return start == 0 ? 0 : 1;
    const int code = QApplication::exec();
    corvala.ExitInstance();
    return code;
}
