/*
 * A release is read in two stages, and the stage that fails decides the kind of error. The body
 * must first be a JSON object with a usable version, or the answer is NotARelease. Only then are
 * the url and signature looked up, and a missing one gives MissingField. The signature is passed
 * on as the text it came in, neither decoded nor verified here.
 */
#include "update/manifest.h"

#include <nlohmann/json.hpp>

namespace orven::update {

using nlohmann::json;

namespace {

// A member of another type counts as absent, so a null `notes` does not reject the release.
std::optional<std::string> string_member(const json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

} // namespace

std::expected<Manifest, ManifestError> parse_manifest(std::string_view body, std::string_view target)
{
    auto not_a_release = [](std::string text) {
        return std::unexpected(ManifestError { ManifestError::Kind::NotARelease, std::move(text) });
    };
    auto missing = [](std::string text) {
        return std::unexpected(ManifestError { ManifestError::Kind::MissingField, std::move(text) });
    };

    // The last argument turns exceptions off: malformed text gives a discarded value instead.
    json doc = json::parse(body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return not_a_release("the release JSON is not an object");

    Manifest m;
    auto version = string_member(doc, "version");
    if (!version)
        version = string_member(doc, "name");
    if (!version)
        return not_a_release("the release JSON has no version");
    std::string_view version_view = *version;
    // One leading v is dropped, so "v1.2.3" is parsed and stored as "1.2.3".
    if (version_view.starts_with('v'))
        version_view.remove_prefix(1);
    auto parsed = Version::parse(version_view);
    if (!parsed)
        return not_a_release("the release version is not a semantic version");
    m.version_text = std::string(version_view);
    m.version = std::move(*parsed);
    m.notes = string_member(doc, "notes");
    m.pub_date = string_member(doc, "pub_date");

    // Once `platforms` is an object, the top-level url and signature no longer count, even when
    // the target's entry lacks them.
    const json* download = &doc;
    if (auto platforms = doc.find("platforms"); platforms != doc.end() && platforms->is_object()) {
        auto entry = platforms->find(std::string(target));
        if (entry == platforms->end() || !entry->is_object())
            return missing("None of the fallback platforms `" + std::string(target)
                + "` were found in the response `platforms` object");
        download = &*entry;
    }
    auto url = string_member(*download, "url");
    if (!url)
        return missing("the `url` field was not set on the updater response");
    auto signature = string_member(*download, "signature");
    if (!signature)
        return missing("the `signature` field was not set on the updater response");
    m.url = std::move(*url);
    m.signature = std::move(*signature);
    return m;
}

} // namespace orven::update
