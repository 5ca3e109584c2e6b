/*
 * Checks, trims and repairs UTF-8 text on top of one strict decoder, decode_at. Its callers walk a
 * byte view by the length it reports: valid_utf8 stops at the first malformed byte, utf8_lossy
 * replaces it and goes on, and trimming stops there. read_utf8_file loads a whole file and hands
 * it out once valid_utf8 accepts it.
 */
#include "core/text_util.h"

#include <fstream>
#include <sstream>

#include <cstdint>
#include <optional>

namespace orven {

std::optional<std::string> read_utf8_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    std::string text = buf.str();
    if (!valid_utf8(text))
        return std::nullopt;
    return text;
}

namespace {

// Decodes one code point at `pos`; none for a malformed sequence, which then
// counts as one byte.
std::optional<char32_t> decode_at(std::string_view s, std::size_t pos, std::size_t& len)
{
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
    unsigned char c = b(0);
    len = 1;
    if (c < 0x80)
        return c;
    std::size_t need;
    char32_t cp;
    // 0xC0 and 0xC1 are left out because they could start nothing but overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        cp = c & 0x07;
    } else {
        return std::nullopt;
    }
    // pos + need is the index of the last byte required. For E2 82 at the end of the text, 0 + 2
    // >= 2 rejects the sequence before b() reads past the view.
    if (pos + need >= s.size())
        return std::nullopt;
    for (std::size_t i = 1; i <= need; ++i) {
        unsigned char cc = b(i);
        if ((cc & 0xC0) != 0x80)
            return std::nullopt;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past the Unicode range. E0 80 AF, for example,
    // decodes to 0x2F, which is below 0x800 and so had a shorter form.
    if ((need == 2 && cp < 0x800) || (need == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return std::nullopt;
    len = need + 1;
    return cp;
}

bool is_unicode_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

} // namespace

bool valid_utf8(std::string_view text)
{
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t len;
        if (!decode_at(text, pos, len))
            return false;
        pos += len;
    }
    return true;
}

std::string_view trim_unicode_whitespace(std::string_view text)
{
    // Leading side: walk forward code point by code point.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t len;
        auto cp = decode_at(text, start, len);
        if (!cp || !is_unicode_space(*cp))
            break;
        start += len;
    }
    text.remove_prefix(start);
    // Trailing side: find the start of the last code point and test it.
    while (!text.empty()) {
        std::size_t begin = text.size() - 1;
        // Steps back over at most three continuation bytes, as no sequence is longer than four.
        while (begin > 0 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80 && text.size() - begin < 4)
            --begin;
        std::size_t len;
        auto cp = decode_at(text, begin, len);
        // The length check catches stray continuation bytes: for 'A' followed by 0x80, begin lands
        // on 'A' with len 1, and 0 + 1 != 2 ends the trimming.
        if (!cp || begin + len != text.size() || !is_unicode_space(*cp))
            break;
        text.remove_suffix(len);
    }
    return text;
}

std::string utf8_lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        std::size_t len;
        if (decode_at(bytes, pos, len))
            out.append(bytes.substr(pos, len));
        else
            out.append("\xEF\xBF\xBD");
        // len is 1 after a failure, so a cut-off E2 82 yields two replacement characters.
        pos += len;
    }
    return out;
}

} // namespace orven
