/*
 * Builds a PNG picture of a QR code by hand: libqrencode gives the module grid, each module
 * becomes a square of grey pixels inside a white quiet zone, the scan lines are deflated with
 * qCompress, and the result is framed as the three chunks a PNG needs. Each chunk carries a length
 * and a CRC that the helpers compute.
 */
#include "QrPicture.h"

#include <QByteArray>

#include <qrencode.h>

#include <array>
#include <cstdint>
#include <memory>

namespace QrPicture
{

namespace
{

// Table-driven CRC-32, the checksum every PNG chunk ends with. It is computed over the chunk type
// and data, not over the length.
std::uint32_t crc32(const std::string &data)
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : data)
        c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void putBigEndian(std::string &out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

// Writes one chunk as length, four-byte type, data, then the CRC of type plus data. The length
// counts only the data.
void chunk(std::string &png, const char *type, const std::string &data)
{
    putBigEndian(png, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    png += typed;
    putBigEndian(png, crc32(typed));
}

} // namespace

std::string png(const std::string &text, int moduleSize, int quietZone)
{
    // The unique_ptr frees the encoder's result on every return path. A null result (text that
    // cannot be encoded) makes the function return an empty string.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code)
        return {};
    const int modules = code->width;
    // Pixel width and height of the square picture. For example, a 21-module code with quietZone 4
    // and moduleSize 4 gives (21 + 8) * 4 = 116 pixels.
    const int side = (modules + 2 * quietZone) * moduleSize;

    // Raw scan lines, each led by filter type 0, 8-bit grey: 0 black, 255 white.
    std::string raw;
    // Each of the `side` rows holds `side` pixels plus one leading filter byte.
    raw.reserve(static_cast<std::size_t>(side) * (side + 1));
    for (int y = 0; y < side; ++y) {
        raw += '\0';
        const int my = y / moduleSize - quietZone;
        for (int x = 0; x < side; ++x) {
            // With moduleSize 4 and quietZone 4, x = 0..15 gives mx = -4..-1, which is white quiet
            // zone, and x = 16 gives module 0. Only the low bit of a module's byte marks it dark.
            const int mx = x / moduleSize - quietZone;
            const bool dark = my >= 0 && my < modules && mx >= 0 && mx < modules &&
                              (code->data[my * modules + mx] & 1);
            raw += dark ? '\0' : '\xFF';
        }
    }
    // qCompress gives a zlib stream behind a 4-byte length, which PNG does not want.
    const QByteArray packed = qCompress(QByteArray::fromStdString(raw), 9);
    const std::string idat(packed.constData() + 4, static_cast<std::size_t>(packed.size() - 4));

    std::string header;
    putBigEndian(header, static_cast<std::uint32_t>(side));
    putBigEndian(header, static_cast<std::uint32_t>(side));
    header += '\x08'; // bit depth
    header += '\x00'; // grey scale
    header += '\x00'; // deflate
    header += '\x00'; // adaptive filtering
    header += '\x00'; // no interlace

    std::string out("\x89PNG\r\n\x1a\n", 8);
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", idat);
    chunk(out, "IEND", {});
    return out;
}

} // namespace QrPicture
