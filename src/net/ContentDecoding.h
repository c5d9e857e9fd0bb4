#pragma once

#include "util/FileIO.h"

#include <QString>

// Writes a response body into `sink` as its Content-Encoding says: "gzip" (the first member)
// and "deflate" (a zlib stream) are decompressed, any other encoding is passed through in
// one write. 0 done; -1 when the compressed data is damaged or cut short (what was decoded
// before that is in the sink). The sink's own results are not judged here.
int DecodeBody(CMemoryFileIO& source, CXFileIO& sink, const QString& encoding);
