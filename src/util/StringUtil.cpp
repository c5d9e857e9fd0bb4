/*
 * Converts between encodings, takes text apart and formats sizes and identifiers. Results go into
 * an out parameter, while the return value carries a count, a position or -1.
 */
#include "StringUtil.h"

#include <QUuid>

namespace {

int FinishConversion(const QString& converted, QString& out) {
    if (converted.isEmpty())
        return -1;
    out = converted;
    // The 1 is for a terminator that is counted but not stored: "abc" returns 4.
    return static_cast<int>(out.size()) + 1;
}

QByteArray UpToFirstZero(const QByteArray& bytes) {
    const qsizetype zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}

} // namespace

int AnsiToWide(const QByteArray& bytes, QString& out) {
    out.clear();
    return FinishConversion(QString::fromLocal8Bit(UpToFirstZero(bytes)), out);
}

int Utf8ToWide(const QByteArray& bytes, QString& out) {
    out.clear();
    return FinishConversion(QString::fromUtf8(UpToFirstZero(bytes)), out);
}

int WideToAnsi(const QString& text, QByteArray& out) {
    out.clear();
    if (text.isEmpty())
        return -1;
    out = text.toLocal8Bit();
    if (out.isEmpty())
        return -1;
    return static_cast<int>(out.size()) + 1;
}

int ExtractBetween(const QString& text, QString& out, QChar open, QChar close, int start) {
    out.clear();
    if (start < 0 || start >= text.size())
        return -1;
    const qsizetype from = text.indexOf(open, start);
    if (from < 0)
        return -1;
    // Searching from the next character lets `open` and `close` be the same, as with quotes: a"b"c
    // gives b and returns 4, which can serve as the next `start`.
    const qsizetype to = text.indexOf(close, from + 1);
    if (to < 0)
        return -1;
    out = text.mid(from + 1, to - from - 1);
    return static_cast<int>(to + 1);
}

int SplitString(const QString& text, QStringList& out, const QString& separator, bool trim,
                bool skipEmpty) {
    if (text.isEmpty() || separator.isEmpty())
        return -1;
    qsizetype from = 0;
    // "a,,b," gives "a", "" and "b": after the last comma `from` equals the size and the loop
    // ends. `out` is not cleared, so earlier entries remain and are counted.
    while (from < text.size()) {
        qsizetype at = text.indexOf(separator, from);
        if (at < 0)
            at = text.size();
        QString piece = text.mid(from, at - from);
        if (trim)
            piece = piece.trimmed();
        if (!(skipEmpty && piece.isEmpty()))
            out.append(piece);
        from = at + separator.size();
    }
    return static_cast<int>(out.size());
}

QString FormatKBSize(int64_t bytes) {
    if (bytes < 0)
        bytes = 0;
    // Testing the remainder rounds up without adding to `bytes`, which could overflow near the top
    // of the range; 1025 gives 2.
    const int64_t kb = bytes / 1024 + (bytes % 1024 ? 1 : 0);
    QString digits = QString::number(kb);
    // Works from the right, so the positions still to come do not shift: 1234567 becomes 1234,567
    // and then 1,234,567.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return digits + QStringLiteral(" KB");
}

int CreateGuidString(QString& out) {
    const QUuid id = QUuid::createUuid();
    if (id.isNull())
        return -1;
    out = id.toString(QUuid::Id128);
    return 0;
}
