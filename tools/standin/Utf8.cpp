/*
 * Decodes UTF-8 strictly, rejecting overlong forms, surrogates and values above U+10FFFF, and
 * converts it to UTF-16. next drives both isValid and toUtf16, and because a failure advances by
 * one byte, each bad byte yields its own U+FFFD.
 */
#include "Utf8.h"

namespace Utf8
{

namespace
{

// Decodes one code point at i; returns false for an ill-formed sequence (i is then moved by one).
bool next(const std::string &s, std::size_t &i, char32_t &cp)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        cp = b0;
        ++i;
        return true;
    }
    int extra;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        ++i;
        return false;
    }
    // The last continuation byte sits at i+extra, so that index must be below the size.
    if (i + extra >= s.size()) {
        ++i;
        return false;
    }
    for (int k = 1; k <= extra; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return false;
        }
        // For example, C3 A9 starts with cp = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (b & 0x3F);
    }
    // C0 80 decodes to 0, which is below min 0x80, so it is refused as overlong.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return false;
    }
    i += extra + 1;
    return true;
}

} // namespace

bool isValid(const std::string &bytes)
{
    std::size_t i = 0;
    char32_t cp;
    while (i < bytes.size()) {
        if (!next(bytes, i, cp))
            return false;
    }
    return true;
}

std::u16string toUtf16(const std::string &bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    char32_t cp;
    while (i < bytes.size()) {
        if (!next(bytes, i, cp))
            cp = 0xFFFD;
        if (cp >= 0x10000) {
            // For example, U+1F600 less 0x10000 is 0xF600, giving 0xD800+0x3D = 0xD83D and
            // 0xDC00+0x200 = 0xDE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

} // namespace Utf8
