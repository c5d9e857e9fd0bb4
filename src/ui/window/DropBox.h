#pragma once

#include "ui/controls/UrlDropTarget.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class QMenu;

// Where the drop box goes: the stored place when it lies on the screen's available area
// (left at most its width - 48, top at most its height - 128, both at least 0), else 80
// pixels left of the right edge, half-way down.
QPoint DropBoxPosition(int storedLeft, int storedTop, const QRect& available);

// A 48 x 48 picture that floats above the other windows, with no task-bar entry: links
// and text dropped on it become tasks of the "Web Page to PDF" list, files and folders of
// the "HTML File to PDF" list, without bringing the main window forward. Pressing moves
// it; its menu reaches the main window and the active list. The box only says what the
// user did (a command, dropped text, dropped files); its owner acts on it.
class CDropBox : public QWidget, public CURLDropTarget {
    Q_OBJECT
public:
    // `commandEnabled` says whether a menu command may be chosen now.
    explicit CDropBox(std::function<bool(int)> commandEnabled);
    ~CDropBox() override;

    // Places the box by the stored settings on the primary screen.
    void PlaceByStoredPosition();
    // The context menu, its items' states brought up to date.
    QMenu* ContextMenu();

    void BringToForeground() override;
    void DeliverURLText(const QString& text) override;
    void DeliverFiles(const QStringList& paths, bool recurse) override;
    // What the owner added for a drop ("3 addresses added to Web Page to PDF"): shown
    // beside the box for a moment and kept in its tooltip until the next drop.
    void SayAdded(const QString& text);
    // What the box is for: the tooltip it starts with.
    static QString Purpose();

signals:
    // A menu command was chosen, or the box was double-clicked (Cmd::MainWindow).
    void commandChosen(int id);
    void urlTextDropped(const QString& text);
    void filesDropped(const QStringList& paths, bool recurse);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    std::function<bool(int)> m_commandEnabled;
    QMenu* m_menu;
    QStringList m_added;       // what the last drop added, list by list
    bool m_collecting = false; // within a drop
};
