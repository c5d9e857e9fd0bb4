#pragma once

#include "CorvalaTask.h"

#include <QString>

// Reads and writes a task list XML file. Only unfinished work is kept: completed tasks are
// not written, and tasks queued or converting are written as paused.
class CTaskFileIO {
public:
    // 0 when the file has a "Tasks" root (its tasks appended to `tasks`); -1 when it is
    // missing, cannot be parsed or has another root. `damaged` tells the last two apart.
    static int ReadTaskFile(const QString& path, CCorvalaTaskArray& tasks, bool* damaged = nullptr);
    // 0 written, -1 not written (the previous file stays as it was).
    static int WriteTaskFile(const QString& path, const CCorvalaTaskArray& tasks,
                             bool includeCompleted);
    // The document text WriteTaskFile writes.
    static QByteArray FormatTaskFile(const CCorvalaTaskArray& tasks, bool includeCompleted);
};

// The task list file of a mode ("Page2PDF", "Site2PDF", "HTML2PDF") in the per-user data
// folder.
QString GetTaskListPath(const QString& modeName);

// Reads a list's file and appends its tasks to `tasks`, which takes them over. A file that
// cannot be read as a task list is renamed aside (".bad") so that the next save does not
// destroy the user's unfinished tasks. 0 always, as a missing file is an empty list.
int LoadTaskList(const QString& path, std::vector<CCorvalaTask*>& tasks);
// Writes the tasks that are not completed. 0, or -1 when the file could not be written.
int SaveTaskList(const QString& path, const std::vector<CCorvalaTask*>& tasks);
