/*
 * Answers a request path with an entry of the embedded asset table. serve_asset turns the path
 * into a table key, tries that key and its fallbacks, decompresses the entry it finds, derives the
 * content type from the key and the bytes, and gives an HTML page a policy carrying its script
 * hashes. A failed look-up or decompression comes back as an ordinary response with status 500 and
 * a plain text body, so callers need no error path of their own. Nothing is kept between calls.
 */
#include "host/asset_protocol.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "host/csp.h"

namespace orven::host {
namespace {

// The value -1 lets percent_decode_lossy test both characters of an escape before it combines
// them.
int hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD.
std::string to_valid_utf8(std::string_view in)
{
    std::string out;
    size_t i = 0;
    while (i < in.size()) {
        unsigned char c = in[i];
        // The lead byte fixes the length: 0xE2 has the top bits 1110 and announces 3 bytes. Length
        // 0 marks bytes that cannot start a sequence, such as the continuation byte 0x82.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // The length test comes first, so the loop below never reads past the end of a truncated
        // sequence.
        bool ok = len > 0 && i + len <= in.size();
        for (size_t k = 1; ok && k < len; ++k)
            ok = (static_cast<unsigned char>(in[i + k]) & 0xC0) == 0x80;
        if (ok && len > 1) {
            // Reject overlong forms, surrogates and values above U+10FFFF.
            unsigned cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
            for (size_t k = 1; k < len; ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
            // For example, C0 AF decodes to 0x2F, which fits in one byte, so the two-byte form is
            // refused.
            ok = !((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF
                || (cp >= 0xD800 && cp <= 0xDFFF));
        }
        if (ok) {
            out.append(in.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so that a valid character right after a bad byte survives.
            // A truncated E2 82 therefore gives two replacement characters.
            ++i;
        }
    }
    return out;
}

// The result is a view into path, without the dot and with its case unchanged. "/a.tar.gz" gives
// "gz"; a name that starts with its only dot, such as "/.env", has no extension.
std::string_view extension_of(std::string_view path)
{
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return name.substr(dot + 1);
}

// Only s is folded to lower case, so prefix must be given in lower case.
bool starts_with_ci(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i])
            return false;
    return true;
}

std::optional<std::string> sniff(std::string_view bytes)
{
    if (bytes.starts_with("wOF2") || bytes.starts_with("wOFF"))
        return "application/font-woff";
    if (bytes.starts_with("\x89PNG\r\n\x1a\n"))
        return "image/png";
    if (bytes.starts_with("\xFF\xD8\xFF"))
        return "image/jpeg";
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a"))
        return "image/gif";
    // The byte order mark and leading white space are skipped only for the HTML test; the
    // signatures above must stand at the very first byte.
    auto text = bytes;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    if (starts_with_ci(text, "<!doctype html") || starts_with_ci(text, "<html"))
        return "text/html";
    return std::nullopt;
}

} // namespace

// Escapes become raw bytes first and UTF-8 is checked at the end, because one character can span
// several escapes: "%C3%A9" is a single character. An incomplete or non-hexadecimal escape such as
// "%4" or "%zz" stays as written.
std::string percent_decode_lossy(std::string_view text)
{
    std::string raw;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            raw.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else {
            raw.push_back(text[i]);
        }
    }
    return to_valid_utf8(raw);
}

std::string asset_key_for_path(std::string_view raw_path)
{
    if (raw_path.ends_with('/'))
        raw_path.remove_suffix(1);
    // Decoding before the split makes an escaped slash separate components like a plain one.
    auto path = percent_decode_lossy(raw_path);
    if (path.empty())
        return "/index.html";
    std::string key;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        auto part = std::string_view(path).substr(i, j - i);
        if (!part.empty() && part != ".") {
            key += "/";
            key += part;
        }
        i = j + 1;
    }
    // A path made only of slashes and dots, such as "/./", leaves no component and gets the start
    // page.
    return key.empty() ? "/index.html" : key;
}

std::string asset_content_type(std::string_view path, std::string_view bytes)
{
    auto ext = extension_of(path);
    if (ext == "svg")
        return "image/svg+xml";
    if (auto sniffed = sniff(bytes); sniffed && *sniffed != "text/plain")
        return *sniffed;
    if (ext.empty())
        return "application/octet-stream";
    if (ext == "js" || ext == "mjs")
        return "text/javascript";
    if (ext == "css")
        return "text/css";
    if (ext == "csv")
        return "text/csv";
    if (ext == "html")
        return "text/html";
    if (ext == "json")
        return "application/json";
    if (ext == "txt")
        return "text/plain";
    // An extension that is not listed, with bytes that sniff does not recognise, also ends up as
    // HTML.
    return "text/html";
}

AssetResponse serve_asset(const config::AppContext& context, std::string_view raw_path)
{
    const auto& table = *context.assets;
    auto key = asset_key_for_path(raw_path);
    const assets::Entry* entry = nullptr;
    // The last candidate answers an unknown path with the start page and status 200; the 500 below
    // needs "/index.html" to be absent too.
    for (const auto& candidate : { key, key + ".html", key + "/index.html", std::string("/index.html") }) {
        if ((entry = assets::find(table, candidate)))
            break;
    }
    if (!entry)
        return { 500, "text/plain", "asset not found: " + key, std::nullopt };
    auto bytes = assets::decompress(table, *entry);
    if (!bytes)
        return { 500, "text/plain", bytes.error().message, std::nullopt };

    AssetResponse response;
    // Typed by the path asked for and the bytes served: a route that falls
    // back to the page is recognised as HTML by its bytes.
    response.content_type = asset_content_type(key, *bytes);
    // The test and the hashes use the key of the entry found, not the one asked for, since
    // "/settings" may have been answered by "/index.html".
    if (entry->key.ends_with(".html") && !context.content_security_policy.empty()) {
        auto hashes = assets::hashes_for_page(table, entry->key);
        response.content_security_policy
            = policy_for_page(context.content_security_policy, context.csp_frozen_directives, hashes);
    }
    response.body = std::move(*bytes);
    return response;
}

} // namespace orven::host
