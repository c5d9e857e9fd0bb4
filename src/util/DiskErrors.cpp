/*
 * Turns an errno value into wording for the user: four disk conditions get fixed phrases, and any
 * other value is worded by strerror.
 */
#include "DiskErrors.h"

#include <cerrno>
#include <cstring>

QString DiskErrorText(int error) {
    switch (error) {
    case ENOSPC:
        return QStringLiteral("no space left on the disk");
    case EDQUOT:
        return QStringLiteral("the disk quota is used up");
    case EROFS:
        return QStringLiteral("the disk is read-only");
    case EFBIG:
        return QStringLiteral("the file is too large for its disk");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}
