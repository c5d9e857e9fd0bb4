/*
 * Turns raw bytes, a device, a descriptor or ready text into the kept lines of a list, or into an
 * error with no lines. The readers gather the whole input under a size limit and hand it to
 * `SplitTextLines`, which picks the decoding by the byte-order mark. UTF-8 is cut into lines first
 * and decoded line by line, while UTF-16 is decoded first and then cut. Both paths share
 * `ForEachLine` and `Keep`, and the first bad line ends the walk.
 */
#include "TextLines.h"

#include "FileIO.h"

#include <QFile>
#include <QIODevice>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

// Calls `line(begin, end)` for each line of `size` units at `data`, whatever ends it (LF,
// CR LF or a lone CR); a last line without an end counts too.
template <class Unit, class Line> void ForEachLine(const Unit* data, qsizetype size, Line line) {
    // `begin` is the start of the line being scanned. For "a\r\nb" the callback gets (0, 1), the
    // line feed is skipped, `begin` becomes 3, and the rest is reported as (3, 4). A callback that
    // returns false ends the walk.
    qsizetype begin = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] != Unit('\n') && data[i] != Unit('\r'))
            continue;
        if (!line(begin, i))
            return;
        // Without this step a CR LF would give an extra empty line and shift the line numbers in
        // errors.
        if (data[i] == Unit('\r') && i + 1 < size && data[i + 1] == Unit('\n'))
            ++i;
        begin = i + 1;
    }
    if (begin < size)
        line(begin, size);
}

// Adds a line that holds something other than blanks or a comment.
void Keep(CTextLines& out, const QString& line) {
    const QString trimmed = line.trimmed();
    if (!trimmed.isEmpty() && !trimmed.startsWith(u'#'))
        out.Lines << trimmed;
}

// A QString can hold any 16-bit units, so a high surrogate counts as a character only with a low
// one right after it; the pair is stepped over together.
bool HasLoneSurrogate(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

QString NulError(int line) {
    return QStringLiteral("line %1 holds a NUL byte; a list must be plain text").arg(line);
}

// Cutting before decoding cannot split a character: in UTF-8 the bytes of a multi-byte character
// are all 0x80 or above, never CR or LF.
CTextLines SplitUtf8(const QByteArray& bytes) {
    CTextLines out;
    int number = 0;
    ForEachLine(bytes.constData(), bytes.size(), [&](qsizetype begin, qsizetype end) {
        // Counted before `Keep` drops anything, so blank and comment lines count in the number an
        // error names.
        ++number;
        const QByteArrayView raw(bytes.constData() + begin, end - begin);
        // NUL is valid UTF-8, so the decoder would not report it.
        if (raw.contains('\0')) {
            out.Error = NulError(number);
            return false;
        }
        // Stateless, so a character cut short at the end of the line is an error of this line
        // instead of being held back for more input.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString line = decoder.decode(raw);
        if (decoder.hasError()) {
            out.Error =
                QStringLiteral("line %1 is not UTF-8 text (save the list as UTF-8)").arg(number);
            return false;
        }
        Keep(out, line);
        return true;
    });
    // Lines kept before the bad one go too: a failed result never carries part of a list.
    if (!out.Ok())
        out.Lines.clear();
    return out;
}

CTextLines SplitDecoded(const QString& text, const QString& encoding) {
    CTextLines out;
    int number = 0;
    ForEachLine(text.constData(), text.size(), [&](qsizetype begin, qsizetype end) {
        ++number;
        const QString line = text.mid(begin, end - begin);
        if (line.contains(QChar(0)))
            out.Error = NulError(number);
        else if (HasLoneSurrogate(line))
            out.Error = QStringLiteral("line %1 is not %2 text").arg(number).arg(encoding);
        else
            Keep(out, line);
        return out.Ok();
    });
    if (!out.Ok())
        out.Lines.clear();
    return out;
}

CTextLines SplitUtf16(const QByteArray& bytes, bool bigEndian) {
    if (bytes.size() % 2 != 0) {
        CTextLines out;
        out.Error = QStringLiteral("the list is not UTF-16 text: it ends in half a character");
        return out;
    }
    QString text(bytes.size() / 2, Qt::Uninitialized);
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Little-endian bytes 41 00 give high 0x00 and low 0x41, the letter "A".
        const uchar high = b[2 * i + (bigEndian ? 0 : 1)];
        const uchar low = b[2 * i + (bigEndian ? 1 : 0)];
        text[i] = QChar(char16_t(high << 8 | low));
    }
    return SplitDecoded(text, QStringLiteral("UTF-16"));
}

} // namespace

CTextLines SplitTextLines(const QString& text) {
    return SplitDecoded(text, QStringLiteral("UTF-16"));
}

CTextLines SplitTextLines(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE"))
        return SplitUtf16(bytes.mid(2), false);
    if (bytes.startsWith("\xFE\xFF"))
        return SplitUtf16(bytes.mid(2), true);
    // UTF-16 without its mark ends up here, where the zero byte of a plain letter is reported as a
    // NUL.
    return SplitUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
}

CTextLines ReadTextLines(QIODevice& device) {
    CTextLines out;
    // Up to one byte past the limit: the size of a pipe or a terminal is not known before.
    const QByteArray bytes = device.read(kMaxTextFileBytes + 1);
    if (bytes.size() > kMaxTextFileBytes)
        out.Error = QStringLiteral("is larger than 256 MiB");
    else if (auto* file = qobject_cast<QFileDevice*>(&device);
             file && file->error() != QFileDevice::NoError)
        out.Error = QStringLiteral("cannot be read: ") + file->errorString();
    else
        out = SplitTextLines(bytes);
    return out;
}

CTextLines ReadTextLinesToEnd(int fd, int stopFd) {
    CTextLines out;
    QByteArray bytes;
    constexpr qsizetype kChunk = 1 << 16;
    for (;;) {
        // poll skips a negative descriptor and leaves its `revents` at 0, so a `stopFd` of -1
        // never stops the wait.
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            out.Error =
                QStringLiteral("cannot be read: ") + QString::fromLocal8Bit(std::strerror(errno));
            return out;
        }
        // Looked at before the data, so a writer that keeps sending cannot hold off the stop.
        if (fds[1].revents != 0) {
            out.Error = QStringLiteral("stopped before its end was read");
            return out;
        }
        // Tested for any event, not just POLLIN: a pipe whose writers have closed may report only
        // POLLHUP, and the read must still run to see the end.
        if (fds[0].revents == 0)
            continue;
        const qsizetype size = bytes.size();
        bytes.resize(size + kChunk);
        const ssize_t n = ::read(fd, bytes.data() + size, kChunk);
        // A failed read returns -1; without the max it would cut off a byte read earlier.
        bytes.resize(size + std::max<ssize_t>(n, 0));
        if (n == 0)
            break;
        if (n < 0 && errno != EINTR && errno != EAGAIN) {
            out.Error =
                QStringLiteral("cannot be read: ") + QString::fromLocal8Bit(std::strerror(errno));
            return out;
        }
        if (bytes.size() > kMaxTextFileBytes) {
            out.Error = QStringLiteral("is larger than 256 MiB");
            return out;
        }
    }
    // Split only now, since a chunk may end inside a character or between CR and LF.
    return SplitTextLines(bytes);
}

CTextLines ReadTextLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        CTextLines out;
        out.Error = QStringLiteral("cannot be read: ") + file.errorString();
        return out;
    }
    return ReadTextLines(file);
}
