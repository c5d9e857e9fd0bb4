// Start-up of Corvala as far as it is built: the command line, the settings, the recent
// lists, the file-type registration and the "Web Page to PDF" task list. Addresses given
// on the command line become waiting tasks of that list.
#include "app/AppFolders.h"
#include "app/MyCommandLine.h"
#include "settings/AppSettings.h"
#include "settings/RecentLists.h"
#include "tasks/TaskFileIO.h"
#include "util/FileRegister.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QString::fromLatin1(kMakerName));
    QCoreApplication::setApplicationName(QString::fromLatin1(kProductName));
    QTextStream out(stdout);

    CMyCommandLine commandLine;
    commandLine.Parse(QCoreApplication::arguments());
    if (commandLine.ShowUsage) {
        out << kUsageText << Qt::endl;
        return 0;
    }

    AppSettings().Load();
    UserData().Load();
    const QString extension = QStringLiteral(".download");
    CFileRegister types(extension, MakeProgID(extension), QStringLiteral("Download"), 1);
    types.RegisterProgID(QCoreApplication::applicationFilePath());
    types.Associate();

    const QString listPath = GetTaskListPath(QStringLiteral("Page2PDF"));
    std::vector<CCorvalaTask*> tasks;
    LoadTaskList(listPath, tasks);
    for (const QString& url : commandLine.URLs) {
        auto* task = new CCorvalaTask;
        task->Options().SetURL(url);
        tasks.push_back(task);
        UserData().AddPageURL(url);
    }

    out << "Web Page to PDF: " << tasks.size() << " task(s) in " << listPath << Qt::endl;
    for (CCorvalaTask* task : tasks) {
        task->UpdateStatus();
        const QString status = task->State().StatusText();
        out << "  " << task->Options().URL() << "  "
            << (status.isEmpty() ? QStringLiteral("Waiting") : status) << Qt::endl;
    }

    SaveTaskList(listPath, tasks);
    for (CCorvalaTask* task : tasks) {
        task->DeleteOutputOnDestroy = 0;
        delete task;
    }
    AppSettings().Save();
    UserData().Save();
    return 0;
}
