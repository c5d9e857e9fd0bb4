/*
 * Turns gestures on a small floating widget into signals and acts on none of them itself. Drag
 * events go on to the handlers of the inherited drop target, and the Deliver overrides re-emit
 * what they are given. A receiver connected directly can answer with SayAdded while dropEvent is
 * still running, and m_collecting lets several such answers to one drop gather in m_added. The
 * menu is built once, and its item states are refreshed each time ContextMenu is called.
 */
#include "DropBox.h"

#include "settings/AppSettings.h"
#include "ui/common/AppData.h"
#include "ui/common/Commands.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QToolTip>
#include <QWindow>

namespace {
constexpr int kSize = 48;
}

// Stored values count from the corner of the available area, not of the screen. With an area of
// 1920 x 1050 at (0, 30), a stored (100, 200) gives (100, 230), while a stored left of -1 or 1873
// gives the fallback (1840, 555).
QPoint DropBoxPosition(int storedLeft, int storedTop, const QRect& available) {
    if (storedLeft >= 0 && storedTop >= 0 && storedLeft <= available.width() - kSize &&
        storedTop <= available.height() - 128)
        return available.topLeft() + QPoint(storedLeft, storedTop);
    return available.topLeft() + QPoint(available.width() - 80, available.height() / 2);
}

CDropBox::CDropBox(std::function<bool(int)> commandEnabled)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_commandEnabled(std::move(commandEnabled)) {
    setWindowTitle(QStringLiteral("Corvala Drop Box"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Showing the box must not take the focus from the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kSize, kSize);
    setFont(AppData().NormalFont);
    setAcceptDrops(true);
    setToolTip(Purpose());

    m_menu = new QMenu(this);
    // The id is kept twice: in the action's data, where ContextMenu reads it back to pick the
    // state to refresh, and in the lambda that emits it.
    auto add = [this](int id, const QString& text) {
        QAction* action = m_menu->addAction(text);
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { emit commandChosen(id); });
        return action;
    };
    QAction* main = add(Cmd::MainWindow, QStringLiteral("Main Window"));
    m_menu->setDefaultAction(main);
    add(Cmd::ShowDropBox, QStringLiteral("Show Drop Box"))->setCheckable(true);
    m_menu->addSeparator();
    add(Cmd::PastePageURLs, QStringLiteral("Paste URL"));
    m_menu->addSeparator();
    add(Cmd::Start, QStringLiteral("Start"));
    add(Cmd::Stop, QStringLiteral("Stop"));
    m_menu->addSeparator();
    add(Cmd::Exit, QStringLiteral("Exit"));
    PlaceByStoredPosition();
}

CDropBox::~CDropBox() = default;

void CDropBox::PlaceByStoredPosition() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    move(DropBoxPosition(AppSettings().DropBoxLeft, AppSettings().DropBoxTop,
                         screen->availableGeometry()));
}

QMenu* CDropBox::ContextMenu() {
    for (QAction* action : m_menu->actions()) {
        const int id = action->data().toInt();
        switch (id) {
        case Cmd::ShowDropBox:
            action->setChecked(isVisible());
            break;
        case Cmd::PastePageURLs:
        case Cmd::Start:
        case Cmd::Stop:
            // Calling an empty std::function throws, so it is tested first; without a callback
            // these three items stay disabled.
            action->setEnabled(m_commandEnabled && m_commandEnabled(id));
            break;
        default:
            break;
        }
    }
    return m_menu;
}

void CDropBox::BringToForeground() {
    raise();
    activateWindow();
}

void CDropBox::DeliverURLText(const QString& text) {
    emit urlTextDropped(text);
}

void CDropBox::DeliverFiles(const QStringList& paths, bool recurse) {
    emit filesDropped(paths, recurse);
}

void CDropBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Source mode overwrites the pixels with transparency; blended with SourceOver, a transparent
    // fill would change nothing. The picture then needs SourceOver again.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Full strength while it is the active window, half otherwise.
    painter.setOpacity(isActiveWindow() ? 1.0 : 0.5);
    painter.drawPixmap(rect(), AppData().DropBoxPicture);
}

void CDropBox::changeEvent(QEvent* event) {
    // paintEvent picks the opacity by the active state, so a change of that state needs a repaint.
    if (event->type() == QEvent::ActivationChange)
        update();
    QWidget::changeEvent(event);
}

void CDropBox::mousePressEvent(QMouseEvent* event) {
    // windowHandle() is null until the native window exists; such a press goes to the base class.
    if (event->button() == Qt::LeftButton && windowHandle()) {
        // Moved as by its caption; the window manager does it (on Wayland it may decline).
        windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CDropBox::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit commandChosen(Cmd::MainWindow);
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void CDropBox::contextMenuEvent(QContextMenuEvent* event) {
    // From the keyboard the menu opens at the box's centre.
    const QPoint at = event->reason() == QContextMenuEvent::Mouse ? event->globalPos()
                                                                  : mapToGlobal(rect().center());
    // popup() returns while the menu is still open, so a choice arrives later through the action's
    // triggered signal.
    ContextMenu()->popup(at);
    event->accept();
}

void CDropBox::dragEnterEvent(QDragEnterEvent* event) {
    OnDragEnter(event);
}

void CDropBox::dragMoveEvent(QDragMoveEvent* event) {
    OnDragMove(event);
}

void CDropBox::dropEvent(QDropEvent* event) {
    // One drop may bring files and addresses: one notice says both.
    m_added.clear();
    m_collecting = true;
    OnDrop(event);
    m_collecting = false;
}

QString CDropBox::Purpose() {
    return QStringLiteral("Drop web links or HTML files here to convert them to PDF");
}

void CDropBox::SayAdded(const QString& text) {
    if (text.isEmpty())
        return;
    // Outside a drop each text replaces the last one; within a drop "A" and then "B" become "A;
    // B". An empty text has already returned above, leaving the earlier tooltip in place.
    if (!m_collecting)
        m_added.clear();
    m_added << text;
    const QString added = m_added.join(QStringLiteral("; "));
    setToolTip(added + u'\n' + Purpose());
    // Said at once beside the box, which stays where it is and takes no focus; the tip
    // keeps it for a look later.
    if (isVisible())
        QToolTip::showText(mapToGlobal(QPoint(0, height())), added, this);
}
