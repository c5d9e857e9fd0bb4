#include "PdfCheck.h"

#include "ExternalTools.h"

#include <qpdf/QPDF.hh>

#include <QFile>

#include <exception>

namespace {

// What qpdf, which the book is made with, finds wrong with the file; "" when nothing.
QString QpdfReadProblem(const QString& path) {
    try {
        // As a reader does, a file whose table of objects is off is rebuilt from its objects;
        // one cut short has no document left to rebuild, or lacks its pages.
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.setAttemptRecovery(true);
        pdf.processFile(QFile::encodeName(path).constData());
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

int PdfPageCount(const QByteArray& pdf) {
    try {
        QPDF in;
        in.setSuppressWarnings(true);
        in.processMemoryFile("printed page", pdf.constData(), static_cast<size_t>(pdf.size()));
        return static_cast<int>(in.getAllPages().size());
    } catch (const std::exception&) {
        return -1;
    }
}
