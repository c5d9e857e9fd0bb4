/*
 * Drives a CCdpConnection over a socket pair whose other end the test holds, so it sees what is
 * sent and decides what comes back, and when. Messages in both directions are JSON objects ended
 * by a NUL byte. A reply is matched by the id that Send returned, and an event by its sessionId,
 * or by the empty session when it has none. A call can end with a result, a protocol error, its
 * time limit, or the closing of the pipe or the connection; the tests take each of these ends in
 * turn. WaitFor polls until the callbacks have run, and its limit only bounds a failing test.
 */
#include "browser/CdpConnection.h"
#include "TestSupport.h"
#include "browser/CdpTransport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// The far end of the pipe, scripted by the test.
class FakePeer {
public:
    // One stream socket works in both directions, which is why the tests pass Ours to the
    // transport twice, for reading and for writing.
    FakePeer() {
        int fds[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        Ours = fds[0];
        m_peer = fds[1];
    }
    // Closes the end kept here and never Ours.
    ~FakePeer() { Close(); }

    // ASSERT_EQ returns from the function it stands in, so a helper that uses it has to return
    // void.
    void Write(const QByteArray& bytes) {
        ASSERT_EQ(::write(m_peer, bytes.constData(), bytes.size()), bytes.size());
    }
    // May be called twice, by the test and again by the destructor. The -1 keeps the second call
    // from closing a descriptor number that has been given to something else since.
    void Close() {
        if (m_peer >= 0)
            ::close(m_peer);
        m_peer = -1;
    }
    // The NUL-ended messages the connection has sent so far.
    QList<QJsonObject> Received() {
        char buf[4096];
        // MSG_DONTWAIT makes recv return -1 when nothing is waiting, so the loop empties the
        // socket without blocking. Bytes pile up in m_in, and each call returns all messages since
        // the start, which lets a test poll for a count.
        for (ssize_t n; (n = ::recv(m_peer, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
            m_in.append(buf, n);
        QList<QJsonObject> out;
        for (const QByteArray& part : m_in.split('\0')) {
            // The split leaves an empty piece after the final NUL, which is no message.
            if (!part.isEmpty())
                out << QJsonDocument::fromJson(part).object();
        }
        return out;
    }

    int Ours = -1;

private:
    int m_peer = -1;
    QByteArray m_in;
};

// The body is a member written out as text, such as "result":{}. The NUL is added as an array of
// length one, because a "\0" literal would be taken as an empty string and add nothing.
QByteArray Reply(int id, const QByteArray& body) {
    return "{\"id\":" + QByteArray::number(id) + "," + body + "}" + QByteArray(1, '\0');
}

TEST(CdpConnection, ACallThatIsNeverAnsweredFailsAtItsTimeLimit) {
    FakePeer peer;
    CCdpConnection connection(new CCdpTransport(peer.Ours, peer.Ours));
    CCdpResult lost, answered;
    bool lostDone = false, answeredDone = false;
    // Gets 200 ms and no reply. The second call is answered, so the test also shows that one lost
    // call does not hold up another.
    connection.Send(
        QStringLiteral("Target.createTarget"), {}, QString(),
        [&](const CCdpResult& r) { lost = r, lostDone = true; }, 200);
    const int id = connection.Send(QStringLiteral("Browser.getVersion"), {}, QString(),
                                   [&](const CCdpResult& r) { answered = r, answeredDone = true; });
    peer.Write(Reply(id, "\"result\":{}"));
    ASSERT_TRUE(WaitFor([&] { return lostDone && answeredDone; }, 60000));
    EXPECT_FALSE(lost.Ok);
    EXPECT_EQ(lost.Error, QStringLiteral("Protocol error (Target.createTarget): timed out"));
    EXPECT_TRUE(answered.Ok);
    // A call that timed out must leave the pending list just as an answered one does.
    EXPECT_EQ(connection.PendingCount(), 0);
}

TEST(CdpConnection, FramesCallsAndMatchesRepliesToTheirIds) {
    FakePeer peer;
    CCdpConnection connection(new CCdpTransport(peer.Ours, peer.Ours));
    // Sized beforehand, because the callbacks write by index and the replies come in the other
    // order.
    QList<CCdpResult> results(2);
    const int a = connection.Send(QStringLiteral("Page.enable"), {}, QStringLiteral("S1"),
                                  [&](const CCdpResult& r) { results[0] = r; });
    const int b = connection.Send(QStringLiteral("Target.getTargets"), {{"x", 1}}, QString(),
                                  [&](const CCdpResult& r) { results[1] = r; });
    ASSERT_TRUE(WaitFor([&] { return peer.Received().size() == 2; }, 10000));
    const QList<QJsonObject> sent = peer.Received();
    EXPECT_EQ(sent[0].value("method").toString(), QStringLiteral("Page.enable"));
    EXPECT_EQ(sent[0].value("sessionId").toString(), QStringLiteral("S1"));
    // An empty session leaves the key out altogether instead of sending an empty string.
    EXPECT_FALSE(sent[1].contains("sessionId"));
    EXPECT_EQ(sent[1].value("params").toObject().value("x").toInt(), 1);

    // Replies in the other order, the second one split across three reads.
    const QByteArray second = Reply(a, "\"result\":{\"ok\":true}");
    // The first write holds all of the reply to b and bytes 0 to 4 of the reply to a; bytes 5 to
    // 11 and then the rest follow. Running the event loop in between lets the connection meet each
    // piece by itself, so it has to keep an unfinished message until its NUL arrives.
    peer.Write(Reply(b, "\"result\":{\"targetInfos\":[]}") + second.left(5));
    QCoreApplication::processEvents();
    peer.Write(second.mid(5, 7));
    QCoreApplication::processEvents();
    peer.Write(second.mid(12));
    ASSERT_TRUE(WaitFor([&] { return results[0].Ok && results[1].Ok; }, 10000));
    EXPECT_TRUE(results[0].Result.value("ok").toBool());
    EXPECT_TRUE(results[1].Result.contains("targetInfos"));
    EXPECT_EQ(connection.PendingCount(), 0);
}

TEST(CdpConnection, ErrorsNameTheMethod) {
    FakePeer peer;
    CCdpConnection connection(new CCdpTransport(peer.Ours, peer.Ours));
    CCdpResult result;
    // Set to true first, so that the wait below ends on the reply and not on the value the result
    // started with.
    result.Ok = true;
    const int id = connection.Send(QStringLiteral("Page.navigate"), {}, QStringLiteral("S"),
                                   [&](const CCdpResult& r) { result = r; });
    peer.Write(
        Reply(id, "\"error\":{\"code\":-32000,\"message\":\"Cannot navigate to invalid URL\"}"));
    ASSERT_TRUE(WaitFor([&] { return !result.Ok; }, 10000));
    EXPECT_EQ(result.Error,
              QStringLiteral("Protocol error (Page.navigate): Cannot navigate to invalid URL"));
}

TEST(CdpConnection, RoutesEventsBySession) {
    FakePeer peer;
    CCdpConnection connection(new CCdpTransport(peer.Ours, peer.Ours));
    QStringList seen;
    connection.SetEventHandler(
        QString(), [&](const QString& m, const QJsonObject&) { seen << "browser:" + m; });
    connection.SetEventHandler(QStringLiteral("A"), [&](const QString& m, const QJsonObject& p) {
        seen << "A:" + m + ":" + p.value("n").toString();
    });
    // Four messages, of which two may be seen: session B has no handler, and the last is not JSON.
    // Both are dropped without harm to the others.
    peer.Write(QByteArray("{\"method\":\"Target.targetCreated\",\"params\":{}}") + '\0' +
               "{\"method\":\"Page.loadEventFired\",\"params\":{\"n\":\"1\"},\"sessionId\":\"A\"}" +
               '\0' + "{\"method\":\"Page.loadEventFired\",\"params\":{},\"sessionId\":\"B\"}" +
               '\0' + "not json" + '\0');
    ASSERT_TRUE(WaitFor([&] { return seen.size() == 2; }, 10000));
    // One more round of events, so that an entry delivered by mistake could still show up before
    // the list is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (QStringList{"browser:Target.targetCreated", "A:Page.loadEventFired:1"}));
}

TEST(CdpConnection, PipeClosingFailsEveryPendingCallAndEveryLaterOne) {
    FakePeer peer;
    CCdpConnection connection(new CCdpTransport(peer.Ours, peer.Ours));
    bool closed = false;
    QObject::connect(&connection, &CCdpConnection::closed, [&] { closed = true; });
    QStringList errors;
    for (const char* method : {"Page.printToPDF", "IO.read"}) {
        connection.Send(QString::fromLatin1(method), {}, QStringLiteral("S"),
                        [&](const CCdpResult& r) { errors << r.Error; });
    }
    peer.Close();
    ASSERT_TRUE(WaitFor([&] { return closed; }, 10000));
    // Sorted, because the order in which pending calls fail is not part of what is tested.
    errors.sort();
    EXPECT_EQ(errors, (QStringList{"Protocol error (IO.read): Target closed.",
                                   "Protocol error (Page.printToPDF): Target closed."}));
    EXPECT_FALSE(connection.IsOpen());

    QString late;
    connection.Send(QStringLiteral("Page.navigate"), {}, QString(),
                    [&](const CCdpResult& r) { late = r.Error; });
    EXPECT_TRUE(late.isEmpty()); // never inside the caller's own call
    ASSERT_TRUE(WaitFor([&] { return !late.isEmpty(); }, 10000));
    EXPECT_EQ(late, QStringLiteral("Protocol error (Page.navigate): Target closed."));
}

TEST(CdpConnection, DestroyingTheConnectionFailsWhatIsPending) {
    FakePeer peer;
    // Declared outside the block because the callback runs while the connection is being destroyed
    // at the block's end. No event loop runs afterwards, so the failure has to be reported by the
    // destructor itself.
    QString error;
    {
        CCdpConnection connection(new CCdpTransport(peer.Ours, peer.Ours));
        connection.Send(QStringLiteral("Runtime.evaluate"), {}, QString(),
                        [&](const CCdpResult& r) { error = r.Error; });
    }
    EXPECT_EQ(error, QStringLiteral("Protocol error (Runtime.evaluate): Connection closed."));
}

} // namespace
