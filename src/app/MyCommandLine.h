#pragma once

#include <QString>
#include <QStringList>

// The program's own command line: help and version switches, the addresses to add and the
// local HTML files to add.
class CMyCommandLine {
public:
    virtual ~CMyCommandLine() = default;
    // `arguments` includes the program name first. 0 when there is nothing after it, 1
    // when there is, -1 for a usage error (Error says which).
    virtual int Parse(const QStringList& arguments);

    int ShowUsage = 0;
    bool ShowVersion = false;
    QString Error;
    // For the "Web Page to PDF" list: every argument that is not a local HTML file.
    QStringList URLs;
    // For the "HTML File to PDF" list, as absolute paths (a running Corvala started
    // elsewhere reads them): arguments naming an existing .html or .htm file, by its path
    // or by a file: address.
    QStringList Files;
};

// The absolute path of the local HTML file `argument` names (a path, relative to the
// current folder or not, or a file: address), or "" when it names none: no such file, a
// folder, or another type of file.
QString LocalHtmlFile(const QString& argument);

// The text of `corvala --help`.
QString CorvalaUsage();
