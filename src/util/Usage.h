#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One option as a program's --help (and its manual page) shows it.
struct CUsageOption {
    QStringList Names;
    QString Value; // the name of its value, "" for a switch
    QString Help;  // lines after the first are continued under it
};

// The options' part of a --help text: each option's names and value, then its help at
// the 26th column, continued lines under it.
QString FormatUsageOptions(const QList<CUsageOption>& options);
