#pragma once

#include <QEvent>

#include <atomic>
#include <thread>

class CCorvalaTask;
class CCorvalaTaskList;
class CPrintToPDFBrowserFrame;

// The event a converter thread posts to its list when it ends; the list then joins it.
class CTaskConvertEndedEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(23577);
    explicit CTaskConvertEndedEvent(CCorvalaTask* task) : QEvent(kType), Task(task) {}
    CCorvalaTask* Task;
};

// The thread that converts one task on one browser frame. It frees the frame as its last
// act and tells the list that it has ended; the task joins and deletes it.
class CCorvalaConvertThread {
public:
    CCorvalaConvertThread(CCorvalaTask& task, CPrintToPDFBrowserFrame& frame,
                          CCorvalaTaskList& list, const std::atomic<int>* stop);
    ~CCorvalaConvertThread();
    CCorvalaConvertThread(const CCorvalaConvertThread&) = delete;
    CCorvalaConvertThread& operator=(const CCorvalaConvertThread&) = delete;

    bool Start();
    void Join();

private:
    void Run();

    CCorvalaTask& m_task;
    CPrintToPDFBrowserFrame& m_frame;
    CCorvalaTaskList& m_list;
    const std::atomic<int>* m_stop;
    std::thread m_thread;
};
