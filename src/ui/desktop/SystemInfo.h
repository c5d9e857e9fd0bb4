#pragma once

#include <QIcon>
#include <QString>

// What the program needs to know of the display it runs on. A QGuiApplication must exist.
class CSystemInfo {
public:
    virtual ~CSystemInfo() = default;
    // Reads the logical dots per inch of the primary screen (96 when there is none). 0.
    int Init();
    int GetBitness() const { return Bitness; }

    int Bitness = 64;
    int PixelsPerInchX = 96;
    int PixelsPerInchY = 96;
};

// The desktop theme's icon for a file or folder (looked up by name and type, so the file
// need not exist). A QGuiApplication must exist; the widgets' icon provider needs a
// QApplication to give themed icons and falls back to generic ones otherwise.
QIcon GetFileIcon(const QString& path);
