#pragma once

#include "conversion/PDFSettings.h"
#include "tasks/TaskList.h"

#include <QString>
#include <QStringList>

// What a corvala-batch command line asks for.
struct CBatchOptions {
    TaskListMode Mode = TaskListMode::Page2PDF;
    QString OutputFolder;
    QString SingleFileName; // empty: one PDF per page
    int Jobs = 2;
    int Overwrite = 11; // never replace a user's file unless asked
    PDFSettings Pdf;
    CConversionLimits Limits;
    int MaxPages = 0;
    QStringList ListFiles; // "-" is standard input
    QStringList Inputs;
    bool Help = false;
    bool Version = false;
    bool Quiet = false; // only failures and the summary
};

// Parses the arguments after the program name. false with `error` set for a usage error.
bool ParseBatchOptions(const QStringList& arguments, CBatchOptions& options, QString& error);

// The text of --help.
QString BatchUsage();
