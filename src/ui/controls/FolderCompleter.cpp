#include "FolderCompleter.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QLineEdit>
#include <QPointer>
#include <QStringListModel>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {
// A folder with more sub-folders than this offers its first ones only.
constexpr int kMaxEntries = 5000;
} // namespace

// What the edit box and its lister share. The lister thread is never waited for: a folder
// that never answers keeps it, not the window, and it ends once it is free and unwanted.
struct CFolderCompleter::Shared {
    std::mutex Lock;
    std::condition_variable Wake;
    QString Request; // the folder to list next; empty when none
    bool Stop = false;
    QPointer<CFolderCompleter> Receiver; // read on the main thread only
};

namespace {

QStringList ListFolders(const QString& folder) {
    QStringList paths;
    // Entries come with their types from the directory itself: no file is opened.
    QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    while (it.hasNext() && paths.size() < kMaxEntries)
        paths << it.next();
    paths.sort();
    return paths;
}

} // namespace

void CFolderCompleter::ListerLoop(std::shared_ptr<Shared> shared) {
    std::unique_lock lock(shared->Lock);
    for (;;) {
        shared->Wake.wait(lock, [&] { return shared->Stop || !shared->Request.isEmpty(); });
        if (shared->Stop)
            return;
        const QString folder = std::exchange(shared->Request, {});
        lock.unlock();
        const QStringList paths = ListFolders(folder);
        lock.lock();
        // Posted under the lock: once the box is gone (Stop set under the same lock),
        // nothing more is posted.
        if (shared->Stop)
            return;
        if (!shared->Request.isEmpty())
            continue; // the user has typed on: this listing is stale
        QPointer<CFolderCompleter> receiver = shared->Receiver;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [receiver, folder, paths] {
                if (CFolderCompleter* completer = receiver.data())
                    completer->OnListed(folder, paths);
            },
            Qt::QueuedConnection);
    }
}

CFolderCompleter::CFolderCompleter(QLineEdit* edit)
    : QCompleter(edit), m_edit(edit), m_model(new QStringListModel(this)),
      m_shared(std::make_shared<Shared>()) {
    setModel(m_model);
    setCaseSensitivity(Qt::CaseSensitive);
    m_shared->Receiver = this;
    std::thread(ListerLoop, m_shared).detach();
    connect(edit, &QLineEdit::textEdited, this, &CFolderCompleter::OnTextEdited);
    edit->setCompleter(this);
}

CFolderCompleter::~CFolderCompleter() {
    std::lock_guard lock(m_shared->Lock);
    m_shared->Stop = true;
    m_shared->Wake.notify_all();
}

void CFolderCompleter::OnTextEdited(const QString& text) {
    // The folder being typed into: everything up to the last '/'.
    const qsizetype slash = text.lastIndexOf(u'/');
    if (slash < 0)
        return;
    const QString folder = slash == 0 ? QStringLiteral("/") : text.left(slash);
    if (folder == m_asked)
        return;
    m_asked = folder;
    std::lock_guard lock(m_shared->Lock);
    m_shared->Request = folder;
    m_shared->Wake.notify_all();
}

void CFolderCompleter::OnListed(const QString& folder, const QStringList& paths) {
    if (folder != m_asked)
        return;
    m_listed = folder;
    m_model->setStringList(paths);
    if (m_edit->hasFocus())
        complete();
    emit listed(folder);
}

bool EnableAutoComplete(QLineEdit* edit) {
    if (!edit)
        return false;
    new CFolderCompleter(edit); // owned by the edit box
    return true;
}
