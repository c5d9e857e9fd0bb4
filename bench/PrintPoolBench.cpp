// Prints a corpus of local pages through the browser pool, once with 1 frame and once with
// 5, and reports pages per second and peak memory of Chromium and of this process.
//   print_pool_bench [PAGES]   (default 30)
#include "Corpus.h"
#include "ProcessTree.h"
#include "TestHttpServer.h"
#include "browser/BrowserEnvironment.h"
#include "conversion/PrintToPDFBrowserManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

// Printed and Failed together count the finished pages, and Run stops once their sum reaches the
// number of addresses.
struct Outcome {
    int Printed = 0;
    int Failed = 0;
    double Seconds = 0;
    qint64 PeakChromiumKiB = 0;
};

// Prints every address through a fresh environment and pool of `frames` browsers, writing "<page
// index>.pdf" into outDir. A single thread drives it all: the loop polls each lane's request and
// lets Qt's event loop work in between.
Outcome Run(const QStringList& urls, int frames, const QString& outDir) {
    CBrowserEnvironment env;
    env.Create();
    CPrintToPDFBrowserManager pool;
    pool.Create(frames, &env);
    // Start-up goes on through events, so they must be pumped here. Testing HasFailed as well
    // keeps a failed start from waiting forever.
    while (!env.IsReady() && !env.HasFailed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    Outcome outcome;
    QTimer sampler;
    // The lambda holds references to outcome and env. The sampler is declared after both and so is
    // destroyed first.
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        outcome.PeakChromiumKiB = std::max(outcome.PeakChromiumKiB, TreePssKiB(env.ProcessId()));
    });
    sampler.start(200);

    // One browser's state: Page -1 is idle, Load without Print is loading, and both set is
    // printing.
    struct Slot {
        int Page = -1;
        CTabRequestPtr Load;
        CTabRequestPtr Print;
    };
    QList<Slot> lanes(frames);
    int next = 0;
    PDFSettings settings; // the program's start values: Letter landscape, no margins
    QElapsedTimer clock;
    clock.start();
    while (outcome.Printed + outcome.Failed < urls.size()) {
        for (int i = 0; i < frames; ++i) {
            CPrintToPDFBrowserWnd& browser = pool.GetAt(i)->Browser;
            Slot& slot = lanes[i];
            if (slot.Page < 0) {
                if (next < urls.size()) {
                    // Clearing Print matters: the request left from the previous page would make
                    // this one look printed already.
                    slot = {next++, nullptr, nullptr};
                    slot.Load = browser.LoadPage(urls[slot.Page]);
                }
                continue;
            }
            if (!slot.Print && slot.Load->IsAnswered()) {
                if (slot.Load->Succeeded()) {
                    slot.Print = browser.PrintPageToPdf(
                        QStringLiteral("%1/%2.pdf").arg(outDir).arg(slot.Page), settings);
                } else {
                    ++outcome.Failed;
                    slot.Page = -1;
                }
            } else if (slot.Print && slot.Print->IsAnswered()) {
                // The conditional yields the counter itself, not a copy, so the increment lands in
                // the chosen one.
                ++(slot.Print->Succeeded() ? outcome.Printed : outcome.Failed);
                slot.Page = -1;
            }
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    outcome.Seconds = clock.nsecsElapsed() / 1e9;
    // One last sample, so that a run shorter than the 200 ms interval still has a figure.
    outcome.PeakChromiumKiB = std::max(outcome.PeakChromiumKiB, TreePssKiB(env.ProcessId()));
    return outcome;
}

} // namespace

int main(int argc, char** argv) {
    // A profile of its own: the benchmark never touches the user's data.
    QTemporaryDir home;
    // Set before the application object and the first Run, so that later look-ups of the data
    // folder find it.
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is no number, which becomes 1 page.
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 30;

    TestHttpServer server;
    QStringList urls;
    for (const CorpusPage& page : MakeCorpus(count)) {
        server.Serve(page.Path, {200, page.ContentType, page.Body, page.Headers});
        if (page.Path.endsWith(QStringLiteral(".html")))
            urls << server.Url(page.Path);
    }

    QTextStream out(stdout);
    out << "Printing " << urls.size() << " local pages, Letter landscape, no margins, untagged\n";
    out << "frames  pages/s  seconds  failed  peak Chromium PSS (MiB)\n";
    for (int frames : {1, 5}) {
        QTemporaryDir outDir;
        const Outcome o = Run(urls, frames, outDir.path());
        // The rate counts printed pages only: 28 printed and 2 failed in 7 s show as 4.00.
        out << QString::asprintf("%6d  %7.2f  %7.2f  %6d  %10.1f\n", frames, o.Printed / o.Seconds,
                                 o.Seconds, o.Failed, o.PeakChromiumKiB / 1024.0);
        out.flush();
    }
    out << QString::asprintf("peak RSS of this process: %.1f MiB\n", OwnPeakRssKiB() / 1024.0);
    return 0;
}
