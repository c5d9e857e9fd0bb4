/*
 * Runs one conversion on its own thread and hands the browser frame back when the converter
 * signals that it is done with it, or at the latest when the conversion returns. The event posted
 * at the end tells the list that the thread can be joined.
 */
#include "CorvalaConvertThread.h"

#include "CorvalaTask.h"
#include "TaskList.h"
#include "conversion/CorvalaConverter.h"
#include "conversion/PrintToPDFBrowserFrame.h"

#include <QCoreApplication>

#include <system_error>

CCorvalaConvertThread::CCorvalaConvertThread(CCorvalaTask& task, CPrintToPDFBrowserFrame& frame,
                                             CCorvalaTaskList& list, const std::atomic<int>* stop)
    : m_task(task), m_frame(frame), m_list(list), m_stop(stop) {}

CCorvalaConvertThread::~CCorvalaConvertThread() {
    Join();
}

bool CCorvalaConvertThread::Start() {
    try {
        m_thread = std::thread(&CCorvalaConvertThread::Run, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CCorvalaConvertThread::Join() {
    // False if the thread never started or was joined already, so the destructor can repeat the
    // call.
    if (m_thread.joinable())
        m_thread.join();
}

void CCorvalaConvertThread::Run() {
    CCorvalaConverter converter(m_task, m_list, m_frame.GetBrowser(), m_stop);
    bool released = false;
    auto release = [&] {
        released = true;
        // Cleared before the notification, so that a woken scheduler finds the frame free.
        m_frame.Busy = 0;
        m_list.RunChanged.Notify(); // the scheduler may start a task on it now
    };
    converter.OnBrowserDone = release;
    converter.Run();
    if (!released) // once given back the frame may be another task's
        release();
    QCoreApplication::postEvent(&m_list, new CTaskConvertEndedEvent(&m_task));
}
