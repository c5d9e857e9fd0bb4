// Converts one corpus of local pages served on 127.0.0.1 with corvala-batch and with the
// usual alternatives, at the same paper, margins, settle time and concurrency, and reports
// pages per second and peak memory (proportional set size of each contender's whole
// process tree) with the ratios against corvala-batch.
//   compare_bench CORVALA_BATCH PUPPETEER_SCRIPT [PAGES] [JOBS...]
// with COMPARE_RUNS=R for the median of R interleaved rounds, COMPARE_ONLY=a,b for some
// of the contenders only, COMPARE_KEEP=1 to keep the outputs and logs.
#include "Corpus.h"
#include "ProcessMemory.h"
#include "TestHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>

#include <unistd.h>

namespace {

struct Command {
    QString Program;
    QStringList Arguments;
};

struct Result {
    QString Name;
    double Seconds = 0;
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

// Runs the commands `jobs` at a time, sampling the memory of everything running.
Result RunAll(const QString& name, const QList<Command>& commands, int jobs,
              const QString& outDir) {
    Result result;
    result.Name = name;
    QList<QProcess*> running;
    int next = 0;
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer sample;
    sample.start();
    while (next < commands.size() || !running.isEmpty()) {
        while (next < commands.size() && running.size() < jobs) {
            auto* p = new QProcess;
            p->setProgram(commands[next].Program);
            p->setArguments(commands[next].Arguments);
            p->setStandardOutputFile(QProcess::nullDevice());
            p->setStandardErrorFile(outDir +
                                        QStringLiteral("/../%1.log").arg(name.section(u' ', 0, 0)),
                                    QIODevice::Append);
            p->start();
            running << p;
            ++next;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (sample.elapsed() >= 100) {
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
    result.Pdfs = CountPdfs(outDir);
    return result;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir work;
    // COMPARE_KEEP keeps the outputs and each contender's log (its standard error).
    work.setAutoRemove(qEnvironmentVariableIsEmpty("COMPARE_KEEP"));
    if (!work.autoRemove())
        fprintf(stderr, "outputs and logs kept in %s\n", qPrintable(work.path()));
    qputenv("XDG_DATA_HOME", (work.path() + QStringLiteral("/data")).toLocal8Bit());
    QCoreApplication app(argc, argv);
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
    const int settle = 512;
    // COMPARE_RUNS: rounds per contender (default 1). COMPARE_ONLY: a comma-separated list
    // of name beginnings ("corvala,puppeteer") to leave the others out.
    const int runs = std::max(1, qEnvironmentVariableIntValue("COMPARE_RUNS"));
    const QStringList only = qEnvironmentVariable("COMPARE_ONLY").split(u',', Qt::SkipEmptyParts);

    // The server runs in a thread of its own so that it answers while contenders run.
    QThread serverThread;
    serverThread.start();
    auto* server = new TestHttpServer;
    QStringList urls;
    for (const CorpusPage& page : MakeCorpus(pages)) {
        server->Serve(page.Path, {200, page.ContentType, page.Body, {}});
        if (page.Path.endsWith(QStringLiteral(".html")))
            urls << server->Url(page.Path);
    }
    server->moveToThread(&serverThread);
    const QString list = work.path() + QStringLiteral("/urls.txt");
    {
        QFile f(list);
        f.open(QIODevice::WriteOnly);
        f.write(urls.join(u'\n').toUtf8() + '\n');
    }

    const QString wkhtmltopdf = QStandardPaths::findExecutable(QStringLiteral("wkhtmltopdf"));
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    const bool root = ::geteuid() == 0;
    QTextStream out(stdout);
    out << "Corpus: " << urls.size()
        << " pages on 127.0.0.1 (text, tables, images, scripts); Letter "
        << "landscape, no margins, settle " << settle << " ms, untagged.\n"
        << "chromium --print-to-pdf cannot set paper or margins: it prints Letter portrait with "
           "its "
           "default margins.\n\n";

    for (const int jobs : jobsList) {
        // Every contender, as the commands of one run into a given folder, and how many
        // of them run at once.
        struct Contender {
            QString Name;
            std::function<QList<Command>(const QString&)> Commands;
            int Parallel = 1;
        };
        QList<Contender> contenders;
        contenders << Contender{
            QStringLiteral("corvala-batch"),
            [&](const QString& dir) {
                return QList<Command>{
                    {batch,
                     {QStringLiteral("--jobs"), QString::number(jobs), QStringLiteral("--settle"),
                      QString::number(settle), QStringLiteral("--margins"), QStringLiteral("none"),
                      QStringLiteral("--landscape"), QStringLiteral("-o"), dir,
                      QStringLiteral("--list"), list}}};
            },
            1};
        if (!node.isEmpty() && QFile::exists(puppeteer))
            contenders << Contender{
                QStringLiteral("puppeteer-core"),
                [&](const QString& dir) {
                    return QList<Command>{
                        {node,
                         {puppeteer, list, dir, QString::number(jobs), QString::number(settle)}}};
                },
                1};
        if (!wkhtmltopdf.isEmpty())
            contenders << Contender{
                QStringLiteral("wkhtmltopdf"),
                [&](const QString& dir) {
                    QList<Command> each;
                    for (int i = 0; i < urls.size(); ++i) {
                        each << Command{
                            wkhtmltopdf,
                            {QStringLiteral("-q"), QStringLiteral("-O"),
                             QStringLiteral("Landscape"), QStringLiteral("-s"),
                             QStringLiteral("Letter"), QStringLiteral("-T"), QStringLiteral("0"),
                             QStringLiteral("-B"), QStringLiteral("0"), QStringLiteral("-L"),
                             QStringLiteral("0"), QStringLiteral("-R"), QStringLiteral("0"),
                             QStringLiteral("--javascript-delay"), QString::number(settle), urls[i],
                             dir + QStringLiteral("/%1.pdf").arg(i)}};
                    }
                    return each;
                },
                jobs};
        contenders << Contender{
            QStringLiteral("chromium per page"),
            [&](const QString& dir) {
                QList<Command> each;
                for (int i = 0; i < urls.size(); ++i) {
                    QStringList a{QStringLiteral("--headless=new"),
                                  QStringLiteral("--disable-gpu"),
                                  QStringLiteral("--no-first-run"),
                                  QStringLiteral("--disable-background-networking"),
                                  QStringLiteral("--disable-component-update"),
                                  QStringLiteral("--no-pdf-header-footer"),
                                  QStringLiteral("--user-data-dir=%1/profile-%2").arg(dir).arg(i),
                                  QStringLiteral("--virtual-time-budget=%1").arg(settle),
                                  QStringLiteral("--print-to-pdf=%1/%2.pdf").arg(dir).arg(i),
                                  urls[i]};
                    if (root)
                        a.prepend(QStringLiteral("--no-sandbox"));
                    each << Command{QStringLiteral("chromium"), a};
                }
                return each;
            },
            jobs};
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
                const QString dir = work.path() + QStringLiteral("/out-%1-%2").arg(jobs).arg(run++);
                QDir().mkpath(dir);
                rounds[c] << RunAll(contenders[c].Name, contenders[c].Commands(dir),
                                    contenders[c].Parallel, dir);
            }
        }
        QList<Result> results;
        for (QList<Result>& each : rounds) {
            std::sort(each.begin(), each.end(), [](const Result& a, const Result& b) {
                return a.Pdfs / a.Seconds < b.Pdfs / b.Seconds;
            });
            Result median = each[each.size() / 2];
            for (const Result& r : each) {
                median.PeakKiB = std::max(median.PeakKiB, r.PeakKiB);
                median.Ok = median.Ok && r.Ok;
            }
            results << median;
        }

        const Result& ours = results.first();
        out << "jobs " << jobs;
        if (runs > 1)
            out << " (median of " << runs << " rounds; peak memory the highest of them)";
        out << "\n";
        out << QString::asprintf("%-20s %8s %8s %7s %12s %10s %10s\n", "", "pages/s", "seconds",
                                 "PDFs", "peak MiB", "speed vs", "memory vs");
        for (const Result& r : results) {
            const double pps = r.Pdfs / r.Seconds;
            out << QString::asprintf("%-20s %8.2f %8.1f %7d %12.1f %9.2fx %9.2fx%s\n",
                                     r.Name.toLocal8Bit().constData(), pps, r.Seconds, r.Pdfs,
                                     r.PeakKiB / 1024.0, (ours.Pdfs / ours.Seconds) / pps,
                                     double(ours.PeakKiB) / std::max<qint64>(1, r.PeakKiB),
                                     r.Ok ? "" : "  (some runs failed)");
        }
        out << "(\"speed vs\": the first contender's pages per second divided by this one's; "
               "\"memory vs\": the first one's peak divided by this one's.)\n\n";
        out.flush();
    }
    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
