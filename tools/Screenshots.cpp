// Takes a picture of each tab of the main window with a finished, a failed and a
// converting task, and of the update check's dialogs and the settings sheet, for the README. Run it
// under an X server (scripts/screenshots).
#include "app/AppFolders.h"
#include "conversion/ExternalTools.h"
#include "conversion/Thumbnail.h"
#include "settings/AppSettings.h"
#include "tasks/TaskList.h"
#include "ui/AppData.h"
#include "ui/DropBox.h"
#include "ui/FolderDlg.h"
#include "ui/MainFrame.h"
#include "ui/OptionsBar.h"
#include "ui/SettingsSheet.h"
#include "ui/TaskListCtrl.h"
#include "ui/UpdateCheckDlg.h"
#include "update/UpdateCheck.h"
#include "views/CorvalaView.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

void Fill(CCorvalaView* view, const QStringList& sources, const QString& name, const QString& pdf,
          const CThumbnail& thumbnail) {
    CCorvalaTaskList* list = view->TaskList();
    view->OptionsBar()->SetOutputFolder(QStringLiteral("/home/user/Documents/PDF"));
    CCorvalaTask* done = list->AddSource(sources[0]);
    const QString copy = QDir::tempPath() + "/" + name;
    QDir().mkpath(QFileInfo(copy).absolutePath());
    QFile::copy(pdf, copy);
    done->Destination().SetFilePath(copy);
    done->Destination().SetFileName(name);
    done->Destination().SetFileSize(QFileInfo(copy).size());
    done->Destination().SetThumbnail(thumbnail);
    done->State().Result = kResultCompleted;
    done->SetState(kStateFinished);

    CCorvalaTask* failed = list->AddSource(sources[1]);
    failed->State().Result = kResultFailed;
    failed->SetState(kStateFinished);

    CCorvalaTask* converting = list->AddSource(sources[2]);
    converting->SetState(kStateConverting);
    view->ListCtrl()->clearSelection();
}

bool Save(QWidget* window, const QString& path) {
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(30);
    }
    return window->grab().save(path);
}

// The update check's two dialogs and both pages of the settings sheet.
bool TakeDialogs(const QString& out) {
    auto check =
        std::make_shared<CUpdateCheck>(QString(), QString::fromLatin1(kProgramVersion), 1, false);
    CUpdateCheckDlg progress(check);
    progress.show();
    if (!Save(&progress, out + "/update-check-progress.png"))
        return false;
    progress.hide();
    // What the maker's update file would say, read as the check reads it.
    check->ReadUpdateFile(QStringLiteral(
        "<Updates><Application><Version>3.1.0</Version><DownloadURL>https://x/</DownloadURL>"
        "<Description>Faster printing of long pages.\\nThe task list opens large lists at "
        "once.\\nProxy settings are tested without freezing the window.</Description>"
        "</Application></Updates>"));
    CUpdateCheckMessageDlg result(check);
    result.show();
    if (!Save(&result, out + "/update-check-result.png"))
        return false;
    result.hide();
    CSettingsSheet sheet;
    sheet.show();
    if (!Save(&sheet, out + "/settings-general.png"))
        return false;
    sheet.Tabs()->setCurrentIndex(1);
    return Save(&sheet, out + "/settings-internet.png");
}

// The drop box floating beside the main window, on a plain desktop. Put together from the
// two windows' own pictures: a private X server has no compositor to show the box's
// round, see-through edge.
bool TakeDropBox(CMainFrame& frame, const QString& out) {
    frame.resize(860, 520);
    frame.show();
    AppSettings().DropBoxLeft = 930;
    AppSettings().DropBoxTop = 250;
    frame.DropBox()->PlaceByStoredPosition();
    frame.ShowDropBox(true);
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(30);
    }
    QPixmap desktop(1010, 570);
    QPainter painter(&desktop);
    QLinearGradient sky(0, 0, 0, desktop.height());
    sky.setColorAt(0, QColor(58, 96, 140));
    sky.setColorAt(1, QColor(120, 160, 190));
    painter.fillRect(desktop.rect(), sky);
    painter.drawPixmap(24, 24, frame.grab());
    painter.drawPixmap(930, 250, AppData().DropBoxPicture); // as while it is not active
    painter.end();
    frame.ShowDropBox(false);
    frame.hide();
    return desktop.save(out + "/drop-box.png");
}

// "Add Folder" over a small home folder.
bool TakeAddFolder(const QString& out) {
    const QString home = QDir::homePath();
    for (const char* folder :
         {"Documents/manual/chapter-1", "Documents/manual/chapter-2", "Documents/manual/images",
          "Documents/notes", "Downloads", "Pictures", "Projects/website/public"})
        QDir().mkpath(home + "/" + QLatin1String(folder));
    CNutShellFilterFolderSelectDlg dialog;
    dialog.SelectFolder(home + "/Documents/manual");
    dialog.show();
    return Save(&dialog, out + "/add-folder.png");
}

} // namespace

int main(int argc, char** argv) {
    // Never the user's own settings or lists.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toLocal8Bit());
    // Temporary and run-time files out of sight of the folder tree's picture.
    QDir().mkpath(home.path() + "/.tmp");
    QDir().mkpath(home.path() + "/.runtime");
    QFile::setPermissions(home.path() + "/.runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("TMPDIR", (home.path() + "/.tmp").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (home.path() + "/.runtime").toLocal8Bit());
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: corvala_screenshots OUTPUT-FOLDER SAMPLE.pdf\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString pdf = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    QDir().mkpath(out);
    AppData().Load();
    AppSettings().Load();
    AppSettings().MaxSimultaneousTasks = 1;
    LocateComponents();
    CThumbnail thumbnail;
    MakePdfThumbnail(pdf, AppSettings().ThumbnailHeight, thumbnail);

    CMainFrame frame;
    frame.resize(1024, 660);
    Fill(frame.View(0),
         {"https://www.example.com/guide/getting-started.html",
          "https://www.example.com/missing-page.html",
          "https://www.example.com/reference/options.html"},
         "getting-started.pdf", pdf, thumbnail);
    Fill(frame.View(1),
         {"https://docs.example.org/", "https://docs.example.org/broken/",
          "https://docs.example.org/tutorial/"},
         "docs.example.org/index.pdf", pdf, thumbnail);
    Fill(frame.View(2),
         {"/home/user/site/index.html", "/home/user/site/notes.htm",
          "/home/user/site/chapter-2.html"},
         "index.pdf", pdf, thumbnail);
    frame.show();
    const char* names[3] = {"web-page-to-pdf.png", "web-site-to-pdf.png", "html-file-to-pdf.png"};
    for (int tab = 0; tab < 3; ++tab) {
        frame.SetActiveTab(tab);
        frame.View(tab)->ListCtrl()->selectRow(0);
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
            QThread::msleep(20);
        }
        frame.UpdateStatus();
        QApplication::processEvents();
        if (!frame.grab().save(out + "/" + names[tab]))
            return 1;
    }
    frame.hide();
    if (!TakeDialogs(out) || !TakeAddFolder(out) || !TakeDropBox(frame, out))
        return 1;
    // The pictures' tasks are not the user's: nothing is kept.
    for (int tab = 0; tab < 3; ++tab) {
        CCorvalaTaskList* list = frame.View(tab)->TaskList();
        for (int row = 0; row < list->TaskCount(); ++row)
            list->TaskAt(row)->State().State = kStateFinished;
    }
    return 0;
}
