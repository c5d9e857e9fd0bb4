#pragma once

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <vector>

#include "ui/desktop/SystemInfo.h"

// The drawing resources every window shares: fonts made from the application font, the
// application icon, the state icons of the task list and the tool bar images. All of it is
// drawn here, so the program ships no image files. Created once at start-up (a
// QApplication must exist) and never changed afterwards.
class CAppData {
public:
    virtual ~CAppData() = default;
    // 0, or -1 when the images cannot be made.
    virtual int Load();
    bool IsLoaded() const { return m_loaded; }

    CSystemInfo SystemInfo;

    QFont NormalFont;
    QFont BoldFont;       // weight 700
    QFont UnderlinedFont; // link buttons
    QFont LargeFont;      // thin, 1.5 times the height
    QFont ExtraLargeFont; // thin, twice the height

    QIcon AppIcon;
    QCursor HandCursor{Qt::PointingHandCursor};

    // 0 pause (orange), 1 play (orange), 2 play (blue), 3 tick (green), 4 tick (grey),
    // 5 cross (red), 6 cross (grey), 7 clock (blue), 8 clock (red); 24 x 24.
    std::vector<QPixmap> StateIcons;
    QPixmap DeleteCross;    // grey, 24 x 24
    QPixmap BlueDot;        // 12 x 12, marks the output folder label
    QPixmap DropBoxPicture; // 48 x 48, the drop box
    // The tool bar picture of a command (24 x 24); a null icon for unknown ids.
    QIcon CommandIcon(int command) const;

private:
    bool m_loaded = false;
};

// The one resource object of the process; Load() runs at start-up, and on first use for
// code (tests) that skips the start-up.
CAppData& AppData();

// Derives a font of `weight` whose size is `base` scaled by `factor` (in whole units).
QFont DerivedFont(const QFont& base, int weight, int factorNumerator, int factorDenominator);
