/*
 * Checks which links may be handed to the system's opener and what is passed on when one is. The
 * rule is tried as a plain function first, against a small catalogue, broken catalogues and the
 * shipped one. Then open_external is run on a fake app whose opened list shows what got through.
 * The last test covers opening the data folder and the error given when no opener exists.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "desktop/open_links.h"
#include "support/fake_desktop_app.h"
#include "core/data_dir.h"

namespace orven {
namespace {

// A small catalogue with the shapes the allow-list must cope with.
constexpr std::string_view fixture = R"({
  "version": 1,
  "types": [
    {"id": "a", "source": {"name": "A", "url": "https://data.example.org/a", "license_url": "https://licenses.example.org/by/4.0/"}},
    {"id": "b", "source": {"name": "B", "url": "http://plain.example.org/b", "license_url": "https://licenses.example.org/by/4.0/"}},
    {"id": "c", "source": "https://not-an-object.example.org/"},
    {"id": "d", "source": {"url": 7, "license_url": null}},
    {"id": "e"},
    "not an object"
  ]
})";

TEST(ExternalUrlAllowList, Table)
{
    // A mail link needs the lower-case scheme, and its fields must be known names with a value. CC
    // in capitals passes, but an unknown field, an escaped name such as %61ttach, or "subject"
    // without "=" refuses the whole link. Web links are compared as whole strings, so one extra
    // slash, query, fragment or leading space is enough to refuse. The catalogue's own http entry
    // is refused too, since only https counts.
    const std::pair<const char*, bool> cases[] = {
        { "mailto:", true },
        { "mailto:team@example.org?subject=Hello%20there&body=Line%201", true },
        { "mailto:a@example.org?CC=b@example.org&bcc=c@example.org&to=d@example.org", true },
        { "MAILTO:team@example.org", false },
        { "Mailto:team@example.org", false },
        { "mailto", false },
        { "mailto:team@example.org?attach=/home/u/.ssh/id_ed25519", false },
        { "mailto:team@example.org?subject=x&%61ttach=/etc/passwd", false },
        { "mailto:team@example.org?subject", false },
        { "https://ollama.com", true },
        { "https://ollama.com/", false },
        { "https://ollama.com/library", false },
        { "https://Ollama.com", false },
        { "http://ollama.com", false },
        { "https://data.example.org/a", true },
        { "https://data.example.org/a?x=1", false },
        { "https://data.example.org/a#top", false },
        { "https://data.example.org/a/", false },
        { " https://data.example.org/a", false },
        { "http://data.example.org/a", false },
        { "https://licenses.example.org/by/4.0/", true },
        { "http://plain.example.org/b", false },
        { "https://not-an-object.example.org/", false },
        { "", false },
        { "file:///etc/passwd", false },
    };
    for (auto [url, allowed] : cases)
        EXPECT_EQ(is_allowed_external_url(url, fixture), allowed) << url;
}

TEST(ExternalUrlAllowList, UnreadableCataloguesRefuseAllButMailAndTheVendor)
{
    // The first two texts are not complete JSON and the other three have no "types" array. Each
    // has to act like an empty catalogue and not throw, so that the fixed entries keep working.
    for (std::string_view manifest : { "", "{", "[]", R"({"types": {}})", R"({"version": 1})" }) {
        EXPECT_FALSE(is_allowed_external_url("https://data.example.org/a", manifest)) << manifest;
        EXPECT_TRUE(is_allowed_external_url("https://ollama.com", manifest));
        EXPECT_TRUE(is_allowed_external_url("mailto:a@example.org", manifest));
    }
}

TEST(ExternalUrlAllowList, EverySourceOfTheShippedCatalogueIsAllowed)
{
    // With the last argument false the parser returns a discarded value and does not throw, so the
    // next line can fail with a readable message.
    auto catalogue = nlohmann::json::parse(demo_manifest(), nullptr, false);
    ASSERT_FALSE(catalogue.is_discarded()) << "the page's demo catalogue is missing from the build";
    int checked = 0;
    // at() throws on a missing key, so a shipped entry without a source, url or license_url fails
    // this test, even though the allow-list itself merely skips such an entry.
    for (const auto& type : catalogue.at("types")) {
        for (const char* key : { "url", "license_url" }) {
            auto url = type.at("source").at(key).get<std::string>();
            EXPECT_TRUE(is_allowed_external_url(url)) << url;
            EXPECT_FALSE(is_allowed_external_url(url + "/")) << url;
            EXPECT_FALSE(is_allowed_external_url("http://" + url.substr(8))) << url;
            ++checked;
        }
    }
    // An empty catalogue would pass the loop without a single check, so at least one link must
    // have been tried.
    EXPECT_GT(checked, 0);
}

TEST(OpenExternal, RefusedLinksAreNeverHandedOn)
{
    auto app = std::make_shared<test::FakeDesktopApp>();
    auto refused = open_external(app, "https://evil.example.org/");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "open_external: only mailto: and the exact allowlisted https URLs are allowed");
    EXPECT_EQ(open_external(app, "").error().message, external_url_refused);
    ASSERT_TRUE(open_external(app, "mailto:a@example.org?subject=Hi"));
    // The list holds only the mail link, so neither refused call reached the opener, and the
    // accepted text was passed on unchanged.
    EXPECT_EQ(app->opened, std::vector<std::string> { "mailto:a@example.org?subject=Hi" });
}

TEST(OpenDataFolder, OpensTheResolvedDataDirectory)
{
    ::setenv("XDG_DATA_HOME", "/tmp/orven-open-test", 1);
    auto app = std::make_shared<test::FakeDesktopApp>();
    ASSERT_TRUE(open_data_folder(app));
    // The folder is the variable's value followed by two fixed levels, com.orven.app and
    // orven_data.
    EXPECT_EQ(app->opened, std::vector<std::string> { "/tmp/orven-open-test/com.orven.app/orven_data" });
    // The default App has no opener: its error text is the answer.
    auto plain = std::make_shared<test::FakeDesktopApp>();
    EXPECT_EQ(reveal_item_in_dir(plain, "/tmp").error().message, "no opener service");
}

} // namespace
} // namespace orven
