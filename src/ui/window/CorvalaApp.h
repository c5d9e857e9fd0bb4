#pragma once

#include "app/MyCommandLine.h"

#include <QObject>
#include <QStringList>

#include <memory>

class CBrowserEnvironment;
class CMainFrame;
class CSingleInstance;

// The desktop program's start and end: the command line, the single instance, the
// settings and shared resources, the browser, the main window, and an orderly exit on
// close, on SIGTERM or SIGINT, and at the end of the desktop session.
class CCorvalaApp : public QObject {
    Q_OBJECT
public:
    CCorvalaApp();
    ~CCorvalaApp() override;

    // 1 run the event loop; 0 end now with success (usage shown, or handed over to the
    // running instance); -1 end with failure.
    int InitInstance(const QStringList& arguments);
    // Saves the settings and the recent lists. Runs once.
    void ExitInstance();
    // The session manager's request to save: the lists, settings and recent lists are
    // written, and every run goes on.
    void CommitData();

    CMainFrame* MainFrame() const { return m_frame.get(); }
    CBrowserEnvironment* Browser() const { return m_browser.get(); }
    const CMyCommandLine& CommandLine() const { return m_commandLine; }

    // The name of the per-user instance socket: the executable's name.
    static QString InstanceName();

private:
    void RegisterFileType();
    // Local HTML files from the command line: added to the HTML list,
    // which is then shown.
    void AddFilesToShow(const QStringList& paths);

    CMyCommandLine m_commandLine;
    std::unique_ptr<CSingleInstance> m_instance;
    std::unique_ptr<CBrowserEnvironment> m_browser;
    std::unique_ptr<CMainFrame> m_frame;
    bool m_exited = false;
};
