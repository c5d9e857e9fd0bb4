/*
 * Shows message boxes, waiting for the answer or not, unless a hook is set: both functions ask the
 * same hook before they build a box.
 */
#include "MessageBox.h"

#include "app/AppFolders.h"

namespace {
// Returned by reference so that SetMessageBoxHook can replace it; setting an empty function brings
// the real boxes back.
MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}
} // namespace

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, const QString& text,
                                           QMessageBox::Icon icon,
                                           QMessageBox::StandardButtons buttons) {
    if (Hook())
        return Hook()(text);
    QMessageBox box(icon, QString::fromLatin1(kProductName), text, buttons, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void SetMessageBoxHook(MessageBoxHook hook) {
    Hook() = std::move(hook);
}

void ShowMessageBoxLater(QWidget* parent, const QString& text, QMessageBox::Icon icon) {
    if (Hook()) {
        Hook()(text);
        return;
    }
    auto* box =
        new QMessageBox(icon, QString::fromLatin1(kProductName), text, QMessageBox::Ok, parent);
    // open() returns at once, so the box lives on the heap and deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
