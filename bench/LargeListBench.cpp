// A large crawl's list without a browser: how long a page's found links take to reach the
// list (and a table showing it) as the list grows, what a run spends on each page of a long
// list beside the conversion itself, how long a list file of that size takes to save and
// load, and what a task costs in memory.
//   large_list_bench [TASKS]   (default 20000)
// Each page of the crawl has 100 links: 50 to pages the list has already, 50 to new ones.
#include "conversion/PrintToPDFBrowserFrame.h"
#include "conversion/PrintToPDFBrowserManager.h"
#include "conversion/SiteCrawler.h"
#include "tasks/ListRunner.h"
#include "tasks/TaskFileIO.h"
#include "tasks/TaskList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>

#include <malloc.h>

#include <cstdio>
#include <random>

namespace {

constexpr int kLinksPerPage = 100;
constexpr int kNewPerPage = 50;
constexpr int kTimedPages = 20;

QString PageUrl(int id) {
    return QStringLiteral("https://docs.example.test/section-%1/page-%2.html")
        .arg(id / 100)
        .arg(id);
}

qint64 HeapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<qint64>(info.uordblks + info.hblkhd);
}

struct Crawl {
    CCorvalaTaskList List{TaskListMode::Site2PDF};
    CTaskListRunner Runner{List};
    std::mt19937 Random{7};
    int NextId = 1;
    int Page = 0; // the row whose links come next, as a crawl walks the list

    Crawl() { List.AddSource(PageUrl(0)); }

    // One page's links into the list, the table's repaint included; its time in ms.
    double InsertPage() {
        const CTaskPtr after = List.TaskAt(std::min(Page++, List.TaskCount() - 1));
        QStringList links;
        std::uniform_int_distribution<int> known(0, NextId - 1);
        for (int i = 0; i < kLinksPerPage - kNewPerPage; ++i)
            links << PageUrl(known(Random));
        for (int i = 0; i < kNewPerPage; ++i)
            links << PageUrl(NextId++);
        std::shuffle(links.begin(), links.end(), Random);
        QElapsedTimer clock;
        clock.start();
        Runner.AddFoundURLs(after.get(), links, 0);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return clock.nsecsElapsed() / 1e6;
    }
};

enum class Table { None, Hidden, Shown };

// The time per page at 1,000, 10,000 and `tasks` tasks.
std::vector<std::pair<int, double>> CrawlInto(Table table, int tasks) {
    Crawl crawl;
    QTableView view;
    if (table != Table::None)
        view.setModel(&crawl.List);
    view.resize(900, 600);
    if (table == Table::Shown)
        view.show();
    std::vector<std::pair<int, double>> times;
    for (const int checkpoint : {1000, 10000, tasks}) {
        while (crawl.List.TaskCount() < checkpoint)
            crawl.InsertPage();
        const int at = crawl.List.TaskCount();
        double total = 0;
        for (int i = 0; i < kTimedPages; ++i)
            total += crawl.InsertPage();
        times.push_back({at, total / kTimedPages});
    }
    return times;
}

// Each crawl in a process of its own: a heap that an earlier crawl has grown and freed
// would spare later ones the new memory that a real crawl's tasks take.
std::vector<std::pair<int, double>> CrawlInChild(const char* table, int tasks) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--crawl"), QString::fromLatin1(table), QString::number(tasks)});
    child.waitForFinished(-1);
    std::vector<std::pair<int, double>> times;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 2)
            times.push_back({fields[0].toInt(), fields[1].toDouble()});
    }
    if (times.size() != 3) {
        std::fprintf(stderr, "the %s crawl failed\n", table);
        std::exit(1);
    }
    return times;
}

void BenchInsertion(int tasks) {
    const auto alone = CrawlInChild("none", tasks);
    const auto hidden = CrawlInChild("hidden", tasks);
    const auto shown = CrawlInChild("shown", tasks);
    std::printf("Found links into a crawl's list, ms per page (%d links a page, %d of them new; "
                "mean of %d pages):\n",
                kLinksPerPage, kNewPerPage, kTimedPages);
    std::printf("  %8s  %10s  %14s  %20s\n", "tasks", "list", "list + table", "+ a repaint a page");
    for (size_t i = 0; i < alone.size(); ++i)
        std::printf("  %8d  %10.3f  %14.3f  %20.3f\n", alone[i].first, alone[i].second,
                    hidden[i].second, shown[i].second);
}

// A tab whose pages load and print at once: what is left of a page's time is the run's own.
class InstantBrowser : public IPrintBrowser {
public:
    CTabRequestPtr LoadPage(const QString&) override {
        auto load = std::make_shared<CTabRequest>();
        load->SetDocumentArrived(true);
        load->Answer(true);
        return load;
    }
    CTabRequestPtr PrintPageToPdf(const QString& path, const PDFSettings&) override {
        QFile file(path);
        const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                             file.write("%PDF-1.4\n%%EOF\n") > 0;
        auto print = std::make_shared<CTabRequest>();
        print->Answer(written, QStringLiteral("not written"));
        return print;
    }
    void StopLoading(const CTabRequestPtr&) override {}
    void CancelPrint(const CTabRequestPtr& print) override { print->Answer(false); }
};

class InstantFrame : public CPrintToPDFBrowserFrame {
public:
    IPrintBrowser* GetBrowser() override { return &m_browser; }

private:
    InstantBrowser m_browser;
};

// A run over the last `pages` rows of a list of `rows` (the others converted already, as in
// a long list run again after new rows were added), two pages at a time: ms per page.
double RunTail(int rows, int pages) {
    QTemporaryDir out;
    CPrintToPDFBrowserManager pool;
    for (int i = 0; i < 2; ++i)
        pool.Adopt(std::make_unique<InstantFrame>());
    CCorvalaTaskList list(TaskListMode::Page2PDF);
    CTaskListRunner runner(list);
    std::vector<CTaskPtr> tasks;
    for (int i = 0; i < rows; ++i) {
        auto task = std::make_shared<CCorvalaTask>();
        task->Options().SetURL(PageUrl(i));
        if (i < rows - pages) {
            task->State().Result = kResultCompleted;
            task->SetState(kStateFinished);
        }
        tasks.push_back(std::move(task));
    }
    list.InsertTasks(std::move(tasks));
    CRunConfig config;
    config.Options.OutputFolder = out.path();
    config.Pacing.MaxConverting = 2;
    config.Job.ExistingFilePolicy = EExistingFile::NewName;
    config.Job.Limits.SettleMs = 0;
    config.Pool = &pool;
    bool ended = false;
    QObject::connect(&runner, &CTaskListRunner::runEnded, [&] { ended = true; });
    QElapsedTimer clock;
    clock.start();
    if (runner.StartTasks(config) != 0) {
        std::fprintf(stderr, "the run did not start\n");
        std::exit(1);
    }
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    const double ms = clock.nsecsElapsed() / 1e6;
    if (list.CountRows().Completed != rows) {
        std::fprintf(stderr, "the run left pages unconverted\n");
        std::exit(1);
    }
    return ms / pages;
}

void BenchRun(int tasks) {
    constexpr int kPages = 400;
    std::printf("A run's own time per page (pages that load and print at once, two at a time; "
                "the last %d rows of a list):\n",
                kPages);
    for (const int rows : {kPages, 1000, tasks})
        std::printf("  %8d rows: %7.3f ms a page\n", rows, RunTail(rows, kPages));
}

std::vector<CTaskPtr> MakeTasks(int count) {
    std::vector<CTaskPtr> tasks;
    tasks.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto task = std::make_shared<CCorvalaTask>();
        task->Options().Flags = kOptionSiteTask;
        task->Options().SetURL(PageUrl(i));
        if (i % 3 == 0) {
            task->State().Result = kResultFailed;
            task->SetState(kStateFinished);
            task->State().SetStatusText(QStringLiteral("Failed to convert"));
        }
        tasks.push_back(std::move(task));
    }
    return tasks;
}

void BenchFile(int count) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Site2PDF"));
    const std::vector<CTaskPtr> tasks = MakeTasks(count);
    QElapsedTimer clock;
    clock.start();
    const int saved = SaveTaskList(path, tasks);
    const double saveMs = clock.nsecsElapsed() / 1e6;
    std::vector<CTaskPtr> loaded;
    clock.restart();
    LoadTaskList(path, loaded);
    const double loadMs = clock.nsecsElapsed() / 1e6;
    std::printf("A list file of %d tasks (%lld KiB): saved in %.0f ms%s, loaded in %.0f ms (%zu "
                "tasks)\n",
                count, static_cast<long long>(QFileInfo(path).size() / 1024), saveMs,
                saved == 0 ? "" : " (FAILED)", loadMs, loaded.size());
}

void BenchMemory(int count) {
    // The size of the thumbnails the list shows (77 pixels high, a landscape Letter page).
    CThumbnail thumbnail;
    thumbnail.Width = 100;
    thumbnail.Height = 77;
    const qint64 before = HeapBytes();
    std::vector<CTaskPtr> tasks = MakeTasks(count);
    const qint64 plain = HeapBytes();
    for (const CTaskPtr& task : tasks) {
        // Each task's own pixels, as the converter makes them.
        thumbnail.Rgb = QByteArray(thumbnail.Width * thumbnail.Height * 3, '\x80');
        task->Destination().SetThumbnail(thumbnail);
    }
    thumbnail.Rgb.clear();
    const qint64 withThumbnails = HeapBytes();
    std::printf("Memory per task: %lld bytes without a thumbnail, %lld with one\n",
                static_cast<long long>((plain - before) / count),
                static_cast<long long>((withThumbnails - before) / count));
    // Held by the list too, and by its crawl's index.
    CCorvalaTaskList list(TaskListMode::Site2PDF);
    CTaskListRunner runner(list);
    tasks = MakeTasks(count);
    const qint64 beforeList = HeapBytes();
    list.InsertTasks(std::move(tasks));
    std::printf("The list's own share per task (rows and indexes): %lld bytes\n",
                static_cast<long long>((HeapBytes() - beforeList) / count));
}

} // namespace

// A page with very many links (a site map, a generated index): what reading them costs in
// the crawl's filter, which sees each link once, against the time the same page's 100 links
// take.
void BenchManyLinks() {
    std::printf("\nLinks of one page through the crawl's filter (half of them repeated):\n");
    for (const int count : {100, 10000, 50000, 100000}) {
        QStringList links;
        for (int i = 0; i < count; ++i)
            links << PageUrl(i % std::max(1, count / 2)) +
                         (i % 3 ? QStringLiteral("#x") : QString());
        QElapsedTimer clock;
        clock.start();
        const QStringList kept = FilterFoundLinks(links, PageUrl(0));
        std::printf("  %6d links: %7.1f ms (%lld pages kept)\n", count, clock.nsecsElapsed() / 1e6,
                    static_cast<long long>(kept.size()));
    }
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int tasks =
        std::max(10001, argc > 1 ? QString::fromLocal8Bit(argv[argc - 1]).toInt() : 20000);
    if (argc == 4 && QByteArray(argv[1]) == "--crawl") {
        const QByteArray table = argv[2];
        const auto times = CrawlInto(table == "shown"    ? Table::Shown
                                     : table == "hidden" ? Table::Hidden
                                                         : Table::None,
                                     tasks);
        for (const auto& [at, ms] : times)
            std::printf("%d %.4f\n", at, ms);
        return 0;
    }
    BenchInsertion(tasks);
    BenchRun(tasks);
    BenchFile(tasks);
    BenchMemory(tasks);
    BenchManyLinks();
    return 0;
}
