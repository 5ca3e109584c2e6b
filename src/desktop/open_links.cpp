/*
 * Decides which addresses may leave the page for the desktop's own programs and passes on the
 * accepted ones. open_external calls the default handler only after is_allowed_external_url
 * agrees. That check tries the cases needing no catalogue first and parses the manifest only when
 * they do not settle the answer. Opening the data folder and revealing an item go straight to the
 * app without this check. No state is kept, so the manifest is parsed anew for each address that
 * gets that far.
 */
#include "desktop/open_links.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <nlohmann/json.hpp>

#include "desktop/file_dialogs.h"
#include "core/data_dir.h"

namespace orven {
namespace {

constexpr std::array<std::string_view, 5> mailto_fields { "to", "cc", "bcc", "subject", "body" };

std::string lowered_field_name(std::string_view name)
{
    // Field names may be percent-encoded; "%61ttach" names the same field as
    // "attach". An undecodable escape yields a name that matches nothing.
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '%') {
            // Both digits are checked before std::stoi, which would throw on a text such as "zz".
            // The lone "%" returned here equals no entry of mailto_fields, so the caller refuses
            // the link.
            if (i + 2 >= name.size() || !std::isxdigit(static_cast<unsigned char>(name[i + 1]))
                || !std::isxdigit(static_cast<unsigned char>(name[i + 2])))
                return "%";
            c = static_cast<char>(std::stoi(std::string(name.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        }
        // Lower-casing comes after decoding, so "%53ubject" first becomes "Subject" and then
        // "subject".
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

// A mail program may honour fields such as "attach" that add a local file to
// the message; only the address and text fields are let through.
bool mailto_fields_allowed(std::string_view url)
{
    auto query_at = url.find('?');
    if (query_at == std::string_view::npos)
        return true;
    auto query = url.substr(query_at + 1);
    while (!query.empty()) {
        auto end = query.find('&');
        auto field = query.substr(0, end);
        auto eq = field.find('=');
        // Empty fields, as in "?subject=Hi&&body=x", are skipped, while a field without "=", as in
        // "?subject", refuses the whole link.
        if (!field.empty()) {
            if (eq == std::string_view::npos)
                return false;
            auto name = lowered_field_name(field.substr(0, eq));
            if (std::find(mailto_fields.begin(), mailto_fields.end(), name) == mailto_fields.end())
                return false;
        }
        if (end == std::string_view::npos)
            break;
        query.remove_prefix(end + 1);
    }
    return true;
}

bool is_listed_https(const nlohmann::json& source, const char* key, std::string_view url)
{
    auto it = source.find(key);
    if (it == source.end() || !it->is_string())
        return false;
    const auto& value = it->get_ref<const std::string&>();
    // The scheme is tested on the catalogue's value, so an entry with another scheme opens nothing
    // even when the page asks for exactly that text.
    return value.starts_with("https://") && value == url;
}

} // namespace

bool is_allowed_external_url(std::string_view url, std::string_view manifest)
{
    if (url.size() > 6) {
        // The answer for a mailto: link is final; a refused one is not looked up in the catalogue.
        if (url.starts_with("mailto:"))
            return mailto_fields_allowed(url);
        if (url == vendor_home_page)
            return true;
    }
    // With exceptions turned off, malformed JSON gives a discarded value, which ends in a refusal
    // instead of a throw.
    auto catalogue = nlohmann::json::parse(manifest, nullptr, false);
    if (catalogue.is_discarded() || !catalogue.is_object())
        return false;
    auto types = catalogue.find("types");
    if (types == catalogue.end() || !types->is_array())
        return false;
    for (const auto& type : *types) {
        // An entry of the wrong shape is passed over, so the entries after it still count.
        if (!type.is_object())
            continue;
        auto source = type.find("source");
        if (source == type.end() || !source->is_object())
            continue;
        if (is_listed_https(*source, "url", url) || is_listed_https(*source, "license_url", url))
            return true;
    }
    return false;
}

bool is_allowed_external_url(std::string_view url) { return is_allowed_external_url(url, demo_manifest()); }

Unit open_external(const AppHandle& app, const std::string& url)
{
    if (!is_allowed_external_url(url))
        return fail(std::string(external_url_refused));
    return app->open_with_default_handler(url);
}

Unit open_data_folder(const AppHandle& app)
{
    return app->open_with_default_handler(path_to_text(resolve_data_dir().native()));
}

Unit reveal_item_in_dir(const AppHandle& app, const std::string& path) { return app->reveal_item(path); }

} // namespace orven
