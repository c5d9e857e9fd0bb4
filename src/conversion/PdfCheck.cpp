#include "PdfCheck.h"

#include "ExternalTools.h"

#include <qpdf/QPDF.hh>

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {

// Reads `path` into `pdf` through a descriptor that programs started meanwhile (Chromium,
// the PDF tools) do not inherit, as qpdf's own fopen would let them.
void ProcessFile(QPDF& pdf, const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    FILE* file = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!file) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error(std::strerror(error));
    }
    pdf.processFile(name.constData(), file, true);
}

// What qpdf, which the book is made with, finds wrong with the file; "" when nothing.
QString QpdfReadProblem(const QString& path) {
    try {
        // As a reader does, a file whose table of objects is off is rebuilt from its objects;
        // one cut short has no document left to rebuild, or lacks its pages.
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.setAttemptRecovery(true);
        ProcessFile(pdf, path);
        if (!pdf.getRoot().isDictionary())
            return QStringLiteral("it has no document catalog");
        if (pdf.getAllPages().empty())
            return QStringLiteral("it has no pages");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

} // namespace

QString PdfReadProblem(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    // Readers look for the header within the first kilobyte (a few servers put bytes before
    // it); a file without one is something else sent as a PDF (an error page, a text).
    if (!file.read(1024).contains("%PDF-"))
        return QStringLiteral("it does not begin as a PDF");
    file.close();
    const QString problem = QpdfReadProblem(path);
    // qpdf rebuilds a table of objects only from objects that begin a line; Poppler, which
    // viewers use, finds them anywhere. A file that Poppler reads the pages of is one the
    // user's viewer opens, and stays the page's PDF.
    if (!problem.isEmpty() && GetPdfPageCount(path, nullptr) > 0)
        return QString();
    return problem;
}

int PdfPageCount(const QString& path) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        ProcessFile(pdf, path);
        return static_cast<int>(pdf.getAllPages().size());
    } catch (const std::exception&) {
        return -1;
    }
}
