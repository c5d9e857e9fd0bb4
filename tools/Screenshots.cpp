// Takes the README's pictures under an X server (scripts/screenshots): each tab of the main
// window during a real run against pages served here (a page converted, one failed, one
// still converting), the same at a larger font or a dark colour scheme, the update check's
// dialogs, the settings sheet, "Add Folder" and the drop box.
#include "TestHttpServer.h"
#include "app/AppFolders.h"
#include "browser/BrowserEnvironment.h"
#include "conversion/ExternalTools.h"
#include "settings/AppSettings.h"
#include "tasks/TaskList.h"
#include "ui/bars/ControlBars.h"
#include "ui/bars/OptionsBar.h"
#include "ui/common/AppData.h"
#include "ui/common/Commands.h"
#include "ui/dialogs/FolderDlg.h"
#include "ui/dialogs/SettingsSheet.h"
#include "ui/dialogs/UpdateCheckDlg.h"
#include "ui/tasklist/TaskListCtrl.h"
#include "ui/views/CorvalaView.h"
#include "ui/window/DropBox.h"
#include "ui/window/MainFrame.h"
#include "update/UpdateCheck.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>

#include <cstdio>
#include <functional>

namespace {

// Waits (running the event loop) until `done` holds; false after two minutes.
bool Await(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 120000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return true;
}

// Whether a list's rows are as the picture wants them: the last one converting, every
// other finished.
bool Settled(CCorvalaView* view, int rows) {
    CCorvalaTaskList* list = view->TaskList();
    if (list->TaskCount() < rows)
        return false;
    for (int row = 0; row < list->TaskCount(); ++row) {
        const CTaskPtr task = list->TaskAt(row);
        const bool last = row == list->TaskCount() - 1;
        if (last ? !task->IsConverting() : !(task->IsCompleted() || task->IsFailed()))
            return false;
    }
    return true;
}

// A real run of each tab against pages served here: one converts, one fails, one never
// finishes loading (it is still converting when the picture is taken).
bool RunTabs(CMainFrame& frame, TestHttpServer& server, const QByteArray& page,
             const QString& output) {
    server.ServeHtml(QStringLiteral("/guide/getting-started.html"), page);
    server.Serve(QStringLiteral("/guide/missing-page.html"),
                 {404, "text/html", "<h1>Not found</h1>", {}, false});
    server.Serve(QStringLiteral("/guide/options.html"), {200, "text/html", {}, {}, true});
    server.Serve(QStringLiteral("/stalled.png"), {200, "image/png", {}, {}, true});
    QByteArray index = page;
    index.replace("Getting started</header>",
                  "Getting started</header><p><a href=\"tutorial.html\">Tutorial</a> "
                  "<a href=\"broken.html\">Broken</a> <a href=\"reference.html\">"
                  "Reference</a></p>");
    server.ServeHtml(QStringLiteral("/docs/"), index);
    server.ServeHtml(QStringLiteral("/docs/tutorial.html"), page);
    server.Serve(QStringLiteral("/docs/broken.html"),
                 {404, "text/html", "<h1>Not found</h1>", {}, false});
    server.Serve(QStringLiteral("/docs/reference.html"), {200, "text/html", {}, {}, true});

    CCorvalaView* pages = frame.View(CMainFrame::PageTab);
    pages->OptionsBar()->SetOutputFolder(output);
    pages->AddURLs({server.Url(QStringLiteral("/guide/getting-started.html")),
                    server.Url(QStringLiteral("/guide/missing-page.html")),
                    server.Url(QStringLiteral("/guide/options.html"))});
    CCorvalaView* site = frame.View(CMainFrame::SiteTab);
    site->OptionsBar()->SetOutputFolder(output);
    site->AddURLs({server.Url(QStringLiteral("/docs/"))});
    // Local files: one converts, one is gone by the time the run reaches it, one waits for
    // a picture that never comes.
    const QString folder = QDir::homePath() + "/site";
    QDir().mkpath(folder);
    QFile index2(folder + "/index.html");
    index2.open(QIODevice::WriteOnly);
    index2.write(page);
    index2.close();
    QFile notes(folder + "/notes.htm");
    notes.open(QIODevice::WriteOnly);
    notes.write("<p>notes</p>");
    notes.close();
    QFile chapter(folder + "/chapter-2.html");
    chapter.open(QIODevice::WriteOnly);
    chapter.write("<title>Chapter 2</title><h1>Chapter 2</h1><img src=\"" +
                  server.Url(QStringLiteral("/stalled.png")).toUtf8() + "\">");
    chapter.close();
    CCorvalaView* html = frame.View(CMainFrame::HtmlTab);
    html->OptionsBar()->SetOutputFolder(output);
    html->AddDroppedFiles(
        {folder + "/index.html", folder + "/notes.htm", folder + "/chapter-2.html"}, false);
    QFile::remove(folder + "/notes.htm");
    for (CCorvalaView* view : {pages, site, html})
        view->ExecuteCommand(Cmd::Start);
    return Await([&] { return Settled(pages, 3) && Settled(site, 4) && Settled(html, 3); });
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

// A dark colour scheme as desktops offer it.
QPalette DarkPalette() {
    QPalette p;
    const QColor window(45, 45, 48);
    const QColor base(30, 30, 32);
    const QColor text(230, 230, 230);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(58, 58, 62));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(42, 110, 190));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Light, QColor(80, 80, 84));
    p.setColor(QPalette::Midlight, QColor(66, 66, 70));
    p.setColor(QPalette::Mid, QColor(90, 90, 96));
    p.setColor(QPalette::Dark, QColor(20, 20, 22));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    p.setColor(QPalette::Link, QColor(110, 170, 255));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
    return p;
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
        std::fprintf(stderr, "usage: corvala_screenshots OUTPUT-FOLDER SAMPLE.html "
                             "[--point-size N | --dark]\n");
        return 2;
    }
    const QString out = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    int pointSize = 0;
    bool dark = false;
    for (int i = 3; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "--point-size" && i + 1 < argc)
            pointSize = QByteArray(argv[++i]).toInt();
        else if (arg == "--dark")
            dark = true;
    }
    QDir().mkpath(out);
    if (pointSize > 0) {
        QFont font = QApplication::font();
        font.setPointSize(pointSize);
        QApplication::setFont(font);
    }
    if (dark) {
        QApplication::setStyle(QStringLiteral("Fusion"));
        QApplication::setPalette(DarkPalette());
    }
    AppData().Load();
    AppSettings().Load();
    AppSettings().MaxSimultaneousTasks = 3;
    AppSettings().ShowDropBox = 0;
    LocateComponents();
    CBrowserEnvironment browser;
    if (!browser.Create()) {
        std::fprintf(stderr, "corvala_screenshots: %s\n", qPrintable(browser.FailureText()));
        return 1;
    }
    TestHttpServer server;
    QFile sample(QString::fromLocal8Bit(argv[2]));
    if (!sample.open(QIODevice::ReadOnly))
        return 2;

    const QString suffix = pointSize > 0 ? QStringLiteral("-%1pt").arg(pointSize)
                           : dark        ? QStringLiteral("-dark")
                                         : QString();
    CMainFrame frame(&browser);
    frame.resize(1024, 660);
    frame.show();
    QApplication::setActiveWindow(&frame);
    auto settle = [] {
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
            QThread::msleep(20);
        }
    };
    if (suffix.isEmpty()) {
        // What a first start shows: an empty list that says how to fill it, with the focus.
        settle();
        frame.View(CMainFrame::PageTab)->ListCtrl()->setFocus();
        settle();
        if (!frame.grab().save(out + "/empty-list.png"))
            return 1;
    }
    if (!RunTabs(frame, server, sample.readAll(), QDir::homePath() + "/Documents/PDF")) {
        std::fprintf(stderr, "corvala_screenshots: the runs did not reach their picture\n");
        return 1;
    }
    const char* names[3] = {"web-page-to-pdf", "web-site-to-pdf", "html-file-to-pdf"};
    for (int tab = 0; tab < 3; ++tab) {
        if (!suffix.isEmpty() && tab != CMainFrame::PageTab)
            continue;
        frame.SetActiveTab(tab);
        frame.View(tab)->ListCtrl()->selectRow(0);
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
            QThread::msleep(20);
        }
        frame.UpdateStatus();
        QApplication::processEvents();
        if (!frame.grab().save(out + "/" + names[tab] + suffix + ".png"))
            return 1;
    }
    // The window closes once its runs have stopped: the program ends only after that.
    auto closeFrame = [&frame] {
        frame.close();
        QElapsedTimer clock;
        clock.start();
        auto running = [&frame] {
            for (int tab = 0; tab < 3; ++tab) {
                if (frame.View(tab)->IsRunning())
                    return true;
            }
            return false;
        };
        while (running() && clock.elapsed() < 60000) {
            QApplication::processEvents();
            QThread::msleep(20);
        }
    };
    if (!suffix.isEmpty()) {
        closeFrame();
        return 0;
    }
    // The focus marks: on the list's current row, and on the main-menu button.
    frame.SetActiveTab(CMainFrame::PageTab);
    QApplication::setActiveWindow(&frame);
    CTaskListCtrl* list = frame.View(CMainFrame::PageTab)->ListCtrl();
    list->setFocus();
    list->setCurrentIndex(list->model()->index(1, 0));
    settle();
    if (!frame.grab().save(out + "/focus-list.png"))
        return 1;
    frame.ControlBar()->MenuButton()->setFocus();
    settle();
    if (!frame.ControlBar()->grab().save(out + "/focus-menu-button.png"))
        return 1;
    frame.hide();
    if (!TakeDialogs(out) || !TakeAddFolder(out) || !TakeDropBox(frame, out))
        return 1;
    closeFrame(); // stops the runs in order
    return 0;
}
