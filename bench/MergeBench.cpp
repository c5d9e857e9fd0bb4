// Merging many page PDFs into one: Corvala's merge (in-process, with its outline and links)
// beside pdfunite on the same files. Each merge runs as a process of its own, so that its
// time and its peak memory are that process's alone.
//
//   merge_bench CORVALA_BATCH [INPUTS [ROUNDS]]
//       prints INPUTS page PDFs (the documentation corpus, then generated pages) once into a
//       cache folder, then merges them ROUNDS times with each (interleaved), and twice as
//       many inputs (each file twice, as a crawl of that size would give)
//   merge_bench --merge OUTPUT INPUT...
//       one merge, as the program does it
#include "Corpus.h"
#include "TestHttpServer.h"
#include "conversion/PdfBook.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Where this folder doesn't exist, the corpus loader returns nothing and all the inputs are
// generated pages.
constexpr char kDocumentationRoot[] = "/usr/share/doc/python3.11/html";

// Times are in seconds. Status keeps -1 unless the process exited by itself, so a failed fork, a
// failed wait and death by a signal all look like a failure to the caller.
struct Measure {
    double Wall = 0;
    double Cpu = 0;
    double PeakMiB = 0;
    int Status = -1;
};

// Runs a program to its end; its wall and CPU time and its peak resident memory.
Measure RunMeasured(const QString& program, const QStringList& args) {
    // Holds the encoded bytes that argv merely points into, so it has to live until the exec. Both
    // are built before the fork, which leaves the child little to do.
    std::vector<QByteArray> owned{QFile::encodeName(program)};
    for (const QString& arg : args)
        owned.push_back(QFile::encodeName(arg));
    std::vector<char*> argv;
    for (QByteArray& arg : owned)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = ::fork();
    // The child's standard output is discarded so that it can't mix with the result table; its
    // errors still show. _exit skips the exit handlers and buffered output copied from the parent,
    // and 127 reports a program that couldn't be started.
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    Measure m;
    int status = 0;
    rusage usage{};
    // wait4 returns the usage of this one child, where RUSAGE_CHILDREN would mix in the children
    // of earlier rounds.
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) < 0)
        return m;
    m.Wall = clock.elapsed() / 1000.0;
    // User and system time together; a program working on several threads can show more CPU than
    // wall time.
    m.Cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
            (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // Linux gives ru_maxrss in KiB.
    m.PeakMiB = usage.ru_maxrss / 1024.0;
    m.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m;
}

// Sorts its own copy. An even number of values gives the upper of the middle two (1, 2, 3, 4 gives
// 3), and no values give 0.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

int PageCount(const QString& pdf) {
    QProcess info;
    // The "--" keeps a path that starts with a dash from being read as an option. If pdfinfo can't
    // run or prints no "Pages:" line, the result is -1, which the table shows as failed.
    info.start(QStringLiteral("pdfinfo"), {QStringLiteral("--"), pdf});
    info.waitForFinished(600000);
    for (const QString& line : QString::fromUtf8(info.readAllStandardOutput()).split(u'\n')) {
        if (line.startsWith(QStringLiteral("Pages:")))
            return line.mid(6).trimmed().toInt();
    }
    return -1;
}

// The page PDFs, printed once by corvala-batch and kept for later runs.
QStringList PrepareInputs(const QString& batch, int count) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                           QStringLiteral("/corvala-merge-bench/%1").arg(count);
    QDir dir(folder);
    QStringList files = dir.entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    // The cache is used when it holds at least count files; otherwise it is emptied and printed
    // afresh, not topped up. The count is part of the folder's name, so runs of different sizes
    // keep separate caches.
    if (files.size() < count) {
        dir.removeRecursively();
        QDir().mkpath(folder);
        QThread serverThread;
        serverThread.start();
        // The server needs a thread of its own, as this one blocks while the batch program runs
        // and couldn't answer its requests. It has no parent because Qt won't move an object that
        // has one, and its pages are registered before the move, while no other thread uses it.
        auto* server = new TestHttpServer;
        QStringList urls;
        for (const CorpusPage& page :
             LoadDocumentationCorpus(QString::fromLatin1(kDocumentationRoot), count)) {
            server->Serve(QStringLiteral("/doc") + page.Path,
                          {200, page.ContentType, page.Body, page.Headers});
            // Stylesheets, images and the like are served for the pages to load, but only the
            // pages go on the list to print.
            if (page.Path.endsWith(QStringLiteral(".html")))
                urls << server->Url(QStringLiteral("/doc") + page.Path);
        }
        // Makes up the shortfall: if 400 of 1000 pages came from the documentation, 600 are
        // generated. With no shortfall this still serves the generated images, but adds no
        // address.
        for (const CorpusPage& page : MakeCorpus(std::max(0, count - int(urls.size())))) {
            server->Serve(page.Path, {200, page.ContentType, page.Body, page.Headers});
            if (page.Path.endsWith(QStringLiteral(".html")))
                urls << server->Url(page.Path);
        }
        server->moveToThread(&serverThread);
        const QString list = folder + QStringLiteral("/list.txt");
        QFile out(list);
        out.open(QIODevice::WriteOnly);
        out.write(urls.join(u'\n').toUtf8() + '\n');
        // Closed before the batch program starts, so that the list is completely written when it
        // is read.
        out.close();
        fprintf(stderr, "printing %lld pages into %s ...\n", static_cast<long long>(urls.size()),
                qPrintable(folder));
        QProcess print;
        print.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        print.start(batch, {QStringLiteral("--quiet"), QStringLiteral("--settle"),
                            QStringLiteral("0"), QStringLiteral("--tagged"), QStringLiteral("-o"),
                            folder, QStringLiteral("--list"), list});
        print.waitForFinished(-1);
        // Deletion is handed to the server's own thread, where the object now lives. The wait
        // matters because destroying a QThread that is still running aborts the program.
        QMetaObject::invokeMethod(server, &QObject::deleteLater);
        serverThread.quit();
        serverThread.wait();
        files = dir.entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    }
    QStringList paths;
    for (const QString& file : files)
        paths << folder + u'/' + file;
    return paths;
}

// The first argument is the output and the rest are inputs in book order. Each part gets an
// address by its position, so a file given twice still makes two parts with different addresses.
int MergeOnce(const QStringList& args) {
    std::vector<CBookPart> parts;
    for (int i = 1; i < args.size(); ++i)
        parts.push_back({args[i], QStringLiteral("http://bench.test/%1").arg(i), QString(), false});
    QFile(args[0]).open(QIODevice::WriteOnly);
    const CBookResult result = WriteBook(parts, {}, args[0]);
    if (!result.Error.isEmpty()) {
        fprintf(stderr, "%s\n", qPrintable(result.Error));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // This is the branch the benchmark reaches when it starts itself as a child for a Corvala
    // merge; the exit code becomes that round's Status.
    if (args.size() > 2 && args[1] == QStringLiteral("--merge"))
        return MergeOnce(args.mid(2));
    if (args.size() < 2) {
        fprintf(stderr, "usage: merge_bench CORVALA_BATCH [INPUTS [ROUNDS]]\n");
        return 2;
    }
    // Text that isn't a number converts to 0 and so becomes the minimum, 2 inputs here and 1 round
    // below.
    const int count = args.size() > 2 ? std::max(2, args[2].toInt()) : 1000;
    const int rounds = args.size() > 3 ? std::max(1, args[3].toInt()) : 3;
    const QStringList inputs = PrepareInputs(args[1], count);
    const QString self = QCoreApplication::applicationFilePath();
    // Empty if pdfunite isn't installed; the exec then fails and its rows say "failed" while
    // Corvala is still measured.
    const QString unite = QStandardPaths::findExecutable(QStringLiteral("pdfunite"));
    const QString work = QDir::tempPath() + QStringLiteral("/corvala-merge-bench");
    QDir().mkpath(work);
    QTextStream out(stdout);
    out << "inputs | contender | pages | wall s | CPU s | peak MiB\n"
        << "---|---|---|---|---|---\n";
    out.flush();
    for (const QStringList& set : {inputs, inputs + inputs}) {
        std::vector<double> wall[2], cpu[2], peak[2];
        int pages[2] = {0, 0};
        const QString outputs[2] = {work + QStringLiteral("/corvala.pdf"),
                                    work + QStringLiteral("/pdfunite.pdf")};
        for (int round = 0; round < rounds; ++round) {
            // Alternating within a round spreads a slow change in the machine's load or
            // temperature over both contenders.
            for (int which = 0; which < 2; ++which) {
                // Both start without an output file, so a result left by the round before can't be
                // counted as this one's.
                QFile::remove(outputs[which]);
                // The two take their arguments in opposite order: the output comes first for
                // --merge and last for pdfunite.
                const Measure m = which == 0
                                      ? RunMeasured(self, QStringList{"--merge", outputs[0]} + set)
                                      : RunMeasured(unite, set + QStringList{outputs[1]});
                // A failed merge adds no sample, so the medians come from successful runs only.
                if (m.Status != 0) {
                    pages[which] = -1;
                    continue;
                }
                wall[which].push_back(m.Wall);
                cpu[which].push_back(m.Cpu);
                peak[which].push_back(m.PeakMiB);
                pages[which] = PageCount(outputs[which]);
            }
        }
        const char* names[2] = {"Corvala (qpdf)", "pdfunite"};
        for (int which = 0; which < 2; ++which) {
            out << set.size() << " | " << names[which] << " | ";
            if (pages[which] < 0) {
                out << "failed | | |\n";
                continue;
            }
            out << pages[which] << " | " << QString::number(Median(wall[which]), 'f', 2) << " | "
                << QString::number(Median(cpu[which]), 'f', 2) << " | "
                << QString::number(Median(peak[which]), 'f', 0) << "\n";
        }
        // Shows the first set's rows before the longer merges of the doubled set begin.
        out.flush();
    }
    // Removes the merged outputs only; the printed inputs are in the cache folder and stay for the
    // next run.
    QDir(work).removeRecursively();
    return 0;
}
