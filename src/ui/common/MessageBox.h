#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

// The program's message boxes: the title "Corvala", a fixed text and the given buttons.
// Returns the button pressed.
QMessageBox::StandardButton ShowMessageBox(QWidget* parent, const QString& text,
                                           QMessageBox::Icon icon = QMessageBox::Information,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// The same box, shown without waiting for it to be closed.
void ShowMessageBoxLater(QWidget* parent, const QString& text,
                         QMessageBox::Icon icon = QMessageBox::Information);

// Tests answer message boxes without a person: while a hook is set, it receives the text
// and its answer is used instead of showing a box.
using MessageBoxHook = std::function<QMessageBox::StandardButton(const QString& text)>;
void SetMessageBoxHook(MessageBoxHook hook);
