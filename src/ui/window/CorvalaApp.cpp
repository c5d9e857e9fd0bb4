#include "CorvalaApp.h"

#include "app/AppFolders.h"
#include "app/SingleInstance.h"
#include "browser/BrowserEnvironment.h"
#include "conversion/ExternalTools.h"
#include "net/Proxy.h"
#include "settings/AppSettings.h"
#include "settings/RecentLists.h"
#include "ui/common/AppData.h"
#include "ui/common/MessageBox.h"
#include "ui/window/MainFrame.h"
#include "util/FileOps.h"
#include "util/FileRegister.h"
#include "util/StopSignals.h"

#include <QApplication>
#include <QFileInfo>
#include <QThread>

CCorvalaApp::CCorvalaApp() = default;

CCorvalaApp::~CCorvalaApp() {
    ExitInstance();
    m_frame.reset(); // its lists end their threads before the browser goes
    m_browser.reset();
    SetDeleteRetryPrompt({});
}

QString CCorvalaApp::InstanceName() {
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return name.isEmpty() ? QString::fromLatin1(kProductName) : name;
}

int CCorvalaApp::InitInstance(const QStringList& arguments) {
    // Help, the version and usage errors are answered before a window could open (main).
    if (m_commandLine.Parse(arguments) < 0 || m_commandLine.ShowUsage || m_commandLine.ShowVersion)
        return 0;

    m_instance = std::make_unique<CSingleInstance>(InstanceName());
    if (!m_instance->TryLock()) {
        if (m_instance->ActivateFirstInstance(m_commandLine.URLs, m_commandLine.Files))
            return 0;
        // Its lists and settings are its own: this start touches nothing of them.
        ShowMessageBox(nullptr,
                       QStringLiteral("Corvala is running already, but it does not answer. "
                                      "Try again in a moment, or end the running Corvala first."),
                       QMessageBox::Warning);
        return -1;
    }
    // Being told to stop closes the window in order: runs are stopped, task lists and
    // settings saved. Watched before anyone can find this instance; the signal is
    // handled by the event loop, so the window exists by then.
    WatchStopSignals(this, [this] {
        if (m_frame)
            m_frame->close();
    });
    m_instance->Listen(); // without it later starts cannot reach this one

    if (AppData().Load() != 0 || AppSettings().Load() != 0 || UserData().Load() != 0)
        return -1;
    LocateComponents();
    m_browser = std::make_unique<CBrowserEnvironment>();
    m_browser->SetMaxPageMemory(AppSettings().MaxPageMemory);
    m_browser->SetProxyArguments(ChromiumProxyArguments(
        AppSettings().ConnectionType, AppSettings().ProxyServer, AppSettings().ProxyPort));
    if (!m_browser->Create())
        qWarning("corvala: %s", qPrintable(m_browser->FailureText()));

    // A PDF that cannot be deleted is asked about on the main thread only; elsewhere the
    // failure is reported as it is (nobody could answer there).
    SetDeleteRetryPrompt([this] {
        if (QThread::currentThread() != qApp->thread())
            return false;
        return ShowMessageBox(m_frame.get(),
                              QStringLiteral("A PDF could not be deleted. Check that its folder "
                                             "may be changed, then click OK to try again."),
                              QMessageBox::Warning,
                              QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    });
    RegisterFileType();

    m_frame = std::make_unique<CMainFrame>(m_browser.get());
    m_frame->show();
    m_frame->ShowDropBoxAtStart();
    m_frame->TakeHandOvers(m_instance.get());

    connect(qApp, &QGuiApplication::commitDataRequest, this, &CCorvalaApp::CommitData);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &CCorvalaApp::ExitInstance);

    if (!m_commandLine.URLs.isEmpty()) {
        m_frame->AddURLs(m_commandLine.URLs.join(u'\n'));
        m_commandLine.URLs.clear();
    }
    if (!m_commandLine.Files.isEmpty()) {
        AddFilesToShow(m_commandLine.Files);
        m_commandLine.Files.clear();
    }
    // Once the window is up, and only when the user allows it.
    if (AppSettings().AutoCheckUpdate)
        QMetaObject::invokeMethod(m_frame.get(), &CMainFrame::RunAutomaticUpdateCheck,
                                  Qt::QueuedConnection);
    return 1;
}

void CCorvalaApp::CommitData() {
    // Also asked for a logout that is then cancelled, and for a session save without any
    // logout: save what there is and go on. A real end closes the window, which saves again.
    if (m_exited || !AppData().IsLoaded())
        return;
    if (m_frame)
        m_frame->SaveState();
    AppSettings().Save();
    UserData().Save();
}

void CCorvalaApp::ExitInstance() {
    if (m_exited || !AppData().IsLoaded())
        return;
    if (m_frame)
        m_frame->SaveAndStop();
    m_exited = true;
    AppSettings().Save();
    UserData().Save();
}

void CCorvalaApp::RegisterFileType() {
    const QString extension = QStringLiteral(".download");
    CFileRegister types(extension, MakeProgID(extension), QStringLiteral("Download"), 1);
    // An installed package's desktop entry and MIME type stand for the ones written here.
    const QString packaged = QString::fromLatin1(kDesktopEntryId) + QStringLiteral(".desktop");
    if (!FindDesktopEntry(packaged).isEmpty()) {
        types.HandOverTo(packaged);
        return;
    }
    types.RegisterProgID(QCoreApplication::applicationFilePath());
    types.Associate();
}

void CCorvalaApp::AddFilesToShow(const QStringList& paths) {
    // Files opened with Corvala from a file manager: the list they went to is the one to
    // see.
    m_frame->AddDroppedFiles(paths, false);
    m_frame->SetActiveTab(CMainFrame::HtmlTab);
}
