#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>

// A text link: the text in the link colour, and while the mouse is over it in the hover
// colour and font, under the hand cursor. A click opens the target with the desktop's
// program for it; with no target the owner handles the click (clicked is emitted either
// way).
class CZinniaLinkButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CZinniaLinkButton(const QString& text = QString(), QWidget* parent = nullptr);

    void SetTarget(const QString& target) { m_target = target; }
    QString Target() const { return m_target; }
    void SetHoverFont(const QFont& font);
    void SetColors(const QColor& normal, const QColor& hover);
    // The parent paints what lies under the text; otherwise the window colour does.
    void SetTransparent(bool transparent);
    void SetAlignment(Qt::Alignment alignment);
    // As wide as the text plus 4 pixels.
    void ShrinkToText();
    bool IsHovered() const { return m_hover; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void OpenTarget();

    QString m_target;
    QFont m_hoverFont;
    bool m_hasHoverFont = false;
    QColor m_normal;
    QColor m_hoverColor;
    bool m_transparent = false;
    bool m_hover = false;
    Qt::Alignment m_alignment = Qt::AlignLeft;
};
