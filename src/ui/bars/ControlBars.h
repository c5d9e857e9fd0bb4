#pragma once

#include <QLabel>
#include <QStatusBar>
#include <QTabBar>
#include <QWidget>

class QMenu;
class QToolBar;
class QToolButton;

// The strip above a mode's task list: its tool bar on a light background. A null action
// stands for a divider; `more` drops down `moreMenu`.
class CCorvalaControlBar : public QWidget {
    Q_OBJECT
public:
    CCorvalaControlBar(const QList<QAction*>& buttons, QAction* more, QMenu* moreMenu,
                       QWidget* parent = nullptr);
    QToolBar* ToolBar() const { return m_toolBar; }
    // The button of a command's action, or none.
    QToolButton* Button(QAction* action) const;
    // The buttons in their order, as Tab reaches them.
    const QList<QToolButton*>& Buttons() const { return m_buttons; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolBar* m_toolBar;
    QList<QToolButton*> m_buttons;
};

// The mode tabs, painted by the program: a light tab for the selected mode, grey ones for
// the others, on the dark strip.
class CFlatTabCtrl : public QTabBar {
    Q_OBJECT
public:
    explicit CFlatTabCtrl(QWidget* parent = nullptr);

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
    void paintEvent(QPaintEvent* event) override;
};

// The dark strip at the top of the main window: the mode tabs on the left, the main-menu
// button on the right. Dragging its empty part moves the window.
class CMainControlBar : public QWidget {
    Q_OBJECT
public:
    CMainControlBar(QMenu* mainMenu, QWidget* parent = nullptr);
    CFlatTabCtrl* Tabs() const { return m_tabs; }
    QToolButton* MenuButton() const { return m_menuButton; }
    // Opens the main menu below its button.
    void ShowMenu();
    // Room for every tab and, beside them, the menu button: the window is no narrower.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    CFlatTabCtrl* m_tabs;
    QToolButton* m_menuButton;
    QMenu* m_menu;
};

// The status bar: the message pane ("Ready", or the prompt of what is under the pointer)
// and the pane with the task counts of the shown list. Each pane's text is also its tip.
class CMyStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit CMyStatusBar(QWidget* parent = nullptr);
    void SetSummary(const QString& text);
    // What the shown list's run is doing, or "Ready" for an empty text.
    void SetActivity(const QString& text);
    QString Summary() const { return m_summary->text(); }
    QString Message() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QLabel* m_ready;
    QLabel* m_summary;
    // The run's activity again, beside the counts, while a button's tip covers the left.
    QLabel* m_activity;
};
