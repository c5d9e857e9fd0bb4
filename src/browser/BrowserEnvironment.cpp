#include "BrowserEnvironment.h"

#include "CdpConnection.h"
#include "CdpTransport.h"
#include "FrameTurns.h"
#include "app/AppFolders.h"
#include "util/FileOps.h"
#include "util/PathUtil.h"
#include "util/ProcessInfo.h"
#include "util/Spawn.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcBrowser, "corvala.browser", QtWarningMsg)

namespace {

// Starts that end before Chromium is ready, one after another, before it is given up.
constexpr int kMaxFailedStarts = 3;

// A pipe whose ends are numbered above 4, so that the child can move them to 3 and 4.
bool MakePipe(int fds[2]) {
    int raw[2];
    if (::pipe2(raw, O_CLOEXEC) != 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        fds[i] = ::fcntl(raw[i], F_DUPFD_CLOEXEC, 10);
        ::close(raw[i]);
    }
    if (fds[0] < 0 || fds[1] < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    return true;
}

} // namespace

CBrowserEnvironment::CBrowserEnvironment(QObject* parent)
    : QObject(parent), m_frameTurns(std::make_shared<CFrameTurns>()),
      m_memoryWatch(std::make_shared<CMemoryWatch>()),
      m_watch(CBrowserWatch::LimitsFromEnvironment()) {
    m_restartTimer = new QTimer(this);
    m_restartTimer->setSingleShot(true);
    connect(m_restartTimer, &QTimer::timeout, this, &CBrowserEnvironment::StartProcess);
    // A page that grows does so by tens of megabytes a second: looked at twice a second.
    m_memoryTimer = new QTimer(this);
    m_memoryTimer->setInterval(500);
    // A thread of its own: a look that waits takes nothing from the threads that put the
    // printed files in place.
    m_memoryPool = new QThreadPool(this);
    m_memoryPool->setMaxThreadCount(1);
    connect(m_memoryTimer, &QTimer::timeout, this, &CBrowserEnvironment::WatchMemory);
    m_watchClock.start();
    m_watchTimer = new QTimer(this);
    m_watchTimer->setInterval(m_watch.Limits().TickMs);
    connect(m_watchTimer, &QTimer::timeout, this, &CBrowserEnvironment::Watch);
    // The tabs of one renderer crash within moments of each other.
    m_endedTimer = new QTimer(this);
    m_endedTimer->setSingleShot(true);
    m_endedTimer->setInterval(250);
    connect(m_endedTimer, &QTimer::timeout, this, [this] {
        const QStringList ended = std::exchange(m_endedForMemory, {});
        const auto pages = std::count_if(ended.begin(), ended.end(), [this](const QString& id) {
            return m_pageTargets.value(id);
        });
        emit renderersEnded(ended, true, int(pages));
    });
}

CBrowserEnvironment::~CBrowserEnvironment() {
    Shutdown();
}

QString CBrowserEnvironment::FindChromium() {
    const QString configured = qEnvironmentVariable("CORVALA_CHROMIUM");
    if (!configured.isEmpty())
        return QStandardPaths::findExecutable(configured);
    // The headless shell is the same Chromium without the full browser's layers: it prints
    // the same pages in about half the time.
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("chromium-headless-shell"));
    return shell.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("chromium")) : shell;
}

bool CBrowserEnvironment::IsHeadlessShell(const QString& program) {
    const QString name = QFileInfo(program).fileName();
    return name.contains(QStringLiteral("headless-shell")) ||
           name.contains(QStringLiteral("headless_shell"));
}

QString CBrowserEnvironment::ProgramVersion(const QString& program) {
    QProcess process;
    process.start(program, {QStringLiteral("--version")});
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return QString();
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

QString CBrowserEnvironment::UserDataFolder() {
    // A cache, not the user's data: it can be made again, and backups and roaming homes
    // leave it out. Where an earlier version kept it (in the data folder), it is moved once,
    // its log with it.
    const QString folder = GetAppCacheFolder() + QStringLiteral("/Browser");
    const QString old = GetAppDataFolder() + QStringLiteral("/Browser");
    if (old != folder && QFileInfo::exists(old) && !QFileInfo::exists(folder) &&
        !QDir().rename(old, folder))
        ShellDeleteFile(old); // on another file system: begun anew rather than copied
    return folder + QStringLiteral("/User Data");
}

void CBrowserEnvironment::SetProfileFolder(const QString& profile, const QString& logFile) {
    m_profile = profile;
    m_logFile = logFile;
}

void CBrowserEnvironment::SetProxyArguments(const QStringList& arguments, bool restart) {
    if (arguments == m_proxyArguments)
        return;
    m_proxyArguments = arguments;
    if (restart && m_connection)
        OnLost(QStringLiteral("Chromium is started again with the new connection settings."));
}

QStringList CBrowserEnvironment::ChromiumArguments(const QString& userDataFolder,
                                                   bool headlessShell, const QStringList& more) {
    QStringList args{
        QStringLiteral("--remote-debugging-pipe"),
        QStringLiteral("--user-data-dir=") + userDataFolder, QStringLiteral("--mute-audio"),
        QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-gpu"),
        QStringLiteral("--hide-scrollbars"),
        // Both programs lay pages out in a window of the same size, so that a page that
        // reads it prints alike in either. A small one: the print is laid out at the
        // paper's width anyway, and a smaller window is less to lay out and raster for a
        // screen nobody sees (the documentation and generated corpora print the same
        // pages and text at 640 x 480 as at 1280 x 720).
        QStringLiteral("--window-size=640,480"),
        // Every page is a background tab of a window nobody sees: without
        // these its timers and rendering would be slowed down as such.
        QStringLiteral("--disable-background-timer-throttling"),
        QStringLiteral("--disable-backgrounding-occluded-windows"),
        QStringLiteral("--disable-renderer-backgrounding"),
        // No experiments, no IPC watchdog, no crash reports.
        QStringLiteral("--disable-field-trial-config"),
        QStringLiteral("--disable-ipc-flooding-protection"), QStringLiteral("--disable-breakpad"),
        // A page left is never gone back to: kept frozen in memory for that, it would only
        // take memory and time (3-4% less CPU a page without it on the documentation).
        QStringLiteral("--disable-back-forward-cache"),
        // The cache keeps what pages of one site share (stylesheets, scripts, fonts), but
        // within bounds: 300 pages of documentation grew it to 29 MB.
        QStringLiteral("--disk-cache-size=104857600")};
    if (headlessShell) {
        // A print tab of the shell draws a frame only when its page asks for one (see the
        // print tab); such a frame must run every stage at once to be of use.
        args << QStringLiteral("--run-all-compositor-stages-before-draw");
    }
    // Nothing here is for a person at a browser: no translation offers, no model
    // downloads, no suggestions, no form-filling service.
    QString unwanted = QStringLiteral("Translate,OptimizationHints,MediaRouter,"
                                      "InterestFeedContentSuggestions,AutofillServerCommunication");
    if (!headlessShell) {
        // The full browser draws its address box's pop-up and its reload button as web pages,
        // each window's in a renderer of its own: a process and a few per cent of the machine
        // for a toolbar nobody sees.
        unwanted += QStringLiteral(",WebUIOmniboxPopup,WebUIOmniboxAimPopup,WebUIReloadButton");
        // What only the full browser has: its headless mode, its profile's first-run,
        // sync, extensions, password store and safety services.
        args << QStringLiteral("--headless=new") << QStringLiteral("--disable-component-update")
             << QStringLiteral("--disable-sync") << QStringLiteral("--disable-default-apps")
             << QStringLiteral("--disable-extensions") << QStringLiteral("--no-first-run")
             << QStringLiteral("--no-default-browser-check")
             << QStringLiteral("--disable-client-side-phishing-detection")
             << QStringLiteral("--disable-hang-monitor")
             << QStringLiteral("--metrics-recording-only")
             << QStringLiteral("--password-store=basic") << QStringLiteral("--no-service-autorun");
    }
    // One switch holds them all: of two, Chromium heeds only one.
    args << QStringLiteral("--disable-features=") + unwanted;
    // The sandbox cannot run as root; anyone else keeps it. Said once in the log.
    if (::geteuid() == 0) {
        args << QStringLiteral("--no-sandbox");
        static std::once_flag said;
        std::call_once(said, [] {
            qCWarning(lcBrowser).noquote()
                << "Corvala runs as root, so Chromium's sandbox is off: run it as a normal "
                   "user to keep the sandbox on.";
        });
    }
    args << more << QStringLiteral("about:blank");
    return args;
}

bool CBrowserEnvironment::Create() {
    m_shutdown = false;
    m_failed = false;
    m_program = FindChromium();
    if (m_program.isEmpty()) {
        Fail(QStringLiteral("Chromium was not found (install the package "
                            "\"chromium-headless-shell\" or \"chromium\", or set "
                            "CORVALA_CHROMIUM to its path); no page can be converted."));
        return false;
    }
    return StartProcess();
}

void CBrowserEnvironment::Fail(const QString& why) {
    m_failed = true;
    m_failureText = why;
    qCWarning(lcBrowser).noquote() << why;
}

CCdpConnection* CBrowserEnvironment::Connection() const {
    return m_connection;
}

qint64 CBrowserEnvironment::ProcessId() const {
    return m_pid > 0 ? m_pid : 0;
}

bool CBrowserEnvironment::StartProcess() {
    if (m_shutdown)
        return false;
    StopProcess();
    int toChrome[2], fromChrome[2];
    if (!MakePipe(toChrome))
        return Fail(QStringLiteral("Cannot create the pipe to Chromium.")), false;
    if (!MakePipe(fromChrome)) {
        ::close(toChrome[0]);
        ::close(toChrome[1]);
        return Fail(QStringLiteral("Cannot create the pipe from Chromium.")), false;
    }
    const QString profile = m_profile.isEmpty() ? UserDataFolder() : m_profile;
    CreateFolderPath(profile);

    CSpawnOptions options;
    options.Program = m_program;
    options.Arguments = ChromiumArguments(profile, IsHeadlessShell(m_program), m_proxyArguments);
    options.StderrFile = LogFile();
    // Which program it is, for whoever reads the log.
    if (QFile log(options.StderrFile); log.open(QIODevice::Append))
        log.write("Corvala starts " + QFile::encodeName(m_program) + '\n');
    qCInfo(lcBrowser).noquote() << "starting" << m_program;
    // Chromium's own temporary files in a folder of ours, removed whenever it stops: what
    // it leaves in the system's temporary folder would pile up run after run.
    m_tempFolder = MakeTempFolder();
    if (!m_tempFolder.isEmpty())
        options.Environment << QStringLiteral("TMPDIR=") + m_tempFolder;
    m_logSizeAtStart = std::max<qint64>(0, GetFileSize64(options.StderrFile));
    options.Descriptors = {{toChrome[0], 3}, {fromChrome[1], 4}};
    // Its helper processes stay in its group, so a stop reaches them all, and a Ctrl+C in
    // the terminal reaches only this program, which stops Chromium in order.
    options.NewProcessGroup = true;
    ++m_startCount;
    QString error;
    m_pid = SpawnProcess(options, &error);
    ::close(toChrome[0]);
    ::close(fromChrome[1]);
    if (m_pid < 0) {
        ::close(fromChrome[0]);
        ::close(toChrome[1]);
        Fail(QStringLiteral("Chromium could not be started: %1").arg(error));
        return false;
    }

    auto* connection = new CCdpConnection(new CCdpTransport(fromChrome[0], toChrome[1]), this);
    m_connection = connection;
    connect(connection, &CCdpConnection::closed, this, [this, connection] {
        if (connection == m_connection)
            OnLost(m_hungWhy.isEmpty() ? QStringLiteral("The DevTools pipe to Chromium closed.")
                                       : m_hungWhy);
    });
    connection->SetEventHandler(QString(),
                                [this](const QString& method, const QJsonObject& params) {
                                    OnBrowserEvent(method, params);
                                });
    // Downloads are never wanted: a link to a file must not write one anywhere.
    connection->Send(QStringLiteral("Browser.setDownloadBehavior"),
                     {{QStringLiteral("behavior"), QStringLiteral("deny")}});
    // Every new page is held before it asks for anything (see OnTargetAttached): a page's
    // pop-up is closed without a single request, the tabs asked for here go on at once.
    connection->Send(QStringLiteral("Target.setAutoAttach"),
                     {{QStringLiteral("autoAttach"), true},
                      {QStringLiteral("waitForDebuggerOnStart"), true},
                      {QStringLiteral("flatten"), true},
                      {QStringLiteral("filter"),
                       QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("page")}}}}});
    connection->Send(QStringLiteral("Target.setDiscoverTargets"),
                     {{QStringLiteral("discover"), true}}, QString(),
                     [this, connection](const CCdpResult& r) {
                         if (connection != m_connection || !r.Ok)
                             return;
                         m_ready = true;
                         m_failedStarts = 0;
                         if (m_maxPageMemoryMiB > 0)
                             m_memoryTimer->start();
                         m_watch.Restart(m_watchClock.elapsed());
                         m_watchTimer->start();
                         qCInfo(lcBrowser) << "Chromium is ready, process" << ProcessId();
                         emit ready();
                     });
    return true;
}

void CBrowserEnvironment::OnBrowserEvent(const QString& method, const QJsonObject& params) {
    if (method == QStringLiteral("Target.targetCreated"))
        emit targetCreated(params.value(QStringLiteral("targetInfo")).toObject());
    else if (method == QStringLiteral("Target.targetDestroyed"))
        emit targetGone(params.value(QStringLiteral("targetId")).toString());
    else if (method == QStringLiteral("Target.targetCrashed"))
        OnTargetCrashed(params.value(QStringLiteral("targetId")).toString());
    else if (method == QStringLiteral("Target.attachedToTarget"))
        OnTargetAttached(params);
}

void CBrowserEnvironment::OnTargetAttached(const QJsonObject& params) {
    CCdpConnection* connection = m_connection;
    if (!connection || !params.value(QStringLiteral("waitingForDebugger")).toBool())
        return;
    const QString session = params.value(QStringLiteral("sessionId")).toString();
    const QJsonObject info = params.value(QStringLiteral("targetInfo")).toObject();
    if (info.value(QStringLiteral("openerId")).toString().isEmpty()) {
        // A tab asked for with Target.createTarget: it goes on at once, and this session of
        // it goes once that is answered (detached at once, the answer would never come).
        connection->Send(QStringLiteral("Runtime.runIfWaitingForDebugger"), {}, session,
                         [self = QPointer(this), connection, session](const CCdpResult&) {
                             if (self && connection == self->m_connection)
                                 connection->Send(QStringLiteral("Target.detachFromTarget"),
                                                  {{QStringLiteral("sessionId"), session}});
                         });
        return;
    }
    // A page's new window (a script's window.open, a link or a form with a new window for
    // its target). A page is printed as itself, so the new window goes; it must not load
    // anything first (a pop-up to a logout would end the page's session). It shares its
    // opener's renderer, whose script stands still while it waits, and closing it while it
    // waits would end that script: it goes on with every request of its own held here (and
    // never answered), and is closed.
    connection->Send(
        QStringLiteral("Fetch.enable"),
        {{QStringLiteral("patterns"),
          QJsonArray{QJsonObject{{QStringLiteral("urlPattern"), QStringLiteral("*")}}}}},
        session);
    connection->Send(QStringLiteral("Runtime.runIfWaitingForDebugger"), {}, session);
    connection->Send(QStringLiteral("Target.closeTarget"),
                     {{QStringLiteral("targetId"), info.value(QStringLiteral("targetId"))}});
}

void CBrowserEnvironment::Watch() {
    CCdpConnection* connection = m_connection;
    if (!m_ready || !connection || !connection->IsOpen())
        return;
    // An idle browser is not asked anything: one that hangs meanwhile is found out once a
    // page waits for it.
    const bool busy =
        connection->PendingCount() > 0 ||
        std::any_of(m_pageTargets.cbegin(), m_pageTargets.cend(), [](bool page) { return page; });
    switch (m_watch.Tick(m_watchClock.elapsed(), busy)) {
    case CBrowserWatch::EAsk::Nothing:
        return;
    case CBrowserWatch::EAsk::Probe: {
        // Answered by the browser process itself, whatever its tabs are doing; the watch
        // keeps the time (no limit of the connection's).
        // The environment is checked first: a connection deleted with it fails its calls.
        QElapsedTimer asked;
        asked.start();
        connection->Send(
            QStringLiteral("Browser.getVersion"), {}, QString(),
            [this, self = QPointer(this), connection, asked](const CCdpResult& r) {
                if (!self || connection != m_connection || !connection->IsOpen())
                    return;
                qCDebug(lcBrowser) << "Chromium answered in" << asked.elapsed() << "ms";
                m_watch.Answered(CBrowserWatch::EAsk::Probe, r.Ok);
            },
            0);
        return;
    }
    case CBrowserWatch::EAsk::Check:
        PrintBlankPage();
        return;
    case CBrowserWatch::EAsk::Hung:
        break;
    }
    EndHung();
}

void CBrowserEnvironment::EndHung() {
    CCdpConnection* connection = m_connection;
    if (!connection || !m_hungWhy.isEmpty())
        return;
    m_hungWhy = m_watch.Why();
    // As when its pipe closes: every call still waiting fails, the tabs hear that Chromium
    // went away with their pages, and it is started again.
    connection->Close();
}

void CBrowserEnvironment::PrintBlankPage() {
    QPointer<CCdpConnection> connection = m_connection;
    auto answer = [this, self = QPointer(this), connection](bool ok, const QString& error) {
        if (!self || !connection || connection != m_connection || !connection->IsOpen())
            return;
        m_watch.Answered(CBrowserWatch::EAsk::Check, ok, error);
        if (m_watch.IsHung())
            EndHung();
    };
    connection->Send(
        QStringLiteral("Target.createTarget"),
        {{QStringLiteral("url"), QStringLiteral("about:blank")}}, QString(),
        [connection, answer](const CCdpResult& created) {
            if (!created.Ok || !connection)
                return answer(false, created.Error);
            const QString targetId = created.Result.value(QStringLiteral("targetId")).toString();
            auto close = [connection, targetId] {
                if (connection)
                    connection->Send(QStringLiteral("Target.closeTarget"),
                                     {{QStringLiteral("targetId"), targetId}});
            };
            connection->Send(
                QStringLiteral("Target.attachToTarget"),
                {{QStringLiteral("targetId"), targetId}, {QStringLiteral("flatten"), true}},
                QString(),
                [connection, answer, close](const CCdpResult& attached) {
                    if (!attached.Ok || !connection) {
                        close();
                        return answer(false, attached.Error);
                    }
                    connection->Send(
                        QStringLiteral("Page.printToPDF"), {},
                        attached.Result.value(QStringLiteral("sessionId")).toString(),
                        [answer, close](const CCdpResult& printed) {
                            close();
                            answer(printed.Ok, printed.Error);
                        },
                        0);
                },
                0);
        },
        0);
}

void CBrowserEnvironment::SetMaxPageMemory(int mib) {
    m_maxPageMemoryMiB = std::max(0, mib);
    if (m_maxPageMemoryMiB == 0) {
        m_memoryTimer->stop();
        m_largeRenderer = false;
    } else if (m_ready) {
        m_memoryTimer->start();
    }
}

// The look at the renderers' memory under way, shared with its thread: one at a time.
struct CBrowserEnvironment::CMemoryWatch {
    std::atomic<bool> Looking{false};
    // The look's own: which processes of the tree are renderers, as far as known for good.
    QHash<pid_t, bool> Renderers;
};

void CBrowserEnvironment::WatchMemory() {
    if (m_pid <= 0 || m_maxPageMemoryMiB <= 0)
        return;
    // /proc is read off the main thread: a process's command line is read under the lock
    // of its address space, which a renderer busy with its memory (the very one looked
    // for) holds for as long as that takes, seconds on a machine short of memory; the main
    // thread, and every page with it, would stand still meanwhile. A look that waits so
    // lets the ticks pass.
    if (m_memoryWatch->Looking.exchange(true, std::memory_order_acq_rel))
        return;
    QPointer<CBrowserEnvironment> self(this);
    m_memoryPool->start([self, watch = m_memoryWatch, root = m_pid] {
        QList<QPair<pid_t, qint64>> renderers;
        QHash<pid_t, bool> known;
        for (const pid_t pid : ProcessTree(root)) {
            if (pid == root)
                continue;
            bool renderer = false;
            if (const auto it = watch->Renderers.constFind(pid); it != watch->Renderers.cend()) {
                renderer = *it;
                known.insert(pid, renderer);
            } else {
                // A child shows its own command line only once it has set it (one forked by
                // the zygote shows the zygote's until then): only then is it known for good.
                const QString line = ProcessCommandLine(pid);
                renderer = line.contains(QStringLiteral("--type=renderer"));
                if (line.contains(QStringLiteral("--type=")) &&
                    !line.contains(QStringLiteral("--type=zygote")))
                    known.insert(pid, renderer);
            }
            if (renderer)
                renderers.append({pid, ProcessAnonKiB(pid)});
        }
        watch->Renderers = std::move(known);
        watch->Looking.store(false, std::memory_order_release);
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                app,
                [self, root, renderers] {
                    if (self)
                        self->OnMemoryLooked(root, renderers);
                },
                Qt::QueuedConnection);
        }
    });
}

void CBrowserEnvironment::OnMemoryLooked(pid_t root, const QList<QPair<pid_t, qint64>>& renderers) {
    if (root != m_pid || m_maxPageMemoryMiB <= 0)
        return; // a Chromium gone meanwhile, or no limit any more
    const qint64 limitKiB = qint64(m_maxPageMemoryMiB) * 1024;
    bool large = false;
    for (const auto& [pid, anon] : renderers) {
        // The look came from another thread a moment ago: a renderer that has gone since may
        // have left its number to another process, which is no longer in Chromium's group.
        if (anon > limitKiB && ::getpgid(pid) == root) {
            qCWarning(lcBrowser).noquote()
                << QStringLiteral("A page's renderer (process %1) used %2 MiB, more than %3 MiB: "
                                  "it is ended")
                       .arg(pid)
                       .arg(anon / 1024)
                       .arg(m_maxPageMemoryMiB);
            ::kill(pid, SIGKILL);
            m_memoryKill.start();
        } else if (anon > limitKiB / 4) {
            large = true;
        }
    }
    m_largeRenderer = large;
}

void CBrowserEnvironment::OnTargetCrashed(const QString& targetId) {
    if (!m_pageTargets.contains(targetId))
        return;
    // A crash just after a renderer was ended for its memory is that renderer's.
    if (m_memoryKill.isValid() && m_memoryKill.elapsed() < 3000) {
        m_endedForMemory << targetId;
        if (!m_endedTimer->isActive())
            m_endedTimer->start();
        return;
    }
    emit renderersEnded({targetId}, false, m_pageTargets.value(targetId) ? 1 : 0);
}

bool CBrowserEnvironment::FramesOnDemand() const {
    // Only the headless shell lets its tabs' frames be given one by one; the full browser
    // takes the request and draws as usual. CORVALA_FRAMES=normal turns it off, should a
    // page ever print differently for it.
    static const bool wanted = qEnvironmentVariable("CORVALA_FRAMES") != QStringLiteral("normal");
    return wanted && m_framesOnDemand && IsHeadlessShell(m_program);
}

void CBrowserEnvironment::FramesOnDemandFailed(const QString& why) {
    if (!std::exchange(m_framesOnDemand, false))
        return;
    qCWarning(lcBrowser).noquote()
        << "This Chromium cannot give frames on demand (" + why + "); tabs draw as usual.";
}

QString CBrowserEnvironment::LogFile() const {
    if (!m_logFile.isEmpty())
        return m_logFile;
    const QString profile = m_profile.isEmpty() ? UserDataFolder() : m_profile;
    return GetParentFolder(profile) + QStringLiteral("/chromium.log");
}

QString CBrowserEnvironment::MakeTempFolder() {
    // Chromium puts a socket in it, and a socket's path is at most 107 bytes long: a short
    // folder of the system's, not one beside a profile deep in the user's home.
    QString base = QDir::tempPath();
    if (QFile::encodeName(base).size() > 40)
        base = QStringLiteral("/tmp");
    // Named after the process, so that what a killed one left can be told and removed.
    const QString prefix = QStringLiteral("corvala-chromium-");
    for (const QString& left : QDir(base).entryList({prefix + u'*'}, QDir::Dirs)) {
        const qint64 pid = left.mid(prefix.size()).section(u'-', 0, 0).toLongLong();
        if (pid > 0 && pid != ::getpid() && !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)))
            ShellDeleteFile(base + u'/' + left);
    }
    QByteArray name =
        QFile::encodeName(base + u'/' + prefix + QString::number(::getpid())) + "-XXXXXX";
    return ::mkdtemp(name.data()) ? QFile::decodeName(name) : QString();
}

QString CBrowserEnvironment::LoggedError(qint64 from) const {
    QFile log(LogFile());
    if (!log.open(QIODevice::ReadOnly) || !log.seek(from))
        return QString();
    // Chromium's own lines read "[pid:tid:time:ERROR:file(line)] text".
    QString error;
    for (const QByteArray& raw : log.read(1 << 20).split('\n')) {
        const QString line = QString::fromLocal8Bit(raw).trimmed();
        const qsizetype end = line.indexOf(QStringLiteral("] "));
        if (line.startsWith(u'[') && end > 0 &&
            (line.left(end).contains(QStringLiteral(":ERROR:")) ||
             line.left(end).contains(QStringLiteral(":FATAL:"))))
            error = line.mid(end + 2);
    }
    return error;
}

void CBrowserEnvironment::OnLost(const QString& why) {
    if (m_handlingLoss || (m_pid <= 0 && !m_connection))
        return;
    m_handlingLoss = true;
    const bool wasReady = m_ready;
    m_ready = false;
    qCWarning(lcBrowser).noquote() << why;
    StopProcess(!m_hungWhy.isEmpty());
    m_hungWhy.clear();
    if (wasReady)
        ++m_lossCount;
    else
        ++m_failedStarts;
    if (!wasReady && m_failedStarts >= kMaxFailedStarts && !m_shutdown) {
        // Trying on would only make every page wait out its time limit.
        const QString logged = LoggedError(m_logSizeAtStart);
        Fail(QStringLiteral("Chromium could not be started: ") +
             (logged.isEmpty() ? QStringLiteral("it ended before it was ready") : logged));
        m_failedStarts = 0;
        emit lost();
        emit failed();
        m_handlingLoss = false;
        return;
    }
    emit lost();
    if (!m_shutdown) {
        // Start again for the next page; a Chromium that keeps failing to come up is retried
        // less and less often.
        const int delay =
            m_failedStarts == 0 ? 0 : std::min(30000, 250 << std::min(m_failedStarts, 7));
        m_restartTimer->start(delay);
    }
    m_handlingLoss = false;
}

void CBrowserEnvironment::StopProcess(bool hung) {
    m_memoryTimer->stop();
    m_watchTimer->stop();
    m_largeRenderer = false;
    if (CCdpConnection* connection = m_connection) {
        m_connection = nullptr;
        connection->disconnect(this);
        connection->SetEventHandler(QString(), {});
        connection->deleteLater();
    }
    if (const pid_t pid = std::exchange(m_pid, -1); pid > 0 && hung) {
        // A stopped or hung process never answers a request to end: the whole group is
        // killed at once (a stopped process dies of SIGKILL too). One stuck inside the
        // kernel may take a while to go; the main thread does not wait for it for long.
        ::kill(-pid, SIGKILL);
        if (!WaitForProcess(pid, 2000))
            qCWarning(lcBrowser) << "Chromium, process" << pid << "has not ended yet";
        WaitForProcessGroup(pid, 2000);
    } else if (pid > 0) {
        ::kill(pid, SIGTERM);
        if (!WaitForProcess(pid, 3000)) {
            ::kill(pid, SIGKILL);
            WaitForProcess(pid, -1);
        }
        // Helpers that outlive the browser process would still write to the profile and
        // its temporary folder: they are ended, and waited for, before those go.
        ::kill(-pid, SIGTERM);
        if (!WaitForProcessGroup(pid, 3000)) {
            ::kill(-pid, SIGKILL);
            WaitForProcessGroup(pid, 2000);
        }
    }
    if (!m_tempFolder.isEmpty())
        ShellDeleteFile(std::exchange(m_tempFolder, {}));
}

void CBrowserEnvironment::Shutdown() {
    m_shutdown = true;
    m_ready = false;
    m_restartTimer->stop();
    StopProcess();
}
