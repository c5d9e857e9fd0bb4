/*
 * Provides the window's bars: a tool bar for the current mode, a strip with flat tabs and a menu
 * button, and a status bar. The first two place their children by hand in resizeEvent(), and each
 * bar paints its own background. The main strip and the status bar pass left presses to the window
 * system to move the window. The status bar keeps its activity text in a second label, so that it
 * can reappear while a temporary message covers the first.
 */
#include "ControlBars.h"

#include "ui/common/AppData.h"
#include "ui/common/Commands.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStylePainter>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

namespace {

// Shared by the tab control and the strip behind it, so that both blend into one surface.
const QColor kStrip(128, 128, 128);
const QColor kStripLine(120, 120, 120);
const QColor kLight(240, 240, 240);

void StartWindowMove(QWidget* widget, QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // The handle is null until the window has a native counterpart.
    if (QWindow* window = widget->window()->windowHandle())
        window->startSystemMove();
}

} // namespace

// ---- mode tool bar ----

CCorvalaControlBar::CCorvalaControlBar(const QList<QAction*>& buttons, QAction* more,
                                       QMenu* moreMenu, QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(48);
    setFont(AppData().NormalFont);
    m_toolBar = new QToolBar(this);
    m_toolBar->setIconSize(QSize(24, 24));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolBar->setStyleSheet(QStringLiteral("QToolBar { background: transparent; border: none; }"));
    for (QAction* action : buttons) {
        // A null entry in `buttons` stands for a separator.
        if (!action)
            m_toolBar->addSeparator();
        else
            m_toolBar->addAction(action);
    }
    m_toolBar->addSeparator();
    more->setMenu(moreMenu);
    m_toolBar->addAction(more);
    if (QToolButton* button = Button(more)) {
        // Opens the menu on the press itself instead of triggering the action.
        button->setPopupMode(QToolButton::InstantPopup);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    // Reachable with Tab, in their order (a tool bar's buttons take no focus by default).
    for (QAction* action : m_toolBar->actions()) {
        // Separators have a widget too, but not a QToolButton, so the cast leaves them out.
        if (QToolButton* button = Button(action)) {
            button->setFocusPolicy(Qt::TabFocus);
            m_buttons << button;
        }
    }
}

QToolButton* CCorvalaControlBar::Button(QAction* action) const {
    return qobject_cast<QToolButton*>(m_toolBar->widgetForAction(action));
}

void CCorvalaControlBar::resizeEvent(QResizeEvent*) {
    const QSize hint = m_toolBar->sizeHint();
    // Centred vertically with 8 pixels at each side: a hint 36 high in the 48 pixel bar starts at
    // y 6.
    m_toolBar->setGeometry(8, (height() - hint.height()) / 2, std::max(0, width() - 16),
                           hint.height());
}

void CCorvalaControlBar::paintEvent(QPaintEvent*) {
    // The palette's window colour: the buttons' text takes the palette's colours too.
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::Midlight));
    painter.drawLine(0, height() - 1, width() - 1, height() - 1);
}

// ---- tabs ----

CFlatTabCtrl::CFlatTabCtrl(QWidget* parent) : QTabBar(parent) {
    setDrawBase(false);
    setExpanding(false);
    setElideMode(Qt::ElideRight);
    setFont(AppData().NormalFont);
}

// Measured in the bold font, which the selected tab uses, so a tab keeps its width when the
// selection changes. A text 150 wide gives 166; shorter ones stop at 160.
QSize CFlatTabCtrl::tabSizeHint(int index) const {
    const int textWidth = QFontMetrics(AppData().BoldFont).horizontalAdvance(tabText(index));
    return QSize(std::max(160, textWidth + 16), 30);
}

void CFlatTabCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), kStrip);
    painter.setPen(kStripLine);
    painter.drawLine(0, height() - 1, width() - 1, height() - 1);
    auto paintTab = [&](int index) {
        const QRect r = tabRect(index);
        const bool selected = index == currentIndex();
        // The tab picture: a rounded-top tab, light for the selected mode.
        const QRectF shape = QRectF(r).adjusted(2, 4, -2, 1);
        QPainterPath path;
        path.addRoundedRect(shape, 5, 5);
        painter.setPen(selected ? QColor(200, 200, 200) : QColor(150, 150, 150));
        painter.setBrush(selected ? kLight : QColor(178, 178, 178));
        painter.drawPath(path);
        // Set before the text is elided below, because fontMetrics() measures with the painter's
        // current font.
        painter.setFont(selected ? AppData().BoldFont : AppData().NormalFont);
        painter.setPen(Qt::black);
        const QRect text = r.adjusted(4, 1 + 3, -4, -1);
        painter.drawText(
            text, Qt::AlignCenter | Qt::TextSingleLine,
            painter.fontMetrics().elidedText(tabText(index), Qt::ElideRight, text.width()));
        // Where the keyboard is: a dotted frame inside the current tab.
        if (selected && hasFocus()) {
            // Without antialiasing the one-pixel dots stay sharp; it is switched back on because
            // the painter is shared between calls.
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(r.adjusted(6, 7, -7, -4));
            painter.setRenderHint(QPainter::Antialiasing);
        }
    };
    // The selected tab is painted last, over its neighbours' edges.
    for (int i = 0; i < count(); ++i) {
        if (i != currentIndex())
            paintTab(i);
    }
    // The index is -1 when there are no tabs.
    if (currentIndex() >= 0)
        paintTab(currentIndex());
}

// ---- main strip ----

CMainControlBar::CMainControlBar(QMenu* mainMenu, QWidget* parent)
    : QWidget(parent), m_menu(mainMenu) {
    setFixedHeight(30);
    m_tabs = new CFlatTabCtrl(this);
    m_menuButton = new QToolButton(this);
    m_menuButton->setIcon(AppData().CommandIcon(Cmd::MainMenu));
    m_menuButton->setIconSize(QSize(24, 24));
    m_menuButton->setAutoRaise(true);
    m_menuButton->setToolTip(CommandText(Cmd::MainMenu).Tip);
    m_menuButton->setStyleSheet(
        QStringLiteral("QToolButton { border: 1px solid transparent; border-radius: 4px; "
                       "padding: 0px; }"
                       "QToolButton:hover, QToolButton:pressed { background: rgb(96, 96, 96); }"
                       "QToolButton:focus { border-color: palette(highlight); }"));
    connect(m_menuButton, &QToolButton::clicked, this, &CMainControlBar::ShowMenu);
}

void CMainControlBar::ShowMenu() {
    // exec() below runs its own event loop, so this can be called again while the menu is open.
    if (m_menu->isVisible())
        return;
    // Right-aligned with the button, below it.
    m_menuButton->setDown(true);
    // With a button 24 wide and a menu 200 wide, x is -176 from the button's left edge, which
    // lines up the right edges.
    const QSize menuSize = m_menu->sizeHint();
    const QPoint pos = m_menuButton->mapToGlobal(
        QPoint(m_menuButton->width() - menuSize.width(), m_menuButton->height()));
    // Blocks until the menu closes, so the button looks pressed for just that long.
    m_menu->exec(pos);
    m_menuButton->setDown(false);
}

namespace {
int TabsWidth(const CFlatTabCtrl* tabs) {
    // Starts with 32 spare pixels: two tabs of 160 give 352.
    int width = 32;
    for (int i = 0; i < tabs->count(); ++i)
        width += tabs->tabRect(i).width();
    return width;
}
} // namespace

QSize CMainControlBar::minimumSizeHint() const {
    // The margins of 2 and 4 match those in resizeEvent(); the 8 keeps the tabs and the button
    // apart. Change them together.
    return QSize(2 + TabsWidth(m_tabs) + 8 + m_menuButton->sizeHint().width() + 4, height());
}

void CMainControlBar::resizeEvent(QResizeEvent*) {
    m_tabs->setGeometry(2, 0, TabsWidth(m_tabs), height());
    const QSize button = m_menuButton->sizeHint();
    m_menuButton->setGeometry(width() - button.width() - 4, (height() - button.height()) / 2,
                              button.width(), button.height());
}

void CMainControlBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kStrip);
    painter.setPen(kStripLine);
    painter.drawLine(0, height() - 1, width() - 1, height() - 1);
}

void CMainControlBar::mousePressEvent(QMouseEvent* event) {
    StartWindowMove(this, event);
}

// ---- status bar ----

CMyStatusBar::CMyStatusBar(QWidget* parent) : QStatusBar(parent) {
    setFont(AppData().NormalFont);
    setMinimumHeight(20);
    setSizeGripEnabled(false);
    m_ready = new QLabel(QStringLiteral("Ready"), this);
    // Plain text shows characters such as "<" as they are instead of reading them as markup.
    m_ready->setTextFormat(Qt::PlainText);
    m_summary = new QLabel(this);
    m_summary->setTextFormat(Qt::PlainText);
    // Room for a long count at any font size ("10,000 items: ... processing").
    m_summary->setMinimumWidth(m_summary->fontMetrics().horizontalAdvance(QStringLiteral(
                                   "10000 items: 10000 completed, 10000 failed, 100 processing")) +
                               8);
    m_activity = new QLabel(this);
    m_activity->setTextFormat(Qt::PlainText);
    m_activity->setContentsMargins(0, 0, 16, 0); // apart from the counts
    m_activity->hide();
    // A temporary message hides widgets added this way, while the permanent ones added next stay
    // visible.
    addWidget(m_ready, 1);
    addPermanentWidget(m_activity);
    addPermanentWidget(m_summary);
    setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));
    // Also emitted with an empty text when a message goes away. Passing the activity its own text
    // changes no wording but decides its visibility anew.
    connect(this, &QStatusBar::messageChanged, this, [this](const QString& text) {
        setToolTip(text.isEmpty() ? m_ready->text() : text);
        SetActivity(m_activity->text());
    });
}

void CMyStatusBar::SetActivity(const QString& text) {
    const QString shown = text.isEmpty() ? QStringLiteral("Ready") : text;
    // A tip shown over the left part (a button's, while the pointer is on it) hides what
    // a run is doing there: meanwhile it shows beside the counts.
    m_activity->setText(text);
    // Must come before the early return: the message can change while the activity text stays the
    // same.
    m_activity->setVisible(!text.isEmpty() && !currentMessage().isEmpty());
    if (m_ready->text() == shown)
        return;
    m_ready->setText(shown);
    // During a temporary message the tool tip belongs to that message; messageChanged restores
    // this one afterwards.
    if (currentMessage().isEmpty())
        setToolTip(shown);
}

void CMyStatusBar::SetSummary(const QString& text) {
    if (m_summary->text() == text)
        return;
    m_summary->setText(text);
    m_summary->setToolTip(text);
}

// Returns what the left part shows at the moment: the temporary message if there is one, else the
// activity or "Ready".
QString CMyStatusBar::Message() const {
    const QString message = currentMessage();
    return message.isEmpty() ? m_ready->text() : message;
}

void CMyStatusBar::paintEvent(QPaintEvent* event) {
    {
        // The block ends this painter before the base class paints, since a widget can have one
        // active painter at a time.
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        painter.setPen(palette().color(QPalette::Midlight));
        painter.drawLine(0, 0, width() - 1, 0);
    }
    QStatusBar::paintEvent(event);
}

void CMyStatusBar::mousePressEvent(QMouseEvent* event) {
    StartWindowMove(this, event);
}
