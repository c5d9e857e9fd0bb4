/*
 * Turns a page of a PDF into a small RGB picture of a given height. MakePdfThumbnail has an
 * external tool render a JPEG into a temporary folder, DecodeJpegFile reads it through libjpeg
 * into tightly packed RGB rows, and FitThumbnail averages those down into a white box. Failures
 * come back as false or a null picture, and libjpeg's errors reach the caller by a long jump.
 */
#include "Thumbnail.h"

#include "ExternalTools.h"
#include "util/FileIO.h"
#include "util/PathUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace {

struct JpegError {
    // Must stay the first member: libjpeg hands back only a pointer to this part, and OnJpegError
    // casts it to the whole struct to find the jump buffer.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg's own error handler ends the process; this one returns to the caller.
void OnJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

void OnJpegMessage(j_common_ptr) {}

} // namespace

// `image` is assigned only after the last row is decoded, so a file that fails halfway leaves the
// caller's picture as it was.
bool DecodeJpegFile(const QString& path, CThumbnail& image) {
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        return false;
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnJpegError;
    error.manager.output_message = OnJpegMessage;
    // Everything the jump may skip over lives outside this block.
    CThumbnail decoded;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Set between these two calls: reading the header resets the output colour space to its
    // default, and starting the decompression fixes it. Grey pictures thus also give three bytes a
    // pixel.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    decoded.Width = static_cast<int>(info.output_width);
    decoded.Height = static_cast<int>(info.output_height);
    const qsizetype stride = qsizetype(decoded.Width) * 3;
    decoded.Rgb.resize(stride * decoded.Height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row =
            reinterpret_cast<JSAMPROW>(decoded.Rgb.data() + stride * info.output_scanline);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    image = decoded;
    return !image.IsNull();
}

CThumbnail FitThumbnail(const CThumbnail& image, int boxHeight) {
    CThumbnail box;
    if (image.IsNull() || boxHeight <= 0)
        return box;
    box.Height = boxHeight;
    // Width in proportion, rounded to nearest: 1240x1754 in a box 100 high gives 249754 / 3508 =
    // 71. The 64-bit products keep large pictures from overflowing.
    box.Width =
        std::max(1, int((2LL * image.Width * boxHeight + image.Height) / (2LL * image.Height)));
    box.Rgb = QByteArray(qsizetype(box.Width) * box.Height * 3, char(255));

    int w = image.Width, h = image.Height;
    // A picture that already fits is not enlarged, only centred on the white. In the 71x100 box
    // above, height is the tighter side, so w becomes 124000 / 1754 = 70 and one white column
    // remains.
    if (w > box.Width || h > box.Height) {
        // Shrink to fit, keeping the proportions.
        if (qint64(w) * box.Height > qint64(h) * box.Width) {
            h = std::max(1, int(qint64(h) * box.Width / w));
            w = box.Width;
        } else {
            w = std::max(1, int(qint64(w) * box.Height / h));
            h = box.Height;
        }
    }
    const int left = (box.Width - w) / 2;
    const int top = (box.Height - h) / 2;
    const auto* src = reinterpret_cast<const uchar*>(image.Rgb.constData());
    auto* dst = reinterpret_cast<uchar*>(box.Rgb.data());
    // Each target pixel is the average of the source pixels it covers.
    for (int y = 0; y < h; ++y) {
        // Neighbouring ranges share their bound, so no source row is skipped or counted twice: 5
        // rows shrunk to 2 are split into 0-1 and 2-4.
        const int sy0 = int(qint64(y) * image.Height / h);
        const int sy1 = std::max(sy0 + 1, int(qint64(y + 1) * image.Height / h));
        for (int x = 0; x < w; ++x) {
            const int sx0 = int(qint64(x) * image.Width / w);
            const int sx1 = std::max(sx0 + 1, int(qint64(x + 1) * image.Width / w));
            qint64 sum[3] = {0, 0, 0};
            for (int sy = sy0; sy < sy1; ++sy) {
                const uchar* p = src + (qint64(sy) * image.Width + sx0) * 3;
                for (int sx = sx0; sx < sx1; ++sx, p += 3) {
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                }
            }
            const qint64 n = qint64(sy1 - sy0) * (sx1 - sx0);
            uchar* out = dst + (qint64(top + y) * box.Width + left + x) * 3;
            for (int c = 0; c < 3; ++c)
                out[c] = uchar(sum[c] / n);
        }
    }
    return box;
}

bool MakePdfThumbnail(const QString& pdfPath, int boxHeight, CThumbnail& thumbnail,
                      const CStopFlag* abort) {
    CSimpleCommand_pdftoppm tool;
    // Rendered at twice the box height rather than at 150 dpi: the same picture after
    // averaging, for a small part of the rendering time.
    tool.ScaleToHeight = 2 * boxHeight;
    tool.InputPath = pdfPath;
    // A folder of this call's own: the picture cannot be written through anything that was
    // put where it goes.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/corvala-XXXXXX"));
    if (!folder.isValid())
        return false;
    tool.OutputRoot = folder.filePath(QStringLiteral("page"));
    if (tool.Execute(abort) != CSimpleChildProcess::EResult::Done)
        return false;
    CThumbnail page;
    // The picture must be decoded before returning, since `folder` deletes its contents when it
    // goes out of scope.
    if (!DecodeJpegFile(tool.OutputRoot + QStringLiteral(".jpg"), page))
        return false;
    thumbnail = FitThumbnail(page, boxHeight);
    return !thumbnail.IsNull();
}
