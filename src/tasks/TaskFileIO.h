#pragma once

#include "CrawlBook.h"
#include "CrawlHistory.h"
#include "record/TaskRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

// An ordered array of tasks. When it owns them, destroying it deletes them, keeping
// their output files.
class CCorvalaTaskArray {
public:
    CCorvalaTaskArray() = default;
    ~CCorvalaTaskArray();
    CCorvalaTaskArray(const CCorvalaTaskArray&) = delete;
    CCorvalaTaskArray& operator=(const CCorvalaTaskArray&) = delete;

    void Add(CCorvalaTask* task) { m_tasks.push_back(task); }
    // Forgets every task without deleting it.
    void RemoveAll() { m_tasks.clear(); }
    size_t GetSize() const { return m_tasks.size(); }
    CCorvalaTask* GetAt(size_t i) const { return m_tasks[i]; }
    auto begin() const { return m_tasks.begin(); }
    auto end() const { return m_tasks.end(); }

    int OwnsTasks = 0;

private:
    std::vector<CCorvalaTask*> m_tasks;
};

// What a task list's file holds besides its tasks.
struct CTaskListExtras {
    CCrawlHistory Crawl;       // the crawls under way ("Crawl" elements)
    CCrawlBook Book;           // their book while they are not over (the "Book" element)
    QList<QByteArray> Unknown; // elements of a newer program, written back as they were
};

// Reads and writes a task list XML file. Only unfinished work is kept: completed tasks are
// not written, and tasks queued or converting are written as paused.
class CTaskFileIO {
public:
    // 0 when the file has a "Tasks" root (its tasks appended to `tasks`); -1 when it is
    // missing, cannot be parsed or has another root. `damaged` tells the last two apart.
    static int ReadTaskFile(const QString& path, CCorvalaTaskArray& tasks, bool* damaged = nullptr,
                            CTaskListExtras* extras = nullptr);
    // 0 written, -1 not written (the previous file stays as it was).
    static int WriteTaskFile(const QString& path, const CCorvalaTaskArray& tasks,
                             bool includeCompleted, const CTaskListExtras* extras = nullptr);
    // The document text WriteTaskFile writes.
    static QByteArray FormatTaskFile(const CCorvalaTaskArray& tasks, bool includeCompleted,
                                     const CTaskListExtras* extras = nullptr);
};

// The task list file of a mode ("Page2PDF", "Site2PDF", "HTML2PDF") in the per-user data
// folder.
QString GetTaskListPath(const QString& modeName);

// Reads a list's file and appends its tasks to `tasks`, which takes them over. A file that
// cannot be read as a task list is renamed aside (".bad") so that the next save does not
// destroy the user's unfinished tasks. 0 always, as a missing file is an empty list.
int LoadTaskList(const QString& path, std::vector<CTaskPtr>& tasks,
                 CTaskListExtras* extras = nullptr);
// Writes the tasks that are not completed. 0, or -1 when the file could not be written.
int SaveTaskList(const QString& path, const std::vector<CTaskPtr>& tasks,
                 const CTaskListExtras* extras = nullptr);
