#include "Shards.h"

#include "net/UrlUtil.h"
#include "util/PathUtil.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QUrl>

namespace {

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
    if (mode == TaskListMode::Site2PDF && !url.host().isEmpty())
        return url.host().toLower();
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
    if (count <= 1)
        return 0;
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | static_cast<quint8>(digest[i]);
    return static_cast<int>(value % static_cast<quint64>(count));
}

bool ParseShard(const QString& text, int& index, int& count, QString& error) {
    const QStringList parts = text.split(u'/');
    int k = -1, n = 0;
    if (parts.size() != 2 || !ParseIndex(parts[0], k) || !ParseIndex(parts[1], n) || n < 1 ||
        k >= n) {
        error = QStringLiteral("--shard takes K/N: shard K (counted from 0) of N, such as 0/4");
        return false;
    }
    index = k;
    count = n;
    return true;
}

bool ShardIndexFromEnvironment(const QProcessEnvironment& environment, int count, int& index,
                               QString& error) {
    int k = -1;
    QString from;
    if (environment.contains(QStringLiteral("JOB_COMPLETION_INDEX"))) {
        from = QStringLiteral("JOB_COMPLETION_INDEX");
        if (!ParseIndex(environment.value(from), k))
            k = -1;
    } else if (environment.contains(QStringLiteral("SLURM_ARRAY_TASK_ID"))) {
        from = QStringLiteral("SLURM_ARRAY_TASK_ID");
        // An array of another size leaves shards unconverted (or converts some twice)
        // without a word: said now.
        const QString size = environment.value(QStringLiteral("SLURM_ARRAY_TASK_COUNT"));
        int tasks = 0;
        if (!size.isEmpty() && ParseIndex(size, tasks) && tasks != count) {
            error = QStringLiteral("the Slurm array has %1 tasks (SLURM_ARRAY_TASK_COUNT) but "
                                   "--shards says %2: give both the same number")
                        .arg(tasks)
                        .arg(count);
            return false;
        }
        int id = -1, first = 0, step = 1;
        const QString min = environment.value(QStringLiteral("SLURM_ARRAY_TASK_MIN"));
        const QString by = environment.value(QStringLiteral("SLURM_ARRAY_TASK_STEP"));
        if (ParseIndex(environment.value(from), id) && (min.isEmpty() || ParseIndex(min, first)) &&
            (by.isEmpty() || (ParseIndex(by, step) && step > 0)) && (id - first) % step == 0)
            k = (id - first) / step;
    } else {
        error = QStringLiteral("--shards needs JOB_COMPLETION_INDEX or SLURM_ARRAY_TASK_ID to "
                               "say which shard this is (or give --shard K/N)");
        return false;
    }
    if (k < 0 || k >= count) {
        error = QStringLiteral("%1 (%2) does not name one of %3 shards")
                    .arg(from, environment.value(from))
                    .arg(count);
        return false;
    }
    index = k;
    return true;
}
