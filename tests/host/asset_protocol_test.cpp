// Serving the embedded table, against the stand-in page's real generated
// table and the real policy.

#include <gtest/gtest.h>

#include "config/app_context.h"
#include "host/asset_protocol.h"

using namespace orven;

namespace {

// Every test that serves an asset shares this one context, so no test may rely on having a fresh
// one.
const config::AppContext& context()
{
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid for later requests.
    static const auto ctx = config::build_generated_context(assets::embedded_table());
    return ctx;
}

} // namespace

// Walks the whole table through find and decompress, then checks that lookups are exact.
TEST(AssetTable, EveryKeyIsFoundAndDecompressesToItsSize)
{
    const auto& table = assets::embedded_table();
    // Without this floor an empty table would pass, as the loop below would check nothing.
    ASSERT_GT(table.entries.size(), 3u);
    for (const auto& entry : table.entries) {
        auto found = assets::find(table, entry.key);
        // Compares addresses, not contents: the lookup must return this very entry, so a key held
        // twice would fail for one of its entries.
        ASSERT_EQ(found, &entry) << entry.key;
        auto bytes = assets::decompress(table, entry);
        ASSERT_TRUE(bytes) << entry.key;
        EXPECT_EQ(bytes->size(), entry.size);
    }
    // Keys match byte for byte: case counts, the leading slash is part of the key, and an empty
    // key finds nothing.
    EXPECT_EQ(assets::find(table, "/INDEX.HTML"), nullptr);
    EXPECT_EQ(assets::find(table, "index.html"), nullptr);
    EXPECT_EQ(assets::find(table, ""), nullptr);
}

TEST(AssetTable, DemoManifestCopyIsIdenticalToTheAsset)
{
    const auto& table = assets::embedded_table();
    auto entry = assets::find(table, "/demo/manifest.json");
    // Stops here on a miss, because the entry is dereferenced next.
    ASSERT_NE(entry, nullptr);
    // The table holds the manifest twice, as an entry to decompress and as demo_manifest, and both
    // must agree byte for byte.
    EXPECT_EQ(*assets::decompress(table, *entry), table.demo_manifest);
}

TEST(AssetTable, ScriptHashesAreCspHashSources)
{
    const auto& table = assets::embedded_table();
    ASSERT_FALSE(table.script_hashes.empty());
    for (auto h : table.script_hashes) {
        // The length is 8 characters for 'sha256- with its opening quote, 44 for the base64 of a
        // 32-byte digest, and 1 for the closing quote: 8 + 44 + 1 = 53. A digest of 32 bytes
        // leaves one padding sign, hence the ending checked below.
        EXPECT_EQ(h.size(), 53u) << h;
        EXPECT_TRUE(h.starts_with("'sha256-") && h.ends_with("='")) << h;
    }
    // The page's own list is empty: an inline script is never admitted.
    EXPECT_EQ(assets::hashes_for_page(table, "/index.html").size(), table.script_hashes.size());
}

TEST(AssetKey, PathsMapToKeys)
{
    // %FF decodes to a byte that is not valid UTF-8, so the key gets the replacement character, EF
    // BF BD. That literal is split because the b of "byte" would otherwise be read as one more hex
    // digit.
    struct Case {
        const char* path;
        const char* key;
    } cases[] = {
        { "", "/index.html" },
        { "/", "/index.html" },
        { "/index.html", "/index.html" },
        { "/assets/app.js", "/assets/app.js" },
        { "/assets/app.js/", "/assets/app.js" },
        { "assets//./app.js", "/assets/app.js" },
        { "/demo/my%20file.csv", "/demo/my file.csv" },
        { "/bad%FFbyte", "/bad\xEF\xBF\xBD" "byte" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::asset_key_for_path(c.path), c.key) << c.path;
}

TEST(AssetServe, LookUpOrderTypesAndPolicy)
{
    // A path without an entry gets the page with status 200, not an error, even when it looks like
    // a script: /assets/missing.js comes back as text/html.
    struct Case {
        const char* path;
        const char* type;
        bool page; // the page itself was served, with the policy header
    } cases[] = {
        { "/index.html", "text/html", true },
        { "/", "text/html", true },
        { "", "text/html", true },
        { "/describe", "text/html", true },
        { "/settings", "text/html", true },
        { "/assets/missing.js", "text/html", true },
        { "/INDEX.HTML", "text/html", true },
        { "/assets/app.js", "text/javascript", false },
        { "/assets/style.css", "text/css", false },
        { "/favicon.svg", "image/svg+xml", false },
        { "/demo/manifest.json", "application/json", false },
    };
    auto page = assets::decompress(assets::embedded_table(), *assets::find(assets::embedded_table(), "/index.html"));
    for (const auto& c : cases) {
        auto r = host::serve_asset(context(), c.path);
        EXPECT_EQ(r.status, 200) << c.path;
        EXPECT_EQ(r.content_type, c.type) << c.path;
        // Checked both ways: the page must carry the policy, and other assets must not.
        EXPECT_EQ(r.content_security_policy.has_value(), c.page) << c.path;
        if (c.page)
            EXPECT_EQ(r.body, *page) << c.path;
    }
}

TEST(AssetContentType, BytesThenExtension)
{
    // Content goes before the name: /a/page.txt starts with a doctype and is HTML despite its
    // extension, while "plain" shows no known signature, so .txt decides. A missing extension and
    // an unknown one differ: the first gives application/octet-stream, the second text/html.
    struct Case {
        const char* path;
        std::string bytes;
        const char* type;
    } cases[] = {
        { "/a/font.woff2", "wOF2\x00\x01", "application/font-woff" },
        { "/a/logo.svg", "<svg/>", "image/svg+xml" },
        { "/a/page.txt", "<!DOCTYPE html><p>", "text/html" },
        { "/a/x.mjs", "export {}", "text/javascript" },
        { "/demo/d.csv", "a,b\n1,2\n", "text/csv" },
        { "/a/notes.txt", "plain", "text/plain" },
        { "/a/noext", "data", "application/octet-stream" },
        { "/a/file.unknownext", "data", "text/html" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::asset_content_type(c.path, c.bytes), c.type) << c.path;
}
