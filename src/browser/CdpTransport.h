#pragma once

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

// The DevTools pipe: JSON messages, each ended by a NUL byte, read from one descriptor and
// written to another. Lives on the main thread; never blocks it.
class CCdpTransport : public QObject {
    Q_OBJECT
public:
    // Takes over both descriptors and makes them non-blocking.
    CCdpTransport(int readFd, int writeFd, QObject* parent = nullptr);
    ~CCdpTransport() override;

    // Queues one message; false once the pipe is closed.
    bool Send(const QByteArray& message);
    bool IsOpen() const { return m_readFd >= 0; }
    // Closes both descriptors; emits closed() once.
    void Close();

signals:
    void messageReceived(const QByteArray& message);
    void closed();

private:
    void OnReadable();
    void OnWritable();
    void Flush();

    int m_readFd;
    int m_writeFd;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QByteArray m_in;
    QByteArray m_out;
};
