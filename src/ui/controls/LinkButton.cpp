#include "LinkButton.h"

#include "ui/desktop/DesktopServices.h"

#include <QDir>
#include <QEnterEvent>
#include <QFileInfo>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QUrl>

#include <cmath>

namespace {
constexpr int kInset = 2;
}

CZinniaLinkButton::CZinniaLinkButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Never narrower than its text where there is room; an owner may still squeeze it (the
    // text then ends in an ellipsis).
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &CZinniaLinkButton::OpenTarget);
}

void CZinniaLinkButton::SetHoverFont(const QFont& font) {
    m_hoverFont = font;
    m_hasHoverFont = true;
    update();
}

void CZinniaLinkButton::SetColors(const QColor& normal, const QColor& hover) {
    m_normal = normal;
    m_hoverColor = hover;
    update();
}

void CZinniaLinkButton::SetTransparent(bool transparent) {
    m_transparent = transparent;
    update();
}

void CZinniaLinkButton::SetAlignment(Qt::Alignment alignment) {
    m_alignment = alignment & Qt::AlignHorizontal_Mask;
    update();
}

void CZinniaLinkButton::ShrinkToText() {
    // As wide as the text in the font it will have (also when the font changes later).
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(sizeHint());
    updateGeometry();
}

QSize CZinniaLinkButton::sizeHint() const {
    const QFont hover = m_hasHoverFont ? m_hoverFont : font();
    // Whole pixels that hold the text in either font.
    const qreal advance = std::max(QFontMetricsF(font()).horizontalAdvance(text()),
                                   QFontMetricsF(hover).horizontalAdvance(text()));
    const int height = std::max(fontMetrics().height(), QFontMetrics(hover).height());
    return QSize(static_cast<int>(std::ceil(advance)) + 2 * kInset, height + 2);
}

QSize CZinniaLinkButton::minimumSizeHint() const {
    return QSize(2 * kInset + fontMetrics().horizontalAdvance(QStringLiteral("…")),
                 sizeHint().height());
}

void CZinniaLinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!m_transparent)
        painter.fillRect(rect(), palette().color(QPalette::Window));
    // The link colour of the palette (blue in a light one) unless the owner chose colours;
    // red under the mouse.
    const QColor normal = m_normal.isValid() ? m_normal : palette().color(QPalette::Link);
    const QColor hover = m_hoverColor.isValid() ? m_hoverColor : QColor(255, 0, 0);
    const QFont textFont = m_hover && m_hasHoverFont ? m_hoverFont : font();
    painter.setFont(textFont);
    painter.setPen(m_hover ? hover : normal);
    const QRect area = rect().adjusted(kInset, 0, -kInset, 0);
    const QString shown =
        QFontMetrics(textFont).elidedText(text(), Qt::ElideRight, area.width(), Qt::TextSingleLine);
    painter.drawText(area, int(m_alignment | Qt::AlignVCenter | Qt::TextSingleLine), shown);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void CZinniaLinkButton::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CZinniaLinkButton::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CZinniaLinkButton::OpenTarget() {
    if (m_target.isEmpty())
        return;
    const QFileInfo file(m_target);
    OpenWithDesktop(file.isAbsolute() && file.exists() ? QUrl::fromLocalFile(m_target)
                                                       : QUrl(m_target));
}
