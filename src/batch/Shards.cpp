/*
 * Decides which of N processes converts an input, using only the input's text and the count, so
 * processes agree without talking to each other. ShardKey first reduces an input to a key that is
 * the same for equivalent spellings, and ShardOf turns that key into a number below the count. The
 * other two functions find this process's own number, from K/N text or from the scheduler's
 * environment. Both write their results only on success, and otherwise return false with a message
 * in error.
 */
#include "Shards.h"

#include "net/UrlUtil.h"
#include "util/PathUtil.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QUrl>

namespace {

// Leaves out untouched on failure. Spaces around the number are accepted; a sign below zero or an
// overflow of int is refused.
bool ParseIndex(const QString& text, int& out) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 0)
        return false;
    out = value;
    return true;
}

} // namespace

QString ShardKey(const QString& input, TaskListMode mode) {
    if (mode == TaskListMode::HTML2PDF) // a file: address is absolute already
        return IsFileAddress(input) ? input : QFileInfo(input).absoluteFilePath();
    const QString address = StripUrlFragment(input.trimmed());
    const QUrl url(address);
    // A start page without a host falls through and is keyed by its address.
    if (mode == TaskListMode::Site2PDF && !url.host().isEmpty())
        return url.host().toLower();
    // Text that is no full address keeps its letter case: Example.com/a/ gives Example.com/a.
    if (!url.isValid() || url.scheme().isEmpty())
        return address.endsWith(u'/') ? address.chopped(1) : address;
    QUrl normal = url;
    normal.setScheme(url.scheme().toLower());
    normal.setHost(url.host().toLower());
    QString key = normal.toString(QUrl::FullyEncoded);
    if (key.endsWith(u'/'))
        key.chop(1);
    return key;
}

int ShardOf(const QString& key, int count) {
    // Also keeps a count of zero away from the modulo below.
    if (count <= 1)
        return 0;
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
    quint64 value = 0;
    // Without the cast, a byte above 127 could be sign-extended where char is signed, overwriting
    // the bytes already shifted in.
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | static_cast<quint8>(digest[i]);
    return static_cast<int>(value % static_cast<quint64>(count));
}

bool ParseShard(const QString& text, int& index, int& count, QString& error) {
    const QStringList parts = text.split(u'/');
    int k = -1, n = 0;
    // Both parts are parsed before they are compared: 3/4 passes, 4/4 does not.
    if (parts.size() != 2 || !ParseIndex(parts[0], k) || !ParseIndex(parts[1], n) || n < 1 ||
        k >= n) {
        error = QStringLiteral("--shard takes K/N: shard K (counted from 0) of N, such as 0/4");
        return false;
    }
    index = k;
    count = n;
    return true;
}

bool ShardIndexFromEnvironment(const QProcessEnvironment& environment, int count, int slurmBase,
                               int& index, QString& error) {
    // This variable wins when both are set, and a bad value fails here instead of falling back to
    // Slurm's.
    if (environment.contains(QStringLiteral("JOB_COMPLETION_INDEX"))) {
        const QString from = QStringLiteral("JOB_COMPLETION_INDEX");
        int k = -1;
        if (!ParseIndex(environment.value(from), k) || k >= count) {
            error = QStringLiteral("%1 (%2) does not name one of %3 shards")
                        .arg(from, environment.value(from))
                        .arg(count);
            return false;
        }
        index = k;
        return true;
    }
    const QString from = QStringLiteral("SLURM_ARRAY_TASK_ID");
    if (!environment.contains(from)) {
        error = QStringLiteral("--shards needs JOB_COMPLETION_INDEX or SLURM_ARRAY_TASK_ID to "
                               "say which shard this is (or give --shard K/N)");
        return false;
    }
    // Counted in 64 bits: a base near the top of int plus the count stays exact.
    const qint64 last = qint64(slurmBase) + count - 1;
    // With base 1 and count 4, last is 4: indexes 1 to 4 pass, 0 and 5 fail.
    const auto names = [&](qint64 id) { return id >= slurmBase && id <= last; };
    const QString shards = QStringLiteral("shards 0 to %1 are the array's indexes %2 to %3")
                               .arg(count - 1)
                               .arg(slurmBase)
                               .arg(last);
    const QString hint = slurmBase == 0
                             ? QStringLiteral("--shard-base 1 for an array counted from 1")
                             : QStringLiteral("--shard-base %1").arg(slurmBase);
    int id = -1;
    if (!ParseIndex(environment.value(from), id) || !names(id)) {
        error = QStringLiteral("%1 (%2) names no shard: %3 (%4)")
                    .arg(from, environment.value(from), shards, hint);
        return false;
    }
    // The array as submitted: an end of it that names no shard means the base or the count is
    // not the one the array was made for, and the other tasks' shards are wrong too.
    const struct {
        const char* variable;
        const char* verb;
    } ends[] = {{"SLURM_ARRAY_TASK_MIN", "begins at"}, {"SLURM_ARRAY_TASK_MAX", "reaches"}};
    for (const auto& end : ends) {
        const QString variable = QLatin1String(end.variable);
        int value = -1;
        // An end that is absent or not a number is skipped. For an array 1-4 read with base 0 and
        // count 4, the maximum 4 exceeds last, 3, so tasks 1 to 3 fail too.
        if (environment.contains(variable) && ParseIndex(environment.value(variable), value) &&
            !names(value)) {
            error =
                QStringLiteral("the Slurm array %1 index %2 (%3), which names no shard: %4 (%5)")
                    .arg(QLatin1String(end.verb))
                    .arg(value)
                    .arg(variable, shards, hint);
            return false;
        }
    }
    // The range check above keeps this within 0 to count - 1: index 3 with base 1 is shard 2.
    index = static_cast<int>(id - slurmBase);
    return true;
}
