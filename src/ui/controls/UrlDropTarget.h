#pragma once

#include <QString>
#include <QStringList>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;

// What the main window and the drop box do with what is dragged onto them: links and
// text become tasks of the "Web Page to PDF" list (one per line), local files and folders
// go to the "HTML File to PDF" list, whichever tab is shown. Each window says how it comes
// to the front and where the addresses and files go.
class CURLDropTarget {
public:
    virtual ~CURLDropTarget() = default;

    // Accepts a drag that carries links, files or text: copy while Ctrl is held, else move
    // (when the source allows it).
    void OnDragEnter(QDragEnterEvent* event);
    void OnDragMove(QDragMoveEvent* event);
    // Hands the dropped items on; an empty text is refused.
    void OnDrop(QDropEvent* event);
    // The same for data that arrived otherwise; true when something was taken.
    bool DeliverDrop(const QMimeData* mime, bool recurse);

    virtual void BringToForeground() = 0;
    virtual void DeliverURLText(const QString& text) = 0;
    virtual void DeliverFiles(const QStringList& paths, bool recurse) = 0;
};
