#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// What a report says of one finished input. Missing values (-1, empty) are written as null.
struct CReportLine {
    QString Input;
    QString Status; // "completed", "failed", "skipped", "canceled" or "not converted"
    QString Output;
    int Pages = -1;
    qint64 Bytes = -1;
    QString Error;
    double Seconds = -1;
};

// The line as one JSON object, without its newline.
QByteArray ReportJson(const CReportLine& line);

// A JSON Lines report of a batch run: one object per finished input, each written as it
// comes, so a run that is killed keeps the lines of what it finished. Each line is added
// to the end in one write, so runs that share a report on one machine (shards, or a
// mistake) keep every line of each.
class CBatchReport {
public:
    CBatchReport() = default;
    ~CBatchReport();
    CBatchReport(const CBatchReport&) = delete;
    CBatchReport& operator=(const CBatchReport&) = delete;

    // Creates the file, or empties the one there, unless `append` or another run is writing
    // it (it then adds to it). A file locked alone by another program is waited for until it
    // lets go or a stop signal comes (see StopSignals.h). What is not a regular file (a pipe,
    // a terminal) is only written to. false with `error` set when it cannot.
    bool Open(const QString& path, QString& error, bool append = false);
    bool IsOpen() const { return m_fd >= 0; }
    // false once a line could not be written (a full disk); `error` says why, in the
    // system's words.
    bool Write(const CReportLine& line, QString& error);

private:
    QString m_path;
    int m_fd = -1;
};

// An input's last line in reports read in order.
struct CReportEntry {
    QString Input;
    QString Status;
    QString Output;
    int Pages = -1; // the PDF's pages, -1 when the line has no count
};
// Each input met in these reports, in the order first met, with its last line (read in
// the order given). A report that is not there counts as empty when `missingIsEmpty`, else
// is an error; a line that is not a JSON object (the last one of a killed run) is left
// out. false with `error` when a report cannot be read.
bool ReadLastLines(const QStringList& reports, QList<CReportEntry>& entries, QString& error,
                   bool missingIsEmpty);

// The inputs whose last line in these reports, read in the order given, says "completed"
// (so an input that failed once and then completed counts, and one that completed and was
// converted again and failed does not). A report that is not there counts as empty (the
// first run of a job that is run again with the same --done); a line that is not a JSON
// object (the last one of a killed run) is left out. false with `error` when a report is
// there but cannot be read.
bool ReadCompletedInputs(const QStringList& reports, QSet<QString>& completed, QString& error);
// The same, from entries read by ReadLastLines.
QSet<QString> CompletedInputs(const QList<CReportEntry>& entries);
