#include "BatchRun.h"

#include "browser/BrowserEnvironment.h"
#include "conversion/ExternalTools.h"
#include "conversion/PrintToPDFBrowserManager.h"
#include "settings/AppSettings.h"
#include "tasks/TaskList.h"
#include "util/FileIO.h"

#include <QCollator>
#include <QDirIterator>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

QStringList HtmlFilesIn(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.html"), QStringLiteral("*.htm")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    QCollator collator;
    collator.setNumericMode(true);
    std::sort(files.begin(), files.end(), collator);
    return files;
}

} // namespace

CBatchRun::CBatchRun(const CBatchOptions& options, QObject* parent)
    : QObject(parent), m_options(options), m_tty(::isatty(STDERR_FILENO)) {}

CBatchRun::~CBatchRun() {
    m_list.reset(); // its threads end before the browsers go
    m_pool.reset();
    m_env.reset();
}

void CBatchRun::Print(const QString& line) {
    QTextStream err(stderr);
    if (m_progressShown)
        err << "\r\033[K";
    err << line << Qt::endl;
    m_progressShown = false;
    ShowProgress();
}

void CBatchRun::ShowProgress() {
    if (!m_tty || !m_list || m_ended)
        return;
    const int total = m_list->TaskCount();
    QTextStream err(stderr);
    err << "\r\033[K"
        << QStringLiteral("[%1/%2] %3 converting, %4 failed")
               .arg(m_reported.size())
               .arg(total)
               .arg(m_list->ProcessingCount.load())
               .arg(m_list->FailedCount.load());
    err.flush();
    m_progressShown = true;
}

QStringList CBatchRun::CollectSources(QString& error) const {
    QStringList sources;
    for (const QString& file : m_options.ListFiles) {
        QStringList lines;
        if (file == QStringLiteral("-")) {
            QTextStream in(stdin);
            for (QString line; in.readLineInto(&line);) {
                if (!line.trimmed().isEmpty())
                    lines << line.trimmed();
            }
        } else if (ReadTextLines(file, lines, true, true) != 0) {
            error = QStringLiteral("cannot read the list %1").arg(file);
            return {};
        }
        sources += lines;
    }
    for (const QString& input : m_options.Inputs) {
        if (m_options.Mode != TaskListMode::HTML2PDF) {
            sources << input;
            continue;
        }
        const QFileInfo info(input);
        if (info.isDir()) {
            sources += HtmlFilesIn(info.absoluteFilePath());
        } else if (info.isFile()) {
            sources << info.absoluteFilePath();
        } else {
            error = QStringLiteral("no such file or folder: %1").arg(input);
            return {};
        }
    }
    if (sources.isEmpty())
        error = QStringLiteral("nothing to convert");
    return sources;
}

bool CBatchRun::Start() {
    QString error;
    const QStringList sources = CollectSources(error);
    if (sources.isEmpty()) {
        Print(QStringLiteral("corvala-batch: %1").arg(error));
        return false;
    }
    LocateComponents();
    SetCurrentPDFSettings(m_options.Pdf);
    AppSettings().Overwrite = m_options.Overwrite;

    m_env = std::make_unique<CBrowserEnvironment>();
    if (!m_env->Create()) {
        Print(QStringLiteral("corvala-batch: %1").arg(m_env->FailureText()));
        return false;
    }
    m_pool = std::make_unique<CPrintToPDFBrowserManager>();
    m_pool->Create(m_options.Jobs);

    m_list = std::make_unique<CCorvalaTaskList>(m_options.Mode, m_pool.get());
    // Frames bound the pages loading and printing; the link lists of printed pages are
    // read meanwhile.
    m_list->Pacing = {2 * m_options.Jobs, 100, false};
    m_list->ConversionLimits = m_options.Limits;
    m_list->MaxTasks = m_options.MaxPages;
    m_list->MakeThumbnails = false; // no list is shown: a page's thumbnail is wasted work
    for (const QString& source : sources)
        m_list->AddSource(source);
    connect(m_list.get(), &CCorvalaTaskList::taskFinished, this, &CBatchRun::OnTaskFinished);
    connect(m_list.get(), &CCorvalaTaskList::runEnded, this, &CBatchRun::OnRunEnded,
            Qt::QueuedConnection);
    connect(m_list.get(), &QAbstractItemModel::dataChanged, this, &CBatchRun::ShowProgress);

    CCorvalaCommonOptions common;
    common.OutputFolder = m_options.OutputFolder;
    common.SaveAsSingle = !m_options.SingleFileName.isEmpty();
    m_list->SingleFileName = m_options.SingleFileName;
    if (m_list->StartTasks(common) != 0) {
        Print(QStringLiteral("corvala-batch: cannot create the output folder %1")
                  .arg(common.OutputFolder));
        return false;
    }
    return true;
}

void CBatchRun::Stop() {
    if (m_stopped || !m_list)
        return;
    m_stopped = true;
    Print(QStringLiteral("corvala-batch: stopping"));
    m_list->StopTasks(); // merges what completed and removes temporary files
}

void CBatchRun::OnTaskFinished(CCorvalaTask* task) {
    if (m_reported.contains(task) || task->State().State != kStateFinished)
        return;
    m_reported.insert(task);
    const QString source = task->Options().URL();
    const bool single = !m_options.SingleFileName.isEmpty();
    if (task->IsCompleted()) {
        const QString path = task->Destination().FilePath();
        const QString note = task->State().Error == 0
                                 ? QString()
                                 : QStringLiteral(" (printed before it finished loading)");
        Print(single ? QStringLiteral("Completed  %1%2").arg(source, note)
                     : QStringLiteral("Completed  %1%2").arg(path, note));
    } else {
        const QString reason = task->FailureReason.Get();
        Print(QStringLiteral("%1  %2%3")
                  .arg(task->State().StatusText(), source,
                       reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
    }
}

void CBatchRun::OnRunEnded() {
    if (m_ended)
        return;
    m_list->StopRequested = 1;
    m_list->JoinConvertThreads();
    m_ended = true;
    int completed = 0, other = 0;
    for (int row = 0, n = m_list->TaskCount(); row < n; ++row)
        (m_list->TaskAt(row)->IsCompleted() ? completed : other)++;
    QString summary = QStringLiteral("%1 of %2 converted").arg(completed).arg(completed + other);
    if (!m_options.SingleFileName.isEmpty()) {
        const QString merged = m_list->SingleFilePath();
        summary += QFileInfo::exists(merged) ? QStringLiteral("; merged into %1").arg(merged)
                                             : QStringLiteral("; nothing merged");
    }
    Print(summary);
    emit finished(other == 0 && !m_stopped ? 0 : 1);
}
