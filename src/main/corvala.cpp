// Corvala, the desktop program.
#include "app/AppFolders.h"
#include "ui/window/CorvalaApp.h"
#include "util/LogFile.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QString::fromLatin1(kMakerName));
    QApplication::setApplicationName(QString::fromLatin1(kProductName));
    QApplication::setApplicationDisplayName(QString::fromLatin1(kProductName));
    InstallLogFile(QStringLiteral("corvala"), true);

    CCorvalaApp corvala;
    const int start = corvala.InitInstance(QApplication::arguments());
    if (start <= 0)
        return start == 0 ? 0 : 1;
    const int code = QApplication::exec();
    corvala.ExitInstance();
    return code;
}
