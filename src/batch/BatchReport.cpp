/*
 * Writes batch results as one JSON object per line and reads such reports back, so that completed
 * inputs can be told from the rest. CBatchReport::Open must succeed before Write, which formats a
 * line with ReportJson and flushes it. Reading goes through ReadLastLines, where an input's last
 * line counts, and ReadCompletedInputs keeps the completed ones.
 */
#include "BatchReport.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

// An empty output or error and a negative number become null, while 0 stays 0. Seconds are rounded
// to milliseconds: 1.23456 gives 1.235. Compact output has no line breaks, which reading line by
// line depends on.
QByteArray ReportJson(const CReportLine& line) {
    auto text = [](const QString& value) {
        return value.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(value);
    };
    QJsonObject object;
    object.insert(QStringLiteral("input"), line.Input);
    object.insert(QStringLiteral("status"), line.Status);
    object.insert(QStringLiteral("output"), text(line.Output));
    object.insert(QStringLiteral("pages"),
                  line.Pages >= 0 ? QJsonValue(line.Pages) : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("bytes"),
                  line.Bytes >= 0 ? QJsonValue(line.Bytes) : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("error"), text(line.Error));
    object.insert(QStringLiteral("seconds"),
                  line.Seconds >= 0 ? QJsonValue(std::round(line.Seconds * 1000) / 1000)
                                    : QJsonValue(QJsonValue::Null));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool CBatchReport::Open(const QString& path, QString& error, bool append) {
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate))) {
        error = QStringLiteral("cannot write the report %1: %2").arg(path, m_file.errorString());
        return false;
    }
    return true;
}

bool CBatchReport::Write(const CReportLine& line, QString& error) {
    const QByteArray bytes = ReportJson(line) + '\n';
    if (m_file.write(bytes) != bytes.size() || !m_file.flush()) {
        error = QStringLiteral("cannot write the report %1: %2")
                    .arg(m_file.fileName(), m_file.errorString());
        return false;
    }
    return true;
}

bool ReadLastLines(const QStringList& reports, QList<CReportEntry>& entries, QString& error,
                   bool missingIsEmpty) {
    QHash<QString, qsizetype> at; // an input's place in `entries`
    for (const QString& path : reports) {
        QFile file(path);
        if (!file.exists() && missingIsEmpty)
            continue;
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read the report %1: %2").arg(path, file.errorString());
            return false;
        }
        while (!file.atEnd()) {
            // A line that is cut short or not JSON gives an empty object, so its input is empty
            // and it is skipped below instead of failing the read.
            const QJsonObject line = QJsonDocument::fromJson(file.readLine()).object();
            CReportEntry entry{line.value(QStringLiteral("input")).toString(),
                               line.value(QStringLiteral("status")).toString(),
                               line.value(QStringLiteral("output")).toString()};
            if (entry.Input.isEmpty())
                continue;
            if (const auto known = at.constFind(entry.Input); known != at.constEnd()) {
                // The newer entry takes the old one's place: lines for a, b, a yield a's second
                // line, then b.
                entries[*known] = entry;
            } else {
                at.insert(entry.Input, entries.size());
                entries << entry;
            }
        }
        // The loop does not look at read errors; without this check a partial list would pass as
        // complete.
        if (file.error() != QFileDevice::NoError) {
            error = QStringLiteral("cannot read the report %1: %2").arg(path, file.errorString());
            return false;
        }
    }
    return true;
}

// A later "failed" line cancels an earlier "completed" one, across reports too. Inputs are added
// to `completed`, which is not cleared first.
bool ReadCompletedInputs(const QStringList& reports, QSet<QString>& completed, QString& error) {
    QList<CReportEntry> entries;
    if (!ReadLastLines(reports, entries, error, true))
        return false;
    for (const CReportEntry& entry : entries) {
        if (entry.Status == QStringLiteral("completed"))
            completed.insert(entry.Input);
    }
    return true;
}
