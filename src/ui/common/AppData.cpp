/*
 * Draws the program's pictures with QPainter and derives its fonts, then keeps them in one
 * CAppData object for the whole process. Small helpers each paint one shape on a transparent
 * canvas, and larger pictures are composed by drawing their results scaled or shifted. Load()
 * fills the shared members once and sets m_loaded last, which AppData() tests on each call. Tool
 * bar pictures are not kept: CommandIcon() paints one per call through ToolPicture(). Pixmaps and
 * the application font need a running QApplication, so nothing here may be called before it
 * exists.
 */
#include "AppData.h"

#include "ui/common/Commands.h"
#include "util/Product.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QStandardPaths>

namespace {

// Shared by the state icons and the tool pictures, so a changed shade shows in both. QColor is a
// plain value and may be built before the QApplication, which a global QPixmap may not.
const QColor kOrange(242, 140, 20);
const QColor kBlue(40, 110, 210);
const QColor kGreen(40, 160, 60);
const QColor kGrey(150, 150, 150);
const QColor kRed(210, 45, 45);

QPixmap Canvas(int w = 24, int h = 24) {
    QPixmap pixmap(w, h);
    // A new pixmap's content is undefined; without this fill, rubbish would show around the
    // shapes.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPixmap Pause(const QColor& color) {
    QPixmap p = Canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(color);
    // The bars span 6 to 10.5 and 13.5 to 18, mirror images about the canvas centre at 12.
    g.drawRoundedRect(QRectF(6, 5, 4.5, 14), 1, 1);
    g.drawRoundedRect(QRectF(13.5, 5, 4.5, 14), 1, 1);
    return p;
}

QPixmap Play(const QColor& color) {
    QPixmap p = Canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(color);
    g.drawPolygon(QPolygonF({QPointF(7, 4), QPointF(20, 12), QPointF(7, 20)}));
    return p;
}

QPixmap Tick(const QColor& color) {
    QPixmap p = Canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    // The round caps reach 1.6 beyond the end points, from 2.9 to 21.1 across, so the stroke stays
    // inside the 24-pixel canvas.
    g.setPen(QPen(color, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    g.drawPolyline(QPolygonF({QPointF(4.5, 12.5), QPointF(9.5, 17.5), QPointF(19.5, 6.5)}));
    return p;
}

// A larger `inset` makes a smaller cross: 6 spans 6 to 18, 7 spans 7 to 17. The arms assume the
// default 24 x 24 canvas.
QPixmap Cross(const QColor& color, double inset = 6, double width = 3) {
    QPixmap p = Canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    g.drawLine(QPointF(inset, inset), QPointF(24 - inset, 24 - inset));
    g.drawLine(QPointF(24 - inset, inset), QPointF(inset, 24 - inset));
    return p;
}

QPixmap Clock(const QColor& color) {
    QPixmap p = Canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(color, 2));
    g.setBrush(Qt::white);
    g.drawEllipse(QRectF(3, 3, 18, 18));
    // A second pen for round ends on the hands, which both start at the centre (12, 12) and show
    // about four o'clock.
    g.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    g.drawLine(QPointF(12, 12), QPointF(12, 6.5));
    g.drawLine(QPointF(12, 12), QPointF(16, 14));
    return p;
}

QPixmap Dot(const QColor& color) {
    // CCorvalaOptionsBar::paintEvent() places this picture by its 12-pixel size, so the two have
    // to change together.
    QPixmap p = Canvas(12, 12);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(color);
    g.drawEllipse(QRectF(3, 3, 6, 6));
    return p;
}

// A sheet of paper with a folded corner, the program's own mark.
QPixmap Sheet(int size, const QColor& band) {
    QPixmap p = Canvas(size, size);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    // The shape is laid out on a 24-unit grid and scaled: at size 48, s is 2 and the fold starts
    // at (30, 4). Dividing by 24.0 matters, since a whole-number division would give 0 for size
    // 16.
    const double s = size / 24.0;
    QPainterPath page;
    page.moveTo(5 * s, 2 * s);
    page.lineTo(15 * s, 2 * s);
    page.lineTo(20 * s, 7 * s);
    page.lineTo(20 * s, 22 * s);
    page.lineTo(5 * s, 22 * s);
    page.closeSubpath();
    g.setPen(QPen(QColor(90, 90, 90), 1.2 * s));
    g.setBrush(Qt::white);
    g.drawPath(page);
    g.setPen(Qt::NoPen);
    g.setBrush(band);
    // The band begins at 3, left of the page's edge at 5, so it sticks out like a label. A fully
    // transparent `band` leaves a plain page, as DropPicture() uses it.
    g.drawRect(QRectF(3 * s, 13 * s, 15 * s, 6 * s));
    return p;
}

QPixmap AppMark(int size) {
    QPixmap p = Canvas(size, size);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(200, 40, 40));
    g.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
    // The sheet is drawn at full size and shrunk to three quarters: at size 48 it fills 36 x 36
    // with a margin of 6 all round. Sizes divisible by 8 keep the margins equal.
    g.drawPixmap(QRect(size / 8, size / 8, size * 3 / 4, size * 3 / 4), Sheet(size, kBlue));
    return p;
}

// A web page (a globe on a sheet) turning into a PDF (a red sheet), with an arrow between;
// 48 x 48 on a round dark plate, so that it shows on any desktop.
QPixmap DropPicture() {
    QPixmap p = Canvas(48, 48);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(255, 255, 255, 200), 1.5));
    g.setBrush(QColor(45, 52, 64, 235));
    g.drawEllipse(QRectF(1, 1, 46, 46));
    // The page, with a globe.
    g.drawPixmap(QRect(4, 8, 24, 24), Sheet(24, QColor(0, 0, 0, 0)));
    g.setPen(QPen(kBlue, 1.3));
    // The painter still holds the plate's dark brush, which would fill the globe and hide the page
    // behind it.
    g.setBrush(Qt::NoBrush);
    g.drawEllipse(QRectF(9.5, 14, 10, 10));
    g.drawLine(QPointF(9.5, 19), QPointF(19.5, 19));
    g.drawEllipse(QRectF(12.5, 14, 4, 10));
    // The PDF.
    g.drawPixmap(QRect(20, 16, 24, 24), Sheet(24, kRed));
    // The arrow from one to the other.
    g.setPen(Qt::NoPen);
    // Drawn last so that it lies over both sheets; its shaft runs from y 6 to 12 and the head is
    // centred on the same line, y = 9.
    g.setBrush(kOrange);
    QPainterPath arrow;
    arrow.moveTo(22, 6);
    arrow.lineTo(34, 6);
    arrow.lineTo(34, 2);
    arrow.lineTo(42, 9);
    arrow.lineTo(34, 16);
    arrow.lineTo(34, 12);
    arrow.lineTo(22, 12);
    arrow.closeSubpath();
    g.drawPath(arrow);
    return p;
}

// The lambdas paint on `p` through `g` and set their own pens, so a case can call them in
// sequence; what is drawn later lies on top. Cases that return another helper's picture simply
// drop `p`.
QPixmap ToolPicture(int command) {
    QPixmap p = Canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    const QPen line(QColor(60, 60, 60), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // Centred on (17, 17) with arms of 5, it sits in the lower right corner, over the sheet or
    // folder drawn before it.
    auto plus = [&](const QColor& color) {
        g.setPen(QPen(color, 2.4, Qt::SolidLine, Qt::RoundCap));
        g.drawLine(QPointF(17, 12), QPointF(17, 22));
        g.drawLine(QPointF(12, 17), QPointF(22, 17));
    };
    auto clipboard = [&] {
        g.setPen(line);
        g.setBrush(QColor(235, 205, 150));
        g.drawRoundedRect(QRectF(4, 4, 14, 17), 2, 2);
        g.setBrush(Qt::white);
        g.drawRect(QRectF(8, 2.5, 6, 3.5));
    };
    auto folder = [&] {
        g.setPen(line);
        g.setBrush(QColor(245, 200, 90));
        g.drawRoundedRect(QRectF(2, 6, 17, 13), 1.5, 1.5);
        g.drawLine(QPointF(3, 6), QPointF(8, 6));
    };
    switch (command) {
    case Cmd::PastePageURLs:
    case Cmd::PasteSiteURL:
    case Cmd::PasteFiles:
        clipboard();
        g.drawPixmap(QRect(10, 9, 14, 14), Sheet(24, kBlue));
        break;
    case Cmd::AddPageURLs:
    case Cmd::AddSiteURL:
        g.drawPixmap(QRect(0, 0, 20, 20), Sheet(24, kBlue));
        plus(kGreen);
        break;
    case Cmd::AddFiles:
        g.drawPixmap(QRect(0, 0, 20, 20), Sheet(24, kOrange));
        plus(kGreen);
        break;
    case Cmd::AddFolder:
        folder();
        plus(kGreen);
        break;
    case Cmd::Start:
        return Play(kGreen);
    case Cmd::Stop:
        g.setPen(Qt::NoPen);
        g.setBrush(kRed);
        g.drawRoundedRect(QRectF(6, 6, 12, 12), 2, 2);
        break;
    case Cmd::DeleteSelected:
        return Cross(kRed, 6, 3);
    case Cmd::DeleteAll:
        // The same shape shifted twice: the grey cross lands at 4 to 14, the red one at 9 to 19
        // and over it.
        g.drawPixmap(-3, -3, Cross(kGrey, 7, 2.4));
        g.drawPixmap(2, 2, Cross(kRed, 7, 2.8));
        break;
    case Cmd::More:
        // The dots in the buttons' text colour, light or dark scheme alike.
        g.setPen(Qt::NoPen);
        // The colour is fixed when the picture is painted; after a change of scheme the icon has
        // to be fetched again.
        g.setBrush(QApplication::palette().color(QPalette::ButtonText));
        for (int x : {6, 12, 18})
            g.drawEllipse(QPointF(x, 12), 1.8, 1.8);
        break;
    case Cmd::MainMenu:
        // White in either scheme, because the main-menu button sits on the dark strip.
        g.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        for (int y : {7, 12, 17})
            g.drawLine(QPointF(5, y), QPointF(19, y));
        break;
    default:
        // The null pixmap marks an unknown command, which CommandIcon() turns into an empty icon.
        return QPixmap();
    }
    return p;
}

} // namespace

QFont DerivedFont(const QFont& base, int weight, int factorNumerator, int factorDenominator) {
    QFont font = base;
    font.setWeight(static_cast<QFont::Weight>(weight));
    // A QFont is sized in pixels or in points, and pixelSize() is -1 for the latter. Multiplying
    // before dividing keeps the fraction: 13 pixels by 3/2 gives 19, whereas 3/2 taken first would
    // be 1 and leave 13.
    if (base.pixelSize() > 0)
        font.setPixelSize(base.pixelSize() * factorNumerator / factorDenominator);
    else
        font.setPointSizeF(base.pointSizeF() * factorNumerator / factorDenominator);
    return font;
}

int CAppData::Load() {
    SystemInfo.Init();
    // A copy taken now; a later change of the application font does not reach these members.
    NormalFont = QApplication::font();
    BoldFont = DerivedFont(NormalFont, QFont::Bold, 1, 1);
    UnderlinedFont = NormalFont;
    UnderlinedFont.setUnderline(true);
    LargeFont = DerivedFont(NormalFont, QFont::Thin, 3, 2);
    ExtraLargeFont = DerivedFont(NormalFont, QFont::Thin, 2, 1);

    // The installed icon (the one the application menu shows) where there is one: from the
    // desktop's icon theme, else the sizes the package put in the hicolor theme (which a
    // session without an icon theme does not search); the drawn mark when running from a
    // build tree.
    const QString id = QString::fromLatin1(kDesktopEntryId);
    QIcon fallback;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        // One arg() call replaces both %1, giving for size 48 icons/hicolor/48x48/apps/ and the
        // id. Sizes that are not installed are skipped.
        const QString path = QStandardPaths::locate(
            QStandardPaths::GenericDataLocation,
            QStringLiteral("icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(id));
        if (!path.isEmpty())
            fallback.addFile(path, QSize(size, size));
    }
    // A single installed size is enough to leave the drawn mark out.
    if (fallback.isNull()) {
        for (int size : {16, 24, 32, 48, 64, 128})
            fallback.addPixmap(AppMark(size));
    }
    AppIcon = QIcon::fromTheme(id, fallback);
    // The position is the state's number listed in the header: 3 is the green tick, 7 the blue
    // clock. Inserting one in the middle would shift the meaning of those after it.
    StateIcons = {Pause(kOrange), Play(kOrange), Play(kBlue),  Tick(kGreen), Tick(kGrey),
                  Cross(kRed),    Cross(kGrey),  Clock(kBlue), Clock(kRed)};
    DeleteCross = Cross(kGrey, 7, 2.2);
    BlueDot = Dot(kBlue);
    DropBoxPicture = DropPicture();
    for (const QPixmap& p : StateIcons) {
        if (p.isNull())
            return -1;
    }
    // Reached only on success: after a return of -1 the object still counts as not loaded, and the
    // next AppData() call tries again.
    m_loaded = true;
    return 0;
}

QIcon CAppData::CommandIcon(int command) const {
    const QPixmap picture = ToolPicture(command);
    return picture.isNull() ? QIcon() : QIcon(picture);
}

CAppData& AppData() {
    static CAppData data;
    // Code that Load() runs must not call AppData(): m_loaded is still false then, so loading
    // would start over without end.
    if (!data.IsLoaded())
        data.Load();
    return data;
}
