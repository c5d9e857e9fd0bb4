#pragma once

// What the tests that run the real corvala-batch share: a page to serve, the run itself,
// what it says it completed, and its Chromium. For the integration tests, which know where
// the program is (CORVALA_BATCH).
#include "ProcessTree.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <utility>

namespace batch_test {

constexpr int kRunLimit = 180000; // a safety net for a broken test, not a speed check

// A page titled and headed `title`, so that its PDF tells which page it holds.
inline QByteArray Page(const QByteArray& title, const QByteArray& body) {
    return "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1>" + body +
           "</body></html>";
}

// Runs corvala-batch to its end with `input` on its standard input; its exit status (-1
// when it did not exit normally), what it wrote on standard error into `err`.
inline int RunBatch(const QStringList& args, QString* err = nullptr, const QByteArray& input = {}) {
    QProcess batch;
    batch.start(QStringLiteral(CORVALA_BATCH), args);
    batch.write(input);
    batch.closeWriteChannel();
    WaitFor([&] { return batch.state() == QProcess::NotRunning; }, kRunLimit);
    if (err)
        *err = QString::fromUtf8(batch.readAllStandardError());
    return batch.exitStatus() == QProcess::NormalExit ? batch.exitCode() : -1;
}

// The "Completed" lines of a run: page address or PDF path after the word.
inline QStringList CompletedPaths(const QString& err) {
    QStringList paths;
    for (const QString& line : err.split(u'\n')) {
        if (line.startsWith(QStringLiteral("Completed  ")))
            paths << line.mid(11);
    }
    return paths;
}

// The files under a folder, by their paths below it, sorted.
inline QStringList FilesUnder(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(folder.size() + 1);
    files.sort();
    return files;
}

// The Chromium of a corvala-batch process: the browser process with the DevTools pipe,
// not a helper, nor the shell script that Debian starts it through; 0 when there is none.
inline pid_t BrowserOf(qint64 batch) {
    pid_t browser = 0;
    for (const pid_t pid : ProcessTree(static_cast<pid_t>(batch))) {
        const QString line = ProcessCommandLine(pid);
        if (line.contains(QStringLiteral("--remote-debugging-pipe")) &&
            !line.contains(QStringLiteral("--type=")) &&
            !line.startsWith(QStringLiteral("/bin/sh")))
            browser = pid;
    }
    return browser;
}

// Runs the shell script `script` in a mount namespace of its own (where it may mount a small
// disk of the test's own), with `args`; what it said on each stream. false when the machine
// lets no user have one (the script's own failure to mount, status 99, counts so too).
inline bool RunInOwnMounts(const QString& script, const QStringList& args, QString& said,
                           QString& err) {
    QProcess run;
    run.start(QStringLiteral("unshare"), QStringList{"-Urm", "sh", script} + args);
    WaitFor([&] { return run.state() == QProcess::NotRunning; }, kRunLimit);
    said = QString::fromUtf8(run.readAllStandardOutput());
    err = QString::fromUtf8(run.readAllStandardError());
    return run.exitCode() == 0 && !said.isEmpty();
}

// TMPDIR set to a folder of the test's own for the runs it starts from Use() on (their
// folders can then be counted: other tests' runs make and remove theirs in the shared one),
// and set back as it was when this goes.
class COwnTemp {
public:
    COwnTemp() = default;
    COwnTemp(const COwnTemp&) = delete;
    COwnTemp& operator=(const COwnTemp&) = delete;
    ~COwnTemp() {
        if (!m_own)
            return;
        if (m_old.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_old);
    }
    QString Use() {
        const QString temp = MakeTestFolder(QStringLiteral("tmp"));
        if (!std::exchange(m_own, true))
            m_old = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp));
        return temp;
    }

private:
    bool m_own = false;
    QByteArray m_old;
};

} // namespace batch_test
