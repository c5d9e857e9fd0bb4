/*
 * Sends bodies through DecodeBody from one memory file to another and compares the result and the
 * bytes. The compressed bodies are made here with zlib from one text, so a case's input and its
 * expected output cannot drift apart. A result of 0 needs the whole text in the sink, a failure
 * only a beginning of it, which may be empty.
 */
#include "net/ContentDecoding.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// `text` compressed with a gzip (31), zlib (15) or raw deflate (-15) wrapper.
QByteArray Compress(const QByteArray& text, int windowBits) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst case, so a single call with Z_FINISH has room to end the
    // stream.
    QByteArray out(static_cast<int>(deflateBound(&stream, text.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // Without the cut the unused zeros would follow the stream as trailing bytes.
    out.resize(static_cast<int>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

QByteArray Contents(const CMemoryFileIO& file) {
    return QByteArray(reinterpret_cast<const char*>(file.Buffer()), file.Size());
}

struct DecodeCase {
    const char* name;
    QByteArray body;
    QString encoding;
    int result;
    QByteArray decoded; // what the sink holds afterwards
};

// Long enough to take more than one 4096-byte round of the decoder, and not all alike.
QByteArray Text() {
    QByteArray text;
    // Both numbers are prime, so the 3000 values differ; at 19 to 23 bytes a line the text is at
    // least 57000 bytes.
    for (int i = 0; i < 3000; ++i)
        text += "line " + QByteArray::number(i * 7919 % 10007) + " of the body\n";
    return text;
}
const QByteArray kText = Text();

class DecodeBodyTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeBodyTest, GivesTheBytesAskedFor) {
    CMemoryFileIO source(1024), sink(1024);
    uint32_t done = 0;
    if (!GetParam().body.isEmpty())
        source.Write(GetParam().body.constData(), static_cast<uint32_t>(GetParam().body.size()),
                     &done);
    EXPECT_EQ(DecodeBody(source, sink, GetParam().encoding), GetParam().result);
    if (GetParam().result == 0)
        EXPECT_EQ(Contents(sink), GetParam().decoded);
    else
        EXPECT_TRUE(GetParam().decoded.startsWith(Contents(sink)));
}

// The name of the encoding is read without regard to case, bytes after the gzip end are ignored,
// and an encoding it does not decode, such as br, is copied as it is with result 0. An empty body
// fails as gzip but is fine without an encoding.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeBodyTest,
    ::testing::Values(
        DecodeCase{"gzip", Compress(kText, 31), "GZIP", 0, kText},
        DecodeCase{"deflate", Compress(kText, 15), "deflate", 0, kText},
        DecodeCase{"gzip_then_trailing_bytes", Compress(kText, 31) + "junk", "gzip", 0, kText},
        DecodeCase{"gzip_cut_short", Compress(kText, 31).left(Compress(kText, 31).size() / 2), "gzip", -1, kText},
        DecodeCase{"raw_deflate_is_damaged", Compress(kText, -15), "deflate", -1, kText},
        DecodeCase{"not_gzip_at_all", "plain text", "gzip", -1, {}},
        DecodeCase{"empty_gzip", {}, "gzip", -1, {}},
        DecodeCase{"brotli_passed_through", "\x0b\x02\x80", "br", 0, "\x0b\x02\x80"},
        DecodeCase{"identity", "as it is", "identity", 0, "as it is"},
        DecodeCase{"empty_plain", {}, "", 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
