/*
 * Gives tests a scratch folder, whole-file reads and writes, an event-loop wait and a view of PDFs
 * through the command-line tools pdfinfo and pdftotext. The folder comes from CORVALA_TEST_ROOT,
 * which has to be set before a test asks for it.
 */
#include "TestSupport.h"

#include "tasks/ListRunner.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

QString TestRoot() {
    return QString::fromLocal8Bit(std::getenv("CORVALA_TEST_ROOT"));
}

QString MakeTestFolder(const QString& name) {
    const QString path = TestRoot() + u'/' + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        // The condition is tested once more at the deadline, so a change that came with the last
        // events still counts.
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // processEvents returns at once when nothing is pending; the short sleep keeps the loop
        // from using a whole core.
        QThread::msleep(5);
    }
    return true;
}

int StopAndWait(CTaskListRunner& runner) {
    const int asked = runner.RequestStop();
    EXPECT_TRUE(WaitFor([&] { return !runner.IsRunning(); }));
    return asked;
}

#include <QProcess>

QString PdfInfo(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {path});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

int PdfPages(const QString& path) {
    // From a line `Pages:  12` the six characters of the label are cut off and the trimmed rest
    // gives 12.
    for (const QString& line : PdfInfo(path).split(u'\n')) {
        if (line.startsWith(QStringLiteral("Pages:")))
            return line.mid(6).trimmed().toInt();
    }
    return -1;
}

QString PdfText(const QString& path, int page) {
    QStringList args;
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
             << QString::number(page);
    QProcess p;
    // After `--` a path that begins with a dash is not read as an option; the last `-` sends the
    // text to standard output.
    p.start(QStringLiteral("pdftotext"),
            args << QStringLiteral("--") << path << QStringLiteral("-"));
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}
