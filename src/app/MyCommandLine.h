#pragma once

#include <QStringList>

// The program's own command line: help switches and the addresses to add.
class CMyCommandLine {
public:
    virtual ~CMyCommandLine() = default;
    // `arguments` includes the program name first. 0 when there is nothing after it.
    virtual int Parse(const QStringList& arguments);

    int ShowUsage = 0;
    QStringList URLs;
};

inline constexpr const char* kUsageText = "Usage:\nCorvala <url> [<url2> <url3> ...]";
