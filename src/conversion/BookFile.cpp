/*
 * Writes a merged book to a partial file beside its final name and renames it into place once
 * WriteBook reports no error. The rename replaces a file only for OwnBook or a held existing file;
 * otherwise it refuses to overwrite and tries another name. On failure the partial file is deleted
 * and the reason set.
 */
#include "BookFile.h"

#include "util/FileOps.h"
#include "util/PathUtil.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

QString CBookFile::Write(const std::vector<CBookPart>& parts, QString& reason) const {
    QByteArray partial;
    const int fd = CreateFileBeside(Output, ".part-", partial);
    if (fd < 0) {
        reason = QStringLiteral("cannot write beside %1: %2").arg(Output, GetSystemErrorText());
        return QString();
    }
    ::close(fd);
    const QString partialPath = QFile::decodeName(partial);
    const CBookResult written = WriteBook(parts, Settings, partialPath);
    if (!written.Error.isEmpty()) {
        reason = written.Error;
        DeleteFileIfExists(partialPath);
        return QString();
    }
    if (OwnBook && OwnBook() &&
        std::rename(partial.constData(), QFile::encodeName(Output).constData()) == 0)
        return Output;
    QString target = Output;
    for (;;) {
        CFilePlaceholder held;
        if (Replace && held.HoldExisting(target, ReplaceBeforeNs)) {
            if (std::rename(partial.constData(), QFile::encodeName(target).constData()) == 0)
                return target;
            break;
        }
        if (RenameNoReplace(partialPath, target))
            return target;
        if (errno != EEXIST)
            break;
        // The name was taken, perhaps since it was last checked. The loop tries the new name the
        // same way, as that one can be taken too before the rename.
        target = GetUniqueFilePath(target, [this](const QString& path) {
            return PathExists(path) || (Taken && Taken(path));
        });
    }
    reason = QStringLiteral("cannot write %1: %2").arg(target, GetSystemErrorText());
    DeleteFileIfExists(partialPath);
    return QString();
}
