/*
 * Turns a list's tasks, crawl history, kept book and unrecognized elements into an XML file and
 * back. Saving runs from SaveTaskList through WriteTaskFile to FormatTaskFile, which builds the
 * whole text in memory before the file is touched. Loading runs from LoadTaskList to ReadTaskFile,
 * which takes the tasks first and the extras after them. The task array used in between holds raw
 * pointers that its destructor may delete, so both directions empty it with RemoveAll once shared
 * pointers own the tasks.
 */
#include "TaskFileIO.h"

#include "app/AppFolders.h"
#include "util/FileOps.h"
#include "util/PathUtil.h"

#include <QFile>

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace {

// A zero can be left out because as_uint, as_int and as_llong give 0 for a missing attribute,
// which is how ReadTask gets it back.
void SetIfNonZero(pugi::xml_node node, const char* name, uint32_t value) {
    if (value != 0)
        node.append_attribute(name).set_value(value);
}

void SetIfNonZero(pugi::xml_node node, const char* name, int value) {
    if (value != 0)
        node.append_attribute(name).set_value(value);
}

// False means a node could not be added; FormatTaskFile then gives up the whole text, so half a
// task does not reach the file.
bool AppendTask(pugi::xml_node root, const CCorvalaTask& task) {
    pugi::xml_node element = root.append_child("Task");
    if (!element)
        return false;
    SetIfNonZero(element, "Flags", task.Flags());
    SetIfNonZero(element, "Depth", task.Depth());

    pugi::xml_node options = element.append_child("Options");
    pugi::xml_node state = element.append_child("State");
    pugi::xml_node destination = element.append_child("Destination");
    if (!options || !state || !destination)
        return false;

    SetIfNonZero(options, "Flags", task.Options().Flags.load());
    options.append_attribute("URL").set_value(task.Options().URL().toUtf8().constData());

    const CCorvalaState& s = task.State();
    SetIfNonZero(state, "Flags", s.Flags.load());
    if (s.State == kStateQueued || task.IsConverting()) {
        // Work cut short by the save comes back as paused.
        state.append_attribute("State").set_value(kStateFinished);
        state.append_attribute("PerformingSteps").set_value(s.PerformingSteps.load());
        SetIfNonZero(state, "CompletedSteps", s.CompletedSteps.load());
        state.append_attribute("Result").set_value(kResultPaused);
        state.append_attribute("Error").set_value(kErrorPaused);
    } else {
        SetIfNonZero(state, "State", s.State.load());
        SetIfNonZero(state, "PerformingSteps", s.PerformingSteps.load());
        SetIfNonZero(state, "CompletedSteps", s.CompletedSteps.load());
        SetIfNonZero(state, "Result", s.Result.load());
        SetIfNonZero(state, "Error", s.Error.load());
    }

    const CCorvalaDestination& d = task.Destination();
    SetIfNonZero(destination, "Flags", d.Flags.load());
    const QString filePath = d.FilePath();
    if (!filePath.isEmpty())
        destination.append_attribute("FilePath").set_value(filePath.toUtf8().constData());
    const int64_t size = d.FileSize;
    if (size != 0)
        destination.append_attribute("FileSize").set_value(static_cast<long long>(size));
    return true;
}

// The caller owns the task returned. A missing child element leaves that part of the task as
// constructed, while a missing attribute of an element that is there reads as 0 or as an empty
// string.
CCorvalaTask* ReadTask(pugi::xml_node element) {
    auto* task = new CCorvalaTask;
    task->SetFlags(element.attribute("Flags").as_uint());
    // A negative depth becomes 0, the depth by which CrawlStarts picks a crawl's start pages.
    task->SetDepth(std::max(0, element.attribute("Depth").as_int()));
    if (pugi::xml_node options = element.child("Options")) {
        task->Options().Flags = options.attribute("Flags").as_uint();
        task->Options().SetURL(QString::fromUtf8(options.attribute("URL").value()));
    }
    if (pugi::xml_node state = element.child("State")) {
        CCorvalaState& s = task->State();
        s.Flags = state.attribute("Flags").as_uint();
        s.State = state.attribute("State").as_int();
        s.PerformingSteps = state.attribute("PerformingSteps").as_uint();
        s.CompletedSteps = state.attribute("CompletedSteps").as_uint();
        s.Result = state.attribute("Result").as_int();
        s.Error = state.attribute("Error").as_int();
        // No task read from a file is converting (another program's list, or one edited by
        // hand): it comes back paused, as a saved conversion does, and can be deleted.
        if (s.State == kStateQueued || s.State == kStateConverting) {
            // Only these three change; the step counters read above stay, so the task still shows
            // how far it came.
            s.State = kStateFinished;
            s.Result = kResultPaused;
            s.Error = kErrorPaused;
        }
    }
    if (pugi::xml_node destination = element.child("Destination")) {
        CCorvalaDestination& d = task->Destination();
        d.Flags = destination.attribute("Flags").as_uint();
        d.SetFilePath(QString::fromUtf8(destination.attribute("FilePath").value()));
        d.FileSize = destination.attribute("FileSize").as_llong();
    }
    // The status is not stored: a task read back shows the one its codes give at once,
    // not only after its state next changes.
    task->UpdateStatus();
    return task;
}

// A free name beside `path` for a damaged file: "Page2PDF.bad", "Page2PDF.bad.2", ...
QString AsideName(const QString& path) {
    // Tries names until one is free, so a damaged file set aside earlier is not replaced.
    // Numbering begins at 2 because the plain ".bad" is the first.
    QString candidate = path + QStringLiteral(".bad");
    for (int n = 2; PathExists(candidate); ++n)
        candidate = path + QStringLiteral(".bad.%1").arg(n);
    return candidate;
}

} // namespace

void AppendExtras(pugi::xml_node root, const CTaskListExtras& extras) {
    for (auto site = extras.Crawl.Sites().cbegin(); site != extras.Crawl.Sites().cend(); ++site) {
        pugi::xml_node crawl = root.append_child("Crawl");
        crawl.append_attribute("Site").set_value(site.key().toUtf8().constData());
        // A QSet has no fixed order, so its keys are copied into a list that can be sorted.
        QStringList keys(site.value().cbegin(), site.value().cend());
        keys.sort(); // the same list, the same file
        for (const QString& key : keys)
            crawl.append_child("Converted")
                .append_attribute("URL")
                .set_value(key.toUtf8().constData());
    }
    if (!extras.Book.IsEmpty()) {
        // The pages' PDFs are named inside their hidden folder, which moves with the book.
        const QString pages = CCrawlBook::PagesFolder(extras.Book.Path) + u'/';
        pugi::xml_node book = root.append_child("Book");
        book.append_attribute("Path").set_value(extras.Book.Path.toUtf8().constData());
        book.append_attribute("Size").set_value(static_cast<long long>(extras.Book.Size));
        book.append_attribute("Time").set_value(static_cast<long long>(extras.Book.TimeNs));
        for (const CBookPart& part : extras.Book.Parts) {
            pugi::xml_node page = book.append_child("Page");
            // For the book "/a/B.pdf", the part "/a/.B.pdf.pages/1.pdf" is stored as "1.pdf". A
            // path outside that folder is stored whole.
            const QString file =
                part.Path.startsWith(pages) ? part.Path.mid(pages.size()) : part.Path;
            page.append_attribute("PDF").set_value(file.toUtf8().constData());
            page.append_attribute("URL").set_value(part.Address.toUtf8().constData());
            if (!part.Title.isEmpty())
                page.append_attribute("Title").set_value(part.Title.toUtf8().constData());
        }
    }
    for (const QByteArray& text : extras.Unknown) {
        // Each text is parsed into a document of its own and then copied deeply, because a node
        // lives only as long as its document and this one ends with the loop's turn. A text that
        // does not parse is left out.
        pugi::xml_document element;
        if (element.load_buffer(text.constData(), static_cast<size_t>(text.size())))
            root.append_copy(element.first_child());
    }
}

// Sorts the root's children by name: tasks are passed over, since ReadTaskFile has read them,
// crawls and the book are taken apart, and an element of another name is kept as text for
// AppendExtras to write back.
void ReadExtras(pugi::xml_node root, CTaskListExtras& extras) {
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || std::strcmp(child.name(), "Task") == 0)
            continue;
        if (std::strcmp(child.name(), "Crawl") == 0) {
            const QString site = QString::fromUtf8(child.attribute("Site").value());
            for (pugi::xml_node page : child.children("Converted"))
                extras.Crawl.AddKey(site, QString::fromUtf8(page.attribute("URL").value()));
            continue;
        }
        if (std::strcmp(child.name(), "Book") == 0) {
            CCrawlBook& book = extras.Book;
            book.Path = QString::fromUtf8(child.attribute("Path").value());
            // A missing size or time becomes -1, the same as in a new CCrawlBook. No file has the
            // size -1, so IsOnDisk then says no and the file at that path is not taken for the
            // book.
            book.Size = child.attribute("Size").as_llong(-1);
            book.TimeNs = child.attribute("Time").as_llong(-1);
            // Derived from the book's path, not stored, so the path has to be read before the
            // pages.
            const QString pages = CCrawlBook::PagesFolder(book.Path) + u'/';
            for (pugi::xml_node page : child.children("Page")) {
                // The test for ".." looks at whole path components: "../x.pdf" and "a/../x.pdf"
                // are passed over, while "a..b.pdf" is kept.
                QString file = QString::fromUtf8(page.attribute("PDF").value());
                // Only a page inside the book's own folder: the file names no other path.
                if (file.isEmpty() || file.startsWith(u'/') ||
                    file.split(u'/').contains(QStringLiteral("..")))
                    continue;
                book.Parts.push_back({pages + file,
                                      QString::fromUtf8(page.attribute("URL").value()),
                                      QString::fromUtf8(page.attribute("Title").value()), false});
            }
            // A book needs an absolute path. With an empty or relative one it is dropped, along
            // with the parts just gathered for it.
            if (!book.Path.startsWith(u'/'))
                book = {};
            continue;
        }
        // Raw format adds no indentation or line breaks, so the text does not grow with each load
        // and save.
        std::ostringstream text;
        child.print(text, "", pugi::format_raw);
        extras.Unknown << QByteArray::fromStdString(text.str());
    }
}

QByteArray CTaskFileIO::FormatTaskFile(const CCorvalaTaskArray& tasks, bool includeCompleted,
                                       const CTaskListExtras* extras) {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("UTF-8");
    pugi::xml_node root = doc.append_child("Tasks");
    root.append_attribute("Version").set_value("1.0.0");
    root.append_attribute("Generator")
        .set_value(QStringLiteral("%1 - %2")
                       .arg(QString::fromLatin1(kMakerName), QString::fromLatin1(kProductName))
                       .toUtf8()
                       .constData());
    for (CCorvalaTask* task : tasks) {
        if (!includeCompleted && task->IsCompleted()) {
            // Formatting is not read-only for the tasks: a completed one that is left out is also
            // marked to delete its output when it is destroyed.
            task->SetDeleteOutputOnDestroy(true);
            continue;
        }
        if (!AppendTask(root, *task))
            return QByteArray();
    }
    if (extras)
        AppendExtras(root, *extras);
    std::ostringstream out;
    // The document has its own declaration node, so pugixml does not add a second one. Written to
    // a char stream, the text is UTF-8, as that declaration says.
    doc.save(out, "\t", pugi::format_indent, pugi::encoding_auto);
    return QByteArray::fromStdString(out.str());
}

int CTaskFileIO::WriteTaskFile(const QString& path, const CCorvalaTaskArray& tasks,
                               bool includeCompleted, const CTaskListExtras* extras) {
    const QByteArray text = FormatTaskFile(tasks, includeCompleted, extras);
    // Empty text means failure, not an empty list, which would still have its declaration and root
    // element. Returning here leaves the file on disk as it was.
    if (text.isEmpty())
        return -1;
    return WriteFileAtomically(path, text);
}

int CTaskFileIO::ReadTaskFile(const QString& path, CCorvalaTaskArray& tasks, bool* damaged,
                              CTaskListExtras* extras) {
    // Set before the first return, so that a missing file is reported as not damaged.
    if (damaged)
        *damaged = false;
    if (!PathExists(path))
        return -1;
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_file(QFile::encodeName(path).constData(),
                                                        pugi::parse_default, pugi::encoding_auto);
    // After a parse error pugixml may still hold the part it had read. Taking an empty node
    // instead means that a file cut short gives no tasks at all rather than the first few.
    pugi::xml_node root = parsed ? doc.child("Tasks") : pugi::xml_node();
    // Well-formed XML without a "Tasks" root counts as damaged, as does text that does not parse.
    // In either case nothing has been added to `tasks` or `extras`.
    if (!root) {
        // A file that is there but cannot be opened at all is not damaged, just unreadable.
        if (damaged)
            *damaged = parsed || (parsed.status != pugi::status_file_not_found &&
                                  parsed.status != pugi::status_io_error);
        return -1;
    }
    for (pugi::xml_node element : root.children("Task"))
        tasks.Add(ReadTask(element));
    if (extras)
        ReadExtras(root, *extras);
    return 0;
}

QString GetTaskListPath(const QString& modeName) {
    return GetAppDataFolder() + u'/' + modeName;
}

CCorvalaTaskArray::~CCorvalaTaskArray() {
    if (OwnsTasks) {
        for (CCorvalaTask* task : m_tasks) {
            // Clears the mark that FormatTaskFile may have set, so that freeing a task here does
            // not take its output with it.
            task->SetDeleteOutputOnDestroy(false);
            delete task;
        }
    }
    m_tasks.clear();
}

// Returns 0 for a missing or damaged file too, with no tasks added; -1 is only for an empty path.
int LoadTaskList(const QString& path, std::vector<CTaskPtr>& tasks, CTaskListExtras* extras) {
    if (path.isEmpty())
        return -1;
    CCorvalaTaskArray read;
    // Until the shared pointers below take the tasks, the array has to free them.
    read.OwnsTasks = 1;
    bool damaged = false;
    // The read must come first in this condition, since it sets `damaged`. The file is moved aside
    // because the next save writes to the same path.
    if (CTaskFileIO::ReadTaskFile(path, read, &damaged, extras) != 0 && damaged)
        RenameFile(path, AsideName(path));
    for (CCorvalaTask* task : read)
        tasks.emplace_back(task);
    // The tasks now belong to the shared pointers; left in the array, they would be deleted a
    // second time by its destructor.
    read.RemoveAll();
    return 0;
}

int SaveTaskList(const QString& path, const std::vector<CTaskPtr>& tasks,
                 const CTaskListExtras* extras) {
    if (path.isEmpty())
        return -1;
    // Only borrows the tasks, which stay owned by the caller's shared pointers.
    CCorvalaTaskArray unfinished;
    for (const CTaskPtr& task : tasks) {
        // Completed tasks are left out here, before FormatTaskFile would mark them to delete their
        // output.
        if (!task->IsCompleted())
            unfinished.Add(task.get());
    }
    const int rc = CTaskFileIO::WriteTaskFile(path, unfinished, false, extras);
    unfinished.RemoveAll();
    return rc;
}
