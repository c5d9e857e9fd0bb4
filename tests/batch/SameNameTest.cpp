// Pages that want one file name at the same moment, converted by corvala-batch with several
// jobs, against pages this test serves on 127.0.0.1.
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "batch/BatchRunSupport.h"

#include <gtest/gtest.h>

#include <QCollator>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <utility>

namespace {

using batch_test::RunBatch;

constexpr int kLimit = 180000; // a safety net for a broken test, not a speed check

// Answers the requests it holds all at once, as soon as `wave` of them wait: the pages that
// ask it for their image finish loading together, and so want their names together.
class Gate : public QObject {
public:
    explicit Gate(int wave) : m_wave(wave) {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    const QByteArray request =
                        socket->property("request").toByteArray() + socket->readAll();
                    socket->setProperty("request", request);
                    if (!request.contains("\r\n\r\n") || m_waiting.contains(socket))
                        return;
                    m_waiting << socket;
                    if (m_waiting.size() >= m_wave)
                        Open();
                });
            }
        });
    }
    // A different address for each page: Chromium would let one request wait for
    // another of the same address.
    QString Url(int page) const {
        return QStringLiteral("http://127.0.0.1:%1/gate.png?%2")
            .arg(m_server.serverPort())
            .arg(page);
    }

private:
    void Open() {
        for (const QPointer<QTcpSocket>& socket : std::exchange(m_waiting, {})) {
            if (!socket)
                continue;
            socket->write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\nCache-Control: "
                          "no-store\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        }
    }

    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_waiting;
    const int m_wave;
};

// Twelve pages in folders of their own, all called "slow.html", four at a time, each waiting
// for an image that the gate gives the four of them at once. The names are the next free
// ones of the one title, and each file holds its own page.
TEST(SameNameTest, PagesNamedAtOnceTakeTheNextFreeNumberOfTheirTitle) {
    constexpr int kJobs = 4;
    constexpr int kPages = 3 * kJobs; // every wave a whole one
    TestHttpServer server;
    Gate gate(kJobs);
    QStringList urls;
    for (int i = 0; i < kPages; ++i) {
        const QByteArray word = "Slow-page-" + QByteArray::number(i) + "-end";
        const QString path = QStringLiteral("/d%1/slow.html").arg(i);
        server.ServeHtml(path, "<html><head><title>Slow</title></head><body><p>" + word +
                                   "</p><img src='" + gate.Url(i).toUtf8() + "'></body></html>");
        urls << server.Url(path);
    }
    const QString out = MakeTestFolder(QStringLiteral("same name"));
    QString err;
    EXPECT_EQ(
        RunBatch(QStringList{"--jobs", "4", "--settle", "0", "--timeout", "3", "-o", out} + urls,
                 &err),
        0)
        << err.toStdString();
    QStringList expected{QStringLiteral("slow.pdf")};
    for (int n = 1; n < kPages; ++n)
        expected << QStringLiteral("slow (%1).pdf").arg(n);
    QStringList names = QDir(out).entryList(QDir::Files);
    QCollator numeric;
    numeric.setNumericMode(true);
    std::sort(names.begin(), names.end(), numeric);
    std::sort(expected.begin(), expected.end(), numeric);
    EXPECT_EQ(names, expected) << err.toStdString();
    // Each file holds a page of its own, and every page is in one.
    QSet<int> pages;
    static const QRegularExpression word(QStringLiteral("Slow-page-(\\d+)-end"));
    for (const QString& name : names) {
        const QRegularExpressionMatch match = word.match(PdfText(out + u'/' + name));
        ASSERT_TRUE(match.hasMatch()) << name.toStdString();
        pages.insert(match.captured(1).toInt());
    }
    EXPECT_EQ(pages.size(), kPages);
}

} // namespace
