/*
 * Text is decoded one code point at a time, and both the validity check and the trimming advance
 * by the length the decoder answers. Trimming copies nothing: its result is a view into the
 * caller's text, which must outlive it.
 */
#include "update/text_trim.h"

#include <cstdint>

namespace orven::update {

namespace {

bool is_space(char32_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Decodes the code point at `pos`; answers its length, 0 when malformed.
size_t decode(std::string_view s, size_t pos, char32_t& out)
{
    auto b = static_cast<std::uint8_t>(s[pos]);
    size_t len;
    char32_t min;
    if (b < 0x80) {
        out = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        len = 2, out = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, out = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, out = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // This comes before the continuation bytes are read, so a sequence cut off by the end of the
    // text is malformed and not read past.
    if (pos + len > s.size())
        return 0;
    for (size_t i = 1; i < len; ++i) {
        auto c = static_cast<std::uint8_t>(s[pos + i]);
        if ((c & 0xC0) != 0x80)
            return 0;
        out = (out << 6) | (c & 0x3F);
    }
    // `min` rejects overlong forms: C0 80 decodes to 0, which is below 0x80. Surrogates and values
    // above 0x10FFFF are no valid code points either.
    if (out < min || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

bool is_utf8(std::string_view text)
{
    char32_t c;
    for (size_t pos = 0; pos < text.size();) {
        size_t len = decode(text, pos, c);
        if (len == 0)
            return false;
        pos += len;
    }
    return true;
}

std::string_view trim_unicode(std::string_view text)
{
    // Leading: walk forward over white space.
    size_t start = 0;
    char32_t c;
    while (start < text.size()) {
        size_t len = decode(text, start, c);
        if (len == 0 || !is_space(c))
            break;
        start += len;
    }
    // Trailing: find the end of the last code point that is not white space.
    size_t end = start;
    // `end` moves only past code points that are not white space, so inner spaces stay and the
    // last run is left out: " a b " gives start 1 and end 4. A malformed byte counts as one byte
    // of text, which keeps the loop moving.
    for (size_t pos = start; pos < text.size();) {
        size_t len = decode(text, pos, c);
        if (len == 0)
            len = 1;
        else if (is_space(c)) {
            pos += len;
            continue;
        }
        pos += len;
        end = pos;
    }
    return text.substr(start, end - start);
}

} // namespace orven::update
