#pragma once

#include "record/TaskRecord.h"

#include <QString>

class CStopFlag;

// Decodes a JPEG file to 8-bit RGB. false for a missing or damaged file.
bool DecodeJpegFile(const QString& path, CThumbnail& image);

// The picture for the task list: `image` shrunk to `boxHeight` pixels high (keeping its
// proportions, box width rounded half up) and centred on white when it is smaller.
CThumbnail FitThumbnail(const CThumbnail& image, int boxHeight);

// Renders the first page of a PDF with pdftoppm into a unique temporary file (never beside
// the PDF, so no file of the user's can be overwritten), and fits it. The tool is stopped
// when `abort` is set. false on any failure.
bool MakePdfThumbnail(const QString& pdfPath, int boxHeight, CThumbnail& thumbnail,
                      const CStopFlag* abort = nullptr);
