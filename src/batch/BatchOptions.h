#pragma once

#include "settings/AppSettings.h"

#include "conversion/ConversionJob.h"
#include "conversion/PDFSettings.h"
#include "record/TaskRecord.h"
#include "util/Usage.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// What a corvala-batch command line asks for.
struct CBatchOptions {
    TaskListMode Mode = TaskListMode::Page2PDF;
    QString OutputFolder;
    QString SingleFileName; // empty: one PDF per page
    int Jobs = 2;
    EExistingFile Overwrite = EExistingFile::NewName; // never replace a user's file unless asked
    PDFSettings Pdf;
    CConversionLimits Limits;
    int MaxPages = -1;                               // with --site; -1 the default limit, 0 none
    int MaxPageMemoryMiB = kDefaultMaxPageMemoryMiB; // 0: none
    bool UnderStartFolder = false;                   // --under-start-folder
    int MaxDepth = -1;                               // --max-depth
    QStringList ListFiles;                           // "-" is standard input
    QStringList Inputs;
    bool Help = false;
    bool Version = false;
    bool Quiet = false;          // only failures and the summary
    bool Verbose = false;        // the log's lines on standard error too
    bool TestConnection = false; // test the stored connection settings and end
    // This process converts only the inputs of shard ShardIndex of ShardCount (0: all).
    int ShardIndex = 0;
    int ShardCount = 0;
    QString ReportFile; // one JSON line per finished input
    // Reports of earlier runs: inputs whose last line in them says "completed" are left out.
    QStringList DoneReports;
    // Makes one book of the PDFs that earlier runs' reports (the inputs) name, converting
    // nothing.
    bool Merge = false;
    QString Proxy; // the proxy pages are loaded through ("direct" none); empty: the settings'
};

// Parses the arguments after the program name; `--shards N` takes the shard's index from
// `environment`. `fileAddresses`, when given, has one entry for each argument: the file:
// address of one that is not UTF-8 (empty for the others), by which such an input is named
// with --html. false with `error` set for a usage error.
bool ParseBatchOptions(
    const QStringList& arguments, CBatchOptions& options, QString& error,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
    const QStringList& fileAddresses = {});

// The text of --help.
QString BatchUsage();

// Each option as --help shows it.
QList<CUsageOption> BatchOptionHelp();
