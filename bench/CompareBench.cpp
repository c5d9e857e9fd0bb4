// Converts corpora of pages served on 127.0.0.1 (a generated one, and real documentation
// with its stylesheets and scripts) with corvala-batch and with the usual alternatives, on
// both Chromium builds, at the same paper, margins, settle time and concurrency, and
// reports pages per second, CPU seconds per page and peak memory (proportional set size),
// each of the contender's whole process tree, with the ratios against corvala-batch on the
// headless shell.
//   compare_bench CORVALA_BATCH PUPPETEER_SCRIPT [PAGES] [JOBS...]
// with COMPARE_RUNS=R for the median of R interleaved rounds, COMPARE_ONLY=a,b for some
// of the contenders only, COMPARE_CORPUS=generated or documentation for one corpus only,
// COMPARE_KEEP=1 to keep the outputs and logs, COMPARE_RESULTS=DIR to write compare.csv
// and compare.png there, COMPARE_PROFILE=0 to leave out the per-phase profile,
// COMPARE_SETTLE=MS for a pause after each page's load (default 0; "default" gives each
// contender its own), COMPARE_SERVER=nginx, builtin or both for what serves the corpora
// (default nginx when it is installed: a fast static server; builtin is this program's
// own, in a thread of its own).
// At 2 jobs the desktop program (beside corvala-batch) is a contender too, under an X server
// of the benchmark's own, with Start pressed by xdotool; its pause after a page's load is
// always 512 ms, so compare it at COMPARE_SETTLE=512.
#include "Corpus.h"
#include "ProcessTree.h"
#include "TestHttpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>

#include <cerrno>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr char kDocumentationRoot[] = "/usr/share/doc/python3.11/html";

struct Command {
    QString Program;
    QStringList Arguments;
    QStringList Environment; // NAME=value, added to this process's own
};

struct Result {
    QString Name;
    double Seconds = 0;
    double CpuSeconds = 0; // user and system time of every process the contender ran
    qint64 PeakKiB = 0;
    int Pdfs = 0;
    bool Ok = true;
};

int CountPdfs(const QString& folder) {
    int n = 0;
    for (const QFileInfo& f : QDir(folder).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files))
        n += f.size() > 0;
    return n;
}

// The user and system time of every process this one has reaped, with their own reaped
// children's, and so on down.
double ReapedCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// This process is a subreaper (see main): a browser's helper that outlives the contender
// which started it becomes a child of ours. Reaped here, once the contender's own processes
// have all ended, so that its time counts; a helper still running after `waitMs` is left
// (and said). `keep` are children of ours that are no contender's (the X server, nginx).
void ReapOrphans(int waitMs, const QList<pid_t>& keep) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QList<pid_t> orphans = ProcessTree(::getpid());
        orphans.removeFirst(); // this process
        for (const pid_t kept : keep)
            if (kept > 0)
                for (const pid_t own : ProcessTree(kept))
                    orphans.removeAll(own);
        if (orphans.isEmpty())
            return;
        for (const pid_t pid : orphans)
            ::waitpid(pid, nullptr, WNOHANG); // only our children, the zombies among them
        if (clock.elapsed() >= waitMs) {
            fprintf(stderr, "%lld helper processes of a contender are still running\n",
                    static_cast<long long>(orphans.size()));
            return;
        }
        QThread::msleep(20);
    }
}

// Runs the commands `jobs` at a time, sampling the memory of everything running.
Result RunAll(const QString& name, const QList<Command>& commands, int jobs, const QString& outDir,
              const QString& log, const QList<pid_t>& keep = {}) {
    Result result;
    result.Name = name;
    QList<QProcess*> running;
    int next = 0;
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer sample;
    sample.start();
    const double cpuBefore = ReapedCpuSeconds();
    while (next < commands.size() || !running.isEmpty()) {
        while (next < commands.size() && running.size() < jobs) {
            auto* p = new QProcess;
            p->setProgram(commands[next].Program);
            p->setArguments(commands[next].Arguments);
            if (!commands[next].Environment.isEmpty()) {
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                for (const QString& variable : commands[next].Environment)
                    env.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
                p->setProcessEnvironment(env);
            }
            p->setStandardOutputFile(QProcess::nullDevice());
            p->setStandardErrorFile(log, QIODevice::Append);
            p->start();
            running << p;
            ++next;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Reading every process's memory is work of its own: a few times a second is enough
        // to see the peak of a run that lasts many seconds.
        if (sample.elapsed() >= 250) {
            sample.restart();
            qint64 total = 0;
            for (QProcess* p : running)
                total += TreePssKiB(static_cast<pid_t>(p->processId()));
            result.PeakKiB = std::max(result.PeakKiB, total);
        }
        for (qsizetype i = running.size() - 1; i >= 0; --i) {
            if (running[i]->state() == QProcess::NotRunning) {
                result.Ok = result.Ok && running[i]->exitStatus() == QProcess::NormalExit;
                delete running.takeAt(i);
            }
        }
        QThread::msleep(5);
    }
    result.Seconds = clock.nsecsElapsed() / 1e9;
    ReapOrphans(5000, keep);
    result.CpuSeconds = ReapedCpuSeconds() - cpuBefore;
    result.Pdfs = CountPdfs(outDir);
    return result;
}

// An X server of its own for the desktop program (no window manager: the keys go to the
// window that has the focus). Its display (":N"), or empty when there is none.
QString StartXServer(QProcess& xvfb) {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return QString();
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp")});
    if (!xvfb.waitForStarted(10000))
        return QString();
    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    while (!number.contains('\n') && clock.elapsed() < 10000 && xvfb.waitForReadyRead(1000))
        number += xvfb.readAllStandardOutput();
    number = number.trimmed();
    return number.isEmpty() ? QString() : u':' + QString::fromLatin1(number);
}

// nginx serving `root` on 127.0.0.1, as one process of this user's (no master process, so
// that it reads what this user wrote), with its configuration, temporary files and log in
// `dir`. Its port, or 0 when it is not there or did not start.
quint16 StartNginx(QProcess& nginx, const QString& dir, const QString& root) {
    const QString program = QStandardPaths::findExecutable(
        QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    if (program.isEmpty())
        return 0;
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    QDir().mkpath(dir + QStringLiteral("/temp"));
    const QString conf = dir + QStringLiteral("/nginx.conf");
    QFile f(conf);
    if (!f.open(QIODevice::WriteOnly))
        return 0;
    QTextStream(&f) << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                    << "pid " << dir << "/nginx.pid;\nerror_log " << dir << "/error.log;\n"
                    << "events { worker_connections 1024; }\n"
                    << "http {\n  include /etc/nginx/mime.types;\n"
                    << "  default_type application/octet-stream;\n  access_log off;\n"
                    << "  sendfile on;\n  tcp_nopush on;\n  keepalive_timeout 65;\n"
                    << "  client_body_temp_path " << dir << "/temp/body;\n"
                    << "  proxy_temp_path " << dir << "/temp/proxy;\n"
                    << "  fastcgi_temp_path " << dir << "/temp/fastcgi;\n"
                    << "  uwsgi_temp_path " << dir << "/temp/uwsgi;\n"
                    << "  scgi_temp_path " << dir << "/temp/scgi;\n"
                    << "  server { listen 127.0.0.1:" << port << "; root " << root << "; }\n}\n";
    f.close();
    nginx.setStandardOutputFile(QProcess::nullDevice());
    nginx.setStandardErrorFile(dir + QStringLiteral("/stderr.log"));
    nginx.start(program, {QStringLiteral("-p"), dir, QStringLiteral("-c"), conf});
    if (!nginx.waitForStarted(10000))
        return 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000 && nginx.state() == QProcess::Running) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200))
            return port;
        QThread::msleep(50);
    }
    return 0;
}

// The desktop program given the addresses as it is by a user: a home of its own whose
// documents folder (the default output folder) is `dir`, settings that quit it at the end
// of the run and ask nothing, Start pressed with Ctrl+S once its window is there.
Command DesktopRun(const QString& desktop, const QString& display, const QString& browser,
                   const QStringList& urls, const QString& dir) {
    const QString home = dir + QStringLiteral("/.home");
    const QString config = home + QStringLiteral("/.config");
    QDir().mkpath(config + QStringLiteral("/Tarnwell"));
    auto write = [](const QString& path, const QByteArray& text) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
    };
    write(config + QStringLiteral("/user-dirs.dirs"),
          "XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(dir) + "\"\n");
    write(config + QStringLiteral("/Tarnwell/Corvala.conf"),
          "[Settings]\nAutoCloseApp=1\nAutoCheckUpdate=0\nShowDropBox=0\nOverwrite=11\n");
    const QString script =
        QStringLiteral("\"$0\" \"$@\" & program=$!\n"
                       "until xdotool search --onlyvisible --name '^Corvala$' windowfocus --sync "
                       "key ctrl+s >/dev/null 2>&1; do sleep 0.1; done\n"
                       "wait $program\n");
    QStringList arguments{QStringLiteral("-c"), script, desktop};
    arguments += urls;
    return {QStringLiteral("/bin/sh"),
            arguments,
            {QStringLiteral("HOME=") + home, QStringLiteral("XDG_CONFIG_HOME=") + config,
             QStringLiteral("XDG_DATA_HOME=") + home + QStringLiteral("/.local/share"),
             QStringLiteral("XDG_STATE_HOME=") + home + QStringLiteral("/.local/state"),
             QStringLiteral("DISPLAY=") + display, QStringLiteral("QT_QPA_PLATFORM=xcb"),
             QStringLiteral("CORVALA_CHROMIUM=") + browser}};
}

double CpuPerPage(const Result& r) {
    return r.Pdfs > 0 ? r.CpuSeconds / r.Pdfs : 0;
}

double PagesPerSecond(const Result& r) {
    return r.Seconds > 0 ? r.Pdfs / r.Seconds : 0;
}

// One row of the results: which corpus, how many jobs, which contender and how it did.
struct Row {
    QString Corpus;
    int Jobs = 0;
    Result Median;
    double SpeedRatio = 0;  // corvala-batch (shell) pages/s over this one's
    double MemoryRatio = 0; // corvala-batch (shell) peak over this one's
};

// The pause after a page's load as said in the results: "default" for each contender's own.
QString SettleText(int settle) {
    return settle < 0 ? QStringLiteral("default") : QString::number(settle);
}

void WriteCsv(const QString& path, const QList<Row>& rows, int runs, int settle) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QTextStream out(&f);
    out << "settle_ms,corpus,jobs,contender,pages_per_second,seconds,pdfs,cpu_seconds_per_page,"
           "peak_mib,corvala_speed_ratio,corvala_memory_ratio,rounds,all_runs_ok\n";
    for (const Row& r : rows) {
        out << SettleText(settle) << ',' << r.Corpus << ',' << r.Jobs << ',' << r.Median.Name << ','
            << QString::number(PagesPerSecond(r.Median), 'f', 3) << ','
            << QString::number(r.Median.Seconds, 'f', 2) << ',' << r.Median.Pdfs << ','
            << QString::number(CpuPerPage(r.Median), 'f', 3) << ','
            << QString::number(r.Median.PeakKiB / 1024.0, 'f', 1) << ','
            << QString::number(r.SpeedRatio, 'f', 3) << ','
            << QString::number(r.MemoryRatio, 'f', 3) << ',' << runs << ','
            << (r.Median.Ok ? "yes" : "no") << '\n';
    }
}

// Pages per second as horizontal bars, one group per corpus and job count.
void WriteChart(const QString& path, const QList<Row>& rows, const QString& title) {
    const QList<QColor> colours = {QColor(0x1f, 0x77, 0xb4), QColor(0x6b, 0xae, 0xd6),
                                   QColor(0xd6, 0x27, 0x28), QColor(0xff, 0x98, 0x96),
                                   QColor(0x2c, 0xa0, 0x2c), QColor(0x7f, 0x7f, 0x7f)};
    QStringList names;
    QList<std::pair<QString, int>> groups;
    double top = 0;
    for (const Row& r : rows) {
        if (!names.contains(r.Median.Name))
            names << r.Median.Name;
        if (!groups.contains(std::pair(r.Corpus, r.Jobs)))
            groups << std::pair(r.Corpus, r.Jobs);
        top = std::max(top, PagesPerSecond(r.Median));
    }
    const int bar = 20, gap = 36, left = 190, width = 1000, labelWidth = 70;
    const int height =
        70 + static_cast<int>(groups.size()) * (static_cast<int>(names.size()) * bar + gap);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"), 9);
    p.setFont(font);
    QFont bold = font;
    bold.setBold(true);
    p.setFont(bold);
    p.drawText(QRect(10, 8, width - 20, 24), Qt::AlignLeft | Qt::AlignVCenter, title);
    p.setFont(font);
    const double scale = (width - left - labelWidth - 20) / std::max(top, 0.01);
    int y = 50;
    for (const auto& [corpus, jobs] : groups) {
        p.setFont(bold);
        p.drawText(QRect(10, y - 18, width, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("%1, %2 jobs (pages per second)").arg(corpus).arg(jobs));
        p.setFont(font);
        for (const Row& r : rows) {
            if (r.Corpus != corpus || r.Jobs != jobs)
                continue;
            const int i = static_cast<int>(names.indexOf(r.Median.Name));
            const int top = y + i * bar;
            const double pps = PagesPerSecond(r.Median);
            p.setPen(Qt::black);
            p.drawText(QRect(10, top, left - 16, bar), Qt::AlignRight | Qt::AlignVCenter,
                       r.Median.Name);
            p.fillRect(QRectF(left, top + 3, pps * scale, bar - 6), colours[i % colours.size()]);
            p.drawText(QRectF(left + pps * scale + 6, top, labelWidth, bar),
                       Qt::AlignLeft | Qt::AlignVCenter, QString::number(pps, 'f', 2));
        }
        y += static_cast<int>(names.size()) * bar + gap;
    }
    p.end();
    image.save(path);
}

// Where the time of corvala-batch's pages went, from its phase log.
void PrintProfile(QTextStream& out, const QString& log, const Result& run, int jobs) {
    const QStringList phases = {"load", "settle", "name", "render", "write"};
    QList<QList<double>> values(phases.size());
    QList<double> totals;
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const qsizetype at = line.indexOf("corvala.phases: ");
        if (at < 0)
            continue;
        const QList<QByteArray> words = line.mid(at + 16).split(' ');
        double total = 0;
        bool ok = words.size() > phases.size();
        for (qsizetype i = 0; ok && i < phases.size(); ++i) {
            const double ms = words[i].mid(words[i].indexOf('=') + 1).toDouble(&ok);
            ok = ok && words[i].startsWith(phases[i].toLatin1() + '=') && ms >= 0;
            if (ok) {
                values[i] << ms;
                total += ms;
            }
        }
        if (ok)
            totals << total;
    }
    if (totals.isEmpty())
        return;
    auto median = [](QList<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    auto sum = [](const QList<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); };
    const double all = sum(totals);
    out << "Where corvala-batch's time goes (headless shell, " << jobs << " jobs, " << totals.size()
        << " pages, one run):\n";
    out << QString::asprintf("  %-8s %10s %10s %8s\n", "phase", "median ms", "mean ms", "share");
    for (qsizetype i = 0; i < phases.size(); ++i) {
        if (values[i].isEmpty())
            continue;
        out << QString::asprintf("  %-8s %10.0f %10.0f %7.0f%%\n", qPrintable(phases[i]),
                                 median(values[i]), sum(values[i]) / values[i].size(),
                                 100 * sum(values[i]) / all);
    }
    out << QString::asprintf("  %-8s %10.0f %10.0f\n", "page", median(totals), all / totals.size());
    out << QString::asprintf(
        "  The frames were busy with a page %.0f%% of the run (%.1f s of %d x %.1f s); the rest "
        "is Chromium's start and end and the gaps between pages.\n\n",
        100 * all / 1000 / (jobs * run.Seconds), all / 1000, jobs, run.Seconds);
}

} // namespace

int main(int argc, char** argv) {
    // Each table as soon as it is measured, also into a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Orphans of the contenders' processes come to this process to be reaped, and their CPU
    // time with them.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    QTemporaryDir work;
    // COMPARE_KEEP keeps the outputs and each contender's log (its standard error).
    work.setAutoRemove(qEnvironmentVariableIsEmpty("COMPARE_KEEP"));
    if (!work.autoRemove())
        fprintf(stderr, "outputs and logs kept in %s\n", qPrintable(work.path()));
    qputenv("XDG_DATA_HOME", (work.path() + QStringLiteral("/data")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen"); // the chart is drawn without a display
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        QTextStream(stderr)
            << "usage: compare_bench CORVALA_BATCH PUPPETEER_SCRIPT [PAGES] [JOBS...]\n";
        return 2;
    }
    const QString batch = args[1];
    const QString puppeteer = args[2];
    const int pages = args.size() > 3 ? std::max(1, args[3].toInt()) : 50;
    QList<int> jobsList;
    for (int i = 4; i < args.size(); ++i)
        jobsList << std::max(1, args[i].toInt());
    if (jobsList.isEmpty())
        jobsList = {2, 5};
    // The pause after each page's load, the same for every contender: 0 compares the
    // engines (COMPARE_SETTLE=512 is corvala-batch's own default); "default" (-1 here)
    // leaves each contender its own (corvala-batch 512 ms, wkhtmltopdf 200 ms, the script
    // and a Chromium per page none).
    const int settle = qEnvironmentVariable("COMPARE_SETTLE") == QStringLiteral("default")
                           ? -1
                           : std::max(0, qEnvironmentVariableIntValue("COMPARE_SETTLE"));
    // COMPARE_RUNS: rounds per contender (default 1). COMPARE_ONLY: a comma-separated list
    // of name beginnings ("corvala,puppeteer") to leave the others out.
    const int runs = std::max(1, qEnvironmentVariableIntValue("COMPARE_RUNS"));
    const QStringList only = qEnvironmentVariable("COMPARE_ONLY").split(u',', Qt::SkipEmptyParts);
    const QString corpusWanted = qEnvironmentVariable("COMPARE_CORPUS");
    const QString resultsDir = qEnvironmentVariable("COMPARE_RESULTS");
    const bool profile = qEnvironmentVariable("COMPARE_PROFILE") != QStringLiteral("0");

    // The built-in server runs in a thread of its own so that it answers while contenders
    // run; nginx serves the same files from a folder.
    QThread serverThread;
    serverThread.start();
    auto* server = new TestHttpServer;
    const QString www = work.path() + QStringLiteral("/www");
    QProcess nginx;
    const QString serverWanted = qEnvironmentVariable("COMPARE_SERVER");
    const bool wantNginx = serverWanted != QStringLiteral("builtin");
    const quint16 nginxPort =
        wantNginx ? StartNginx(nginx, work.path() + QStringLiteral("/nginx"), www) : 0;
    if (wantNginx && nginxPort == 0)
        fprintf(stderr, "no nginx: the corpora are served by the built-in server only\n");
    const bool useNginx = nginxPort != 0;
    const bool useBuiltin = !useNginx || serverWanted == QStringLiteral("both");
    struct Corpus {
        QString Name;
        QString Description;
        QStringList Urls;
        QString List;
    };
    QList<Corpus> corpora;
    // A corpus as each server gives it.
    auto add = [&](const QString& name, const QString& description, const QList<CorpusPage>& files,
                   const QString& prefix) {
        Corpus builtin{name, description, {}, {}};
        Corpus served{name, description + QStringLiteral(", served by nginx"), {}, {}};
        for (const CorpusPage& page : files) {
            const QString path = prefix + page.Path;
            if (useBuiltin)
                server->Serve(path, {200, page.ContentType, page.Body, page.Headers});
            if (useNginx) {
                QDir().mkpath(QFileInfo(www + path).absolutePath());
                QFile f(www + path);
                if (f.open(QIODevice::WriteOnly))
                    f.write(page.Body);
            }
            if (page.Path.endsWith(QStringLiteral(".html"))) {
                builtin.Urls << server->Url(path);
                served.Urls << QStringLiteral("http://127.0.0.1:%1%2").arg(nginxPort).arg(path);
            }
        }
        if (useNginx && !served.Urls.isEmpty()) {
            if (useBuiltin)
                served.Name += QStringLiteral(" nginx");
            corpora << served;
        }
        if (useBuiltin && !builtin.Urls.isEmpty()) {
            if (useNginx)
                builtin.Name += QStringLiteral(" builtin");
            corpora << builtin;
        }
    };
    if (corpusWanted.isEmpty() || corpusWanted == QStringLiteral("generated"))
        add(QStringLiteral("generated"),
            QStringLiteral("generated pages (text, tables, images, scripts)"), MakeCorpus(pages),
            QString());
    if (corpusWanted.isEmpty() || corpusWanted == QStringLiteral("documentation")) {
        const QList<CorpusPage> docs =
            LoadDocumentationCorpus(QString::fromLatin1(kDocumentationRoot), pages);
        if (docs.isEmpty())
            fprintf(stderr, "no documentation corpus: %s is missing (Debian's python3.11-doc)\n",
                    kDocumentationRoot);
        else
            add(QStringLiteral("documentation"),
                QStringLiteral("pages of the Python 3.11 documentation with their "
                               "stylesheets, scripts and images"),
                docs, QStringLiteral("/doc"));
    }
    server->moveToThread(&serverThread);
    for (Corpus& corpus : corpora) {
        corpus.List = work.path() + QStringLiteral("/urls-%1.txt").arg(corpus.Name);
        QFile f(corpus.List);
        f.open(QIODevice::WriteOnly);
        f.write(corpus.Urls.join(u'\n').toUtf8() + '\n');
    }

    const QString wkhtmltopdf = QStandardPaths::findExecutable(QStringLiteral("wkhtmltopdf"));
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("chromium-headless-shell"));
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    const bool root = ::geteuid() == 0;
    // The desktop program beside corvala-batch (built beside it), at 2 jobs: a list
    // converts two pages at a time.
    const QString desktop = QFileInfo(batch).absolutePath() + QStringLiteral("/corvala");
    QProcess xvfb;
    const bool wantDesktop =
        QFileInfo(desktop).isExecutable() && !shell.isEmpty() &&
        (only.isEmpty() || std::any_of(only.begin(), only.end(), [](const QString& o) {
             return QStringLiteral("desktop").startsWith(o);
         }));
    const QString display = wantDesktop ? StartXServer(xvfb) : QString();
    // The servers are no contender's: their processes stay.
    const QList<pid_t> keep{static_cast<pid_t>(xvfb.processId()),
                            static_cast<pid_t>(nginx.processId())};
    if (wantDesktop && display.isEmpty())
        fprintf(stderr, "no desktop contender: it needs Xvfb and xdotool\n");
    QTextStream out(stdout);
    out << "Letter landscape, no margins, settle "
        << (settle < 0 ? QStringLiteral("each contender's own") : SettleText(settle) + " ms")
        << ", untagged.\n"
        << "chromium --print-to-pdf cannot set paper or margins: it prints Letter portrait with "
           "its default margins.\n\n";

    QList<Row> rows;
    for (const Corpus& corpus : corpora) {
        out << "Corpus: " << corpus.Urls.size() << " " << corpus.Description
            << ", on 127.0.0.1.\n\n";
        for (const int jobs : jobsList) {
            // Every contender, as the commands of one run into a given folder, and how many
            // of them run at once.
            struct Contender {
                QString Name;
                std::function<QList<Command>(const QString&)> Commands;
                int Parallel = 1;
            };
            auto corvala = [&](const QString& browser) {
                return [&, browser](const QString& dir) {
                    QStringList a{QStringLiteral("--jobs"),
                                  QString::number(jobs),
                                  QStringLiteral("--margins"),
                                  QStringLiteral("none"),
                                  QStringLiteral("--landscape"),
                                  QStringLiteral("-o"),
                                  dir,
                                  QStringLiteral("--list"),
                                  corpus.List};
                    if (settle >= 0)
                        a << QStringLiteral("--settle") << QString::number(settle);
                    return QList<Command>{
                        {batch, a, {QStringLiteral("CORVALA_CHROMIUM=") + browser}}};
                };
            };
            auto script = [&](const QString& browser) {
                return [&, browser](const QString& dir) {
                    return QList<Command>{{node,
                                           {puppeteer, corpus.List, dir, QString::number(jobs),
                                            QString::number(std::max(0, settle))},
                                           {QStringLiteral("PUPPETEER_CHROMIUM=") + browser}}};
                };
            };
            QList<Contender> contenders;
            if (!shell.isEmpty())
                contenders << Contender{QStringLiteral("corvala shell"), corvala(shell), 1};
            if (!chromium.isEmpty())
                contenders << Contender{QStringLiteral("corvala chromium"), corvala(chromium), 1};
            if (!node.isEmpty() && QFile::exists(puppeteer)) {
                if (!shell.isEmpty())
                    contenders << Contender{QStringLiteral("puppeteer shell"), script(shell), 1};
                if (!chromium.isEmpty())
                    contenders << Contender{QStringLiteral("puppeteer chromium"), script(chromium),
                                            1};
            }
            if (!wkhtmltopdf.isEmpty())
                contenders << Contender{
                    QStringLiteral("wkhtmltopdf"),
                    [&](const QString& dir) {
                        QList<Command> each;
                        for (int i = 0; i < corpus.Urls.size(); ++i) {
                            QStringList a{QStringLiteral("-q"),        QStringLiteral("-O"),
                                          QStringLiteral("Landscape"), QStringLiteral("-s"),
                                          QStringLiteral("Letter"),    QStringLiteral("-T"),
                                          QStringLiteral("0"),         QStringLiteral("-B"),
                                          QStringLiteral("0"),         QStringLiteral("-L"),
                                          QStringLiteral("0"),         QStringLiteral("-R"),
                                          QStringLiteral("0")};
                            if (settle >= 0)
                                a << QStringLiteral("--javascript-delay")
                                  << QString::number(settle);
                            a << corpus.Urls[i] << dir + QStringLiteral("/%1.pdf").arg(i);
                            each << Command{wkhtmltopdf, a, {}};
                        }
                        return each;
                    },
                    jobs};
            if (!chromium.isEmpty())
                contenders << Contender{
                    QStringLiteral("chromium per page"),
                    [&](const QString& dir) {
                        QList<Command> each;
                        for (int i = 0; i < corpus.Urls.size(); ++i) {
                            QStringList a{
                                QStringLiteral("--headless=new"),
                                QStringLiteral("--disable-gpu"),
                                QStringLiteral("--no-first-run"),
                                QStringLiteral("--disable-background-networking"),
                                QStringLiteral("--disable-component-update"),
                                QStringLiteral("--no-pdf-header-footer"),
                                QStringLiteral("--user-data-dir=%1/profile-%2").arg(dir).arg(i),
                                QStringLiteral("--print-to-pdf=%1/%2.pdf").arg(dir).arg(i),
                                corpus.Urls[i]};
                            // A budget of 0 makes Chromium wait for ever: no pause, no flag.
                            if (settle > 0)
                                a.insert(a.size() - 1,
                                         QStringLiteral("--virtual-time-budget=%1").arg(settle));
                            if (root)
                                a.prepend(QStringLiteral("--no-sandbox"));
                            each << Command{chromium, a, {}};
                        }
                        return each;
                    },
                    jobs};
            if (!display.isEmpty() && jobs == 2)
                contenders << Contender{QStringLiteral("desktop shell"),
                                        [&](const QString& dir) {
                                            return QList<Command>{DesktopRun(
                                                desktop, display, shell, corpus.Urls, dir)};
                                        },
                                        1};
            if (!only.isEmpty()) {
                contenders.removeIf([&](const Contender& c) {
                    return std::none_of(only.begin(), only.end(),
                                        [&](const QString& o) { return c.Name.startsWith(o); });
                });
            }
            if (contenders.isEmpty())
                break;

            // Rounds of every contender in turn, so that a slower or busier spell of this
            // shared machine falls on all of them alike; the median round of each counts.
            QList<QList<Result>> rounds(contenders.size());
            int run = 0;
            for (int round = 0; round < runs; ++round) {
                for (qsizetype c = 0; c < contenders.size(); ++c) {
                    // A Chromium per page is many times slower than the rest: one round.
                    if (round > 0 && contenders[c].Name == QStringLiteral("chromium per page"))
                        continue;
                    const QString dir =
                        work.path() +
                        QStringLiteral("/out-%1-%2-%3").arg(corpus.Name).arg(jobs).arg(run++);
                    QDir().mkpath(dir);
                    const QString log =
                        work.path() + QStringLiteral("/%1.log").arg(
                                          QString(contenders[c].Name).replace(u' ', u'-'));
                    rounds[c] << RunAll(contenders[c].Name, contenders[c].Commands(dir),
                                        contenders[c].Parallel, dir, log, keep);
                }
            }
            QList<Result> results;
            for (QList<Result>& each : rounds) {
                std::sort(each.begin(), each.end(), [](const Result& a, const Result& b) {
                    return PagesPerSecond(a) < PagesPerSecond(b);
                });
                Result median = each[each.size() / 2];
                for (const Result& r : each) {
                    median.PeakKiB = std::max(median.PeakKiB, r.PeakKiB);
                    median.Ok = median.Ok && r.Ok;
                }
                results << median;
            }

            const Result& ours = results.first();
            out << corpus.Name << ", jobs " << jobs;
            if (runs > 1)
                out << " (median of " << runs
                    << " rounds, chromium per page one; peak memory the highest of them)";
            out << "\n";
            out << QString::asprintf("%-20s %8s %8s %7s %10s %12s %10s %10s\n", "", "pages/s",
                                     "seconds", "PDFs", "CPU s/page", "peak MiB", "speed vs",
                                     "memory vs");
            auto find = [&](const QString& name) -> const Result* {
                for (const Result& r : results) {
                    if (r.Name == name)
                        return &r;
                }
                return nullptr;
            };
            for (const Result& r : results) {
                const double pps = PagesPerSecond(r);
                Row row{corpus.Name, jobs, r, pps > 0 ? PagesPerSecond(ours) / pps : 0,
                        double(ours.PeakKiB) / std::max<qint64>(1, r.PeakKiB)};
                rows << row;
                out << QString::asprintf("%-20s %8.2f %8.1f %7d %10.2f %12.1f %9.2fx %9.2fx%s\n",
                                         r.Name.toLocal8Bit().constData(), pps, r.Seconds, r.Pdfs,
                                         CpuPerPage(r), r.PeakKiB / 1024.0, row.SpeedRatio,
                                         row.MemoryRatio, r.Ok ? "" : "  (some runs failed)");
            }
            out << "(\"speed vs\": the first contender's pages per second divided by this one's; "
                   "\"memory vs\": the first one's peak divided by this one's.)\n";
            // The aims, each a ratio within this one run.
            const struct {
                const char* Ours;
                const char* Theirs;
                double Aim;
            } aims[] = {{"corvala shell", "puppeteer shell", 1.15},
                        {"corvala chromium", "puppeteer chromium", 1.0},
                        {"corvala shell", "wkhtmltopdf", 1.1},
                        {"corvala shell", "puppeteer chromium", 1.5},
                        {"desktop shell", "corvala shell", 0.9}};
            for (const auto& aim : aims) {
                const Result* a = find(QString::fromLatin1(aim.Ours));
                const Result* b = find(QString::fromLatin1(aim.Theirs));
                if (!a || !b || PagesPerSecond(*b) <= 0)
                    continue;
                // The desktop always pauses 512 ms after a page's load: only that pause
                // compares it with corvala-batch.
                if (QLatin1String(aim.Ours).startsWith(QLatin1String("desktop")) && settle != 512) {
                    out << "  desktop shell pauses 512 ms after each load: its aim is checked at "
                           "COMPARE_SETTLE=512\n";
                    continue;
                }
                const double ratio = PagesPerSecond(*a) / PagesPerSecond(*b);
                out << QString::asprintf("  %-17s vs %-19s %5.2fx (aim %.2fx) %s\n", aim.Ours,
                                         aim.Theirs, ratio, aim.Aim,
                                         ratio >= aim.Aim ? "met" : "NOT MET");
            }
            // What a page costs the machine: CPU no more than wkhtmltopdf's, memory no more
            // than the script's on the same shell.
            const Result* shellRun = find(QStringLiteral("corvala shell"));
            if (const Result* wk = find(QStringLiteral("wkhtmltopdf")); shellRun && wk)
                out << QString::asprintf("  CPU s/page: corvala shell %.2f, wkhtmltopdf %.2f "
                                         "(aim: no more) %s\n",
                                         CpuPerPage(*shellRun), CpuPerPage(*wk),
                                         CpuPerPage(*shellRun) <= CpuPerPage(*wk) ? "met"
                                                                                  : "NOT MET");
            if (const Result* pup = find(QStringLiteral("puppeteer shell")); shellRun && pup)
                out << QString::asprintf("  peak MiB: corvala shell %.0f, puppeteer shell %.0f "
                                         "(aim: no more) %s\n",
                                         shellRun->PeakKiB / 1024.0, pup->PeakKiB / 1024.0,
                                         shellRun->PeakKiB <= pup->PeakKiB ? "met" : "NOT MET");
            out << "\n";
            out.flush();

            // One more run of corvala-batch on the shell, its pages' phases logged.
            if (profile && jobs == jobsList.first() && !shell.isEmpty() &&
                (only.isEmpty() || find(QStringLiteral("corvala shell")))) {
                const QString dir = work.path() + QStringLiteral("/profile-%1").arg(corpus.Name);
                QDir().mkpath(dir);
                const QString log = dir + QStringLiteral(".log");
                QList<Command> commands = corvala(shell)(dir);
                commands[0].Environment
                    << QStringLiteral("QT_LOGGING_RULES=corvala.phases.debug=true");
                const Result r = RunAll(QStringLiteral("profile"), commands, 1, dir, log, keep);
                PrintProfile(out, log, r, jobs);
                out.flush();
            }
        }
    }
    if (!resultsDir.isEmpty() && !rows.isEmpty()) {
        QDir().mkpath(resultsDir);
        WriteCsv(resultsDir + QStringLiteral("/compare.csv"), rows, runs, settle);
        WriteChart(resultsDir + QStringLiteral("/compare.png"), rows,
                   QStringLiteral("Pages per second, higher is better: %1 pages a corpus, settle "
                                  "%2 ms, median of %3 round%4")
                       .arg(pages)
                       .arg(SettleText(settle))
                       .arg(runs)
                       .arg(runs > 1 ? QStringLiteral("s") : QString()));
        out << "Written: " << resultsDir << "/compare.csv and compare.png\n";
    }
    for (QProcess* own : {&xvfb, &nginx}) {
        if (own->state() != QProcess::NotRunning) {
            own->terminate();
            own->waitForFinished(5000);
        }
    }
    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
