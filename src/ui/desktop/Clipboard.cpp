/*
 * Moves file lists and text between the system clipboard and the caller. Files are appended to the
 * caller's list, while text replaces what the caller's string held.
 */
#include "Clipboard.h"

#include "util/PathUtil.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

int GetClipboardFiles(QStringList& files) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasUrls())
        return -1;
    bool any = false;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            files.append(LocalFileSourceOf(url)); // by its bytes: the name may not be UTF-8
            any = true;
        }
    }
    // The count includes entries the list held before: two already there plus one from the
    // clipboard gives 3. Web links alone give -1.
    return any ? static_cast<int>(files.size()) : -1;
}

int GetClipboardText(QString& out, bool trim) {
    out.clear();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return 0;
    out = data->text();
    if (trim)
        out = out.trimmed();
    return 1;
}

int SetClipboardText(const QString& text) {
    if (text.isEmpty())
        return 0;
    QGuiApplication::clipboard()->setText(text);
    return 1;
}
