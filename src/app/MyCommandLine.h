#pragma once

#include <QString>
#include <QStringList>

// The program's own command line: help and version switches and the addresses to add.
class CMyCommandLine {
public:
    virtual ~CMyCommandLine() = default;
    // `arguments` includes the program name first. 0 when there is nothing after it, 1
    // when there is, -1 for a usage error (Error says which).
    virtual int Parse(const QStringList& arguments);

    int ShowUsage = 0;
    bool ShowVersion = false;
    QString Error;
    QStringList URLs;
};

// The text of `corvala --help`.
QString CorvalaUsage();
