#pragma once

#include <QEvent>
#include <QString>

#include <atomic>
#include <thread>

class CCorvalaTaskList;
class CSimpleCommand_pdfunite;

// The event a scheduler thread posts to its list when it ends.
class CTasksPerformEndedEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(23557);
    CTasksPerformEndedEvent() : QEvent(kType) {}
};

// The run of one list: resets failed tasks, then pass after pass starts waiting tasks on
// free browser frames until nothing is left to do or the run is stopped; then merges a
// single PDF when asked and removes the run's temporary files.
class CTasksPerformThread {
public:
    explicit CTasksPerformThread(CCorvalaTaskList& list) : m_list(list) {}
    ~CTasksPerformThread() { Join(); }

    bool Start();
    void Join();
    // True once the run has finished its merge and clean-up.
    bool HasEnded() const { return m_ended; }

private:
    void Run();
    // Starts waiting tasks on free frames; how many follows the list's pacing.
    void StartNextTasks(int converting);
    // Merges the completed pages' PDFs. false when there were pages and no merged file
    // was written.
    bool MergeCompleted();
    // Runs the merge into a new file and gives it the merged PDF's name; the path it
    // got, or "" with `reason`.
    QString Merge(CSimpleCommand_pdfunite& unite, const QString& output, QString& reason);
    bool AnyConverting() const;
    void DeleteTemporaryPaths();

    CCorvalaTaskList& m_list;
    std::thread m_thread;
    std::atomic<bool> m_ended{false};
};
