/*
 * Draws a QR matrix as a one-bit gray PNG in memory and, if asked, puts it into a new file.
 * EncodeQrPng paints the modules into a bitmap and hands its rows to libpng, which gives the
 * finished bytes back piece by piece through AppendBytes. WriteQrPng relies on an empty vector
 * meaning failure, so it opens the path only once a whole image exists.
 */
#include "joincode/qr_png.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace joincode {
namespace {

// Joins libpng's write callback to the caller's vector; the flag outlives the jump out of libpng,
// so EncodeQrPng can tell lack of memory from other failures.
struct Sink {
    std::vector<std::uint8_t>* bytes;
    bool outOfMemory = false;
};

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    try {
        sink->bytes->insert(sink->bytes->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        sink->outOfMemory = true;
    }
    // Raised only after the catch block has ended: png_error does not return, and jumping out of
    // the handler would skip the end of the exception.
    if (sink->outOfMemory) {
        png_error(png, "out of memory");
    }
}

// Needed although it does nothing: given a null flush function, libpng uses its own, which takes
// the io pointer for a FILE.
void Flush(png_structp) {}

// libpng's errors come back here through its jump buffer; no C++ object lives in between.
bool WriteRows(png_structp png, png_infop info, Sink* sink, png_bytepp rows, int side) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_write_fn(png, sink, &AppendBytes, &Flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(side), static_cast<png_uint_32>(side), 1,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

}  // namespace

int QrImageSize(const QrMatrix& matrix, int scale) {
    return (matrix.Size() + 2 * kQuietZoneModules) * scale;
}

std::vector<std::uint8_t> EncodeQrPng(const QrMatrix& matrix, int scale, std::string* error) {
    std::vector<std::uint8_t> bytes;
    if (scale < 1 || matrix.Size() <= 0) {
        *error = "nothing to draw";
        return bytes;
    }
    const int side = QrImageSize(matrix, scale);
    // Rounds up to whole bytes: 21 modules at scale 4 give a side of (21 + 8) * 4 = 116 pixels and
    // (116 + 7) / 8 = 15 bytes a row.
    const std::size_t rowBytes = (static_cast<std::size_t>(side) + 7) / 8;
    // One-bit gray: 0 is black, 1 is white.
    std::vector<std::uint8_t> pixels(rowBytes * static_cast<std::size_t>(side), 0xFF);
    for (int y = 0; y < side; ++y) {
        const int moduleY = y / scale - kQuietZoneModules;
        std::uint8_t* row = pixels.data() + rowBytes * static_cast<std::size_t>(y);
        for (int x = 0; x < side; ++x) {
            // At scale 4, pixel 16 is module 16 / 4 - 4 = 0; pixels 0 to 15 give -4 to -1, where
            // Dark answers false and the quiet zone stays white.
            if (matrix.Dark(x / scale - kQuietZoneModules, moduleY)) {
                // The leftmost pixel is the highest bit: x = 10 clears 0x20 in byte 1.
                row[x / 8] &= static_cast<std::uint8_t>(~(0x80u >> (x % 8)));
            }
        }
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(side));
    for (int y = 0; y < side; ++y) {
        rows[static_cast<std::size_t>(y)] = pixels.data() + rowBytes * static_cast<std::size_t>(y);
    }

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    Sink sink{&bytes};
    const bool written = info != nullptr && WriteRows(png, info, &sink, rows.data(), side);
    png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr);
    if (!written) {
        bytes.clear();
        *error = sink.outOfMemory ? "out of memory" : "the PNG image could not be made";
    }
    return bytes;
}

bool WriteQrPng(const QrMatrix& matrix, int scale, const std::string& path, std::string* error) {
    const std::vector<std::uint8_t> bytes = EncodeQrPng(matrix, scale, error);
    if (bytes.empty()) {
        return false;
    }
    // The picture holds the key: readable by its owner only, a new file (an existing one, or a
    // link put there, is never written through), created whole or not left behind.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = errno == EEXIST ? path + " already exists; choose a new file name"
                                 : path + ": " + std::strerror(errno);
        return false;
    }
    std::size_t written = 0;
    int writeErrno = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes sets no errno, so it counts as EIO and ends the loop.
        if (n <= 0) {
            writeErrno = n < 0 ? errno : EIO;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // Closing can be the first to report a failed write, but it must not replace an earlier error.
    if (::close(fd) != 0 && writeErrno == 0) {
        writeErrno = errno;
    }
    if (writeErrno != 0) {
        *error = path + ": " + std::strerror(writeErrno);
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

}  // namespace joincode
