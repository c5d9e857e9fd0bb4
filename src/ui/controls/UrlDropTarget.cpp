/*
 * Turns drag events and mime data into calls on the window's virtual methods. Entering and moving
 * only test whether the data has URLs or text and pick the action to show; the contents are read
 * at the drop, when DeliverDrop sorts them into files and addresses.
 */
#include "UrlDropTarget.h"

#include "util/PathUtil.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace {

bool CarriesSomething(const QMimeData* mime) {
    return mime && (mime->hasUrls() || mime->hasText());
}

void ChooseAction(QDropEvent* event) {
    const Qt::DropAction wanted =
        event->modifiers() & Qt::ControlModifier ? Qt::CopyAction : Qt::MoveAction;
    // A source that offers only copy, dragged without Ctrl, fails this test and keeps the action
    // it proposed.
    if (event->possibleActions() & wanted)
        event->setDropAction(wanted);
    else
        event->setDropAction(event->proposedAction());
    event->accept();
}

} // namespace

void CURLDropTarget::OnDragEnter(QDragEnterEvent* event) {
    if (CarriesSomething(event->mimeData()))
        ChooseAction(event);
    else
        event->ignore();
}

void CURLDropTarget::OnDragMove(QDragMoveEvent* event) {
    if (CarriesSomething(event->mimeData()))
        ChooseAction(event);
    else
        event->ignore();
}

void CURLDropTarget::OnDrop(QDropEvent* event) {
    const bool recurse = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    // Delivery comes first because data can pass the drag test and still yield nothing, such as
    // text of blanks only.
    if (!DeliverDrop(event->mimeData(), recurse)) {
        event->ignore();
        return;
    }
    ChooseAction(event);
}

bool CURLDropTarget::DeliverDrop(const QMimeData* mime, bool recurse) {
    if (!mime)
        return false;
    QStringList files;
    QStringList addresses;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile())
            files << LocalFileSourceOf(url); // by its bytes: the name may not be UTF-8
        else if (!url.isEmpty())
            addresses << url.toString();
    }
    // Plain text counts only when the URLs gave nothing, so a link that also carries its text is
    // not added twice.
    if (files.isEmpty() && addresses.isEmpty() && mime->hasText()) {
        const QString text = mime->text().trimmed().replace(u'\r', u'\n');
        if (!text.isEmpty())
            addresses << text;
    }
    if (files.isEmpty() && addresses.isEmpty())
        return false;
    if (!files.isEmpty())
        DeliverFiles(files, recurse);
    if (!addresses.isEmpty()) {
        BringToForeground();
        DeliverURLText(addresses.join(u'\n'));
    }
    return true;
}
