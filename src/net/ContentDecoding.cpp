/*
 * Decodes a complete body held in memory and hands the result to a sink. DecodeBody picks the path
 * by the encoding's name, and Inflate runs zlib over the whole buffer in one loop.
 */
#include "ContentDecoding.h"

#include <zlib.h>

#include <cstring>

namespace {

int Inflate(CMemoryFileIO& source, CXFileIO& sink, bool gzip) {
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    stream.next_in = const_cast<Bytef*>(source.Buffer());
    // The whole input is given at once and not refilled, so the loop ends by itself when the bytes
    // run out.
    stream.avail_in = source.Size();
    // 15 + 16: a gzip wrapper only; plain 15: a zlib wrapper, so raw deflate data is damaged.
    if ((gzip ? inflateInit2(&stream, 15 + 16) : inflateInit(&stream)) != Z_OK)
        return -1;
    for (;;) {
        Bytef out[4096];
        stream.next_out = out;
        stream.avail_out = sizeof out;
        const int result = inflate(&stream, Z_SYNC_FLUSH);
        // Output goes out before the result is looked at. With 5000 decoded bytes the writes are
        // 4096 and then 904; a last call may add none.
        if (const uint32_t produced = sizeof out - stream.avail_out; produced > 0) {
            uint32_t written = 0;
            sink.Write(out, produced, &written);
        }
        if (result == Z_STREAM_END)
            break;
        // Z_BUF_ERROR here means the input ended before the stream did.
        if (result != Z_OK) {
            inflateEnd(&stream);
            return -1;
        }
    }
    inflateEnd(&stream);
    return 0;
}

} // namespace

int DecodeBody(CMemoryFileIO& source, CXFileIO& sink, const QString& encoding) {
    if (encoding.compare(QStringLiteral("gzip"), Qt::CaseInsensitive) == 0)
        return Inflate(source, sink, true);
    if (encoding.compare(QStringLiteral("deflate"), Qt::CaseInsensitive) == 0)
        return Inflate(source, sink, false);
    uint32_t written = 0;
    sink.Write(source.Buffer(), static_cast<uint32_t>(source.GetSize()), &written);
    return 0;
}
