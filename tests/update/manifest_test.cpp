/*
 * Checks the text-reading parts of the updater with fixed inputs: version order, release manifests
 * and date strings. No server or file is involved; a test passes text to a parser and compares the
 * parsed value, the error or the rewritten text. Inputs that must be refused are tested next to
 * those that must pass.
 */
#include <gtest/gtest.h>

#include "update/manifest.h"
#include "update/rfc3339.h"
#include "update/version.h"

namespace orven::update {
namespace {

TEST(Version, PrecedenceTable)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        { "2.0.0", "1.9.0", 1 },
        { "0.2.14", "0.2.14", 0 },
        { "0.2.15", "0.2.14", 1 },
        { "0.10.0", "0.9.99", 1 },            // numeric, not textual
        { "1.0.0-rc.1", "1.0.0", -1 },        // a pre-release ranks below its release
        { "1.0.0-alpha", "1.0.0-alpha.1", -1 },
        { "1.0.0-alpha.1", "1.0.0-alpha.beta", -1 },
        { "1.0.0-rc.2", "1.0.0-rc.10", -1 },
        { "1.0.0+build.5", "1.0.0+build.9", 0 }, // build metadata does not count
    };
    for (const auto& c : cases) {
        auto a = Version::parse(c.a), b = Version::parse(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        int got = compare_versions(*a, *b);
        // Compares the sign, not the size, of the result: a `got` of 5 becomes 1 - 0 = 1, and -3
        // becomes 0 - 1 = -1.
        EXPECT_EQ((got > 0) - (got < 0), c.expected) << c.a << " vs " << c.b;
    }
    // Refused are a wrong number of parts, a letter as a part, leading zeros (also in a numeric
    // pre-release part), an empty pre-release or build part, and a space in front.
    for (const char* bad : { "", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3+", " 1.2.3" })
        EXPECT_FALSE(Version::parse(bad)) << bad;
}

TEST(Manifest, ShapesAndErrors)
{
    const std::string target = "linux-x86_64";
    // Two platforms are listed, so picking the wrong entry would show as url "w".
    auto ok = parse_manifest(R"({"version":"2.0.0","notes":"n","pub_date":"2026-01-02T03:04:05Z",
        "platforms":{"windows-x86_64":{"url":"w","signature":"ws"},"linux-x86_64":{"url":"https://x/p","signature":"c2ln"}}})",
        target);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->version_text, "2.0.0");
    EXPECT_EQ(ok->notes, "n");
    EXPECT_EQ(ok->pub_date, "2026-01-02T03:04:05Z");
    EXPECT_EQ(ok->url, "https://x/p");
    EXPECT_EQ(ok->signature, "c2ln");

    // Without a platforms object, url and signature are read from the top level. The version may
    // come as `name`, and its leading v is dropped: v1.2.3 gives 1.2.3.
    auto flat = parse_manifest(R"({"name":"v1.2.3","url":"u","signature":"s"})", target);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->version_text, "1.2.3");
    EXPECT_FALSE(flat->notes);
    EXPECT_FALSE(flat->pub_date);

    using K = ManifestError::Kind;
    struct Case {
        const char* body;
        K kind;
        // Null means that just the kind is compared. An unreadable version counts as no release,
        // the same as a missing one, while a missing url or signature is reported by field.
        const char* text;
    } errors[] = {
        { "<html>", K::NotARelease, nullptr },
        { "[1,2]", K::NotARelease, nullptr },
        { R"({"url":"u","signature":"s"})", K::NotARelease, nullptr },
        { R"({"version":"two","url":"u","signature":"s"})", K::NotARelease, nullptr },
        { R"({"version":"2.0.0","signature":"s"})", K::MissingField, "the `url` field was not set on the updater response" },
        { R"({"version":"2.0.0","url":"u"})", K::MissingField, "the `signature` field was not set on the updater response" },
        { R"({"version":"2.0.0","platforms":{"linux-x86_64":{"signature":"s"}}})", K::MissingField,
            "the `url` field was not set on the updater response" },
        { R"({"version":"2.0.0","platforms":{"darwin-aarch64":{"url":"u","signature":"s"}}})", K::MissingField,
            "None of the fallback platforms `linux-x86_64` were found in the response `platforms` object" },
    };
    for (const auto& c : errors) {
        auto m = parse_manifest(c.body, target);
        ASSERT_FALSE(m) << c.body;
        EXPECT_EQ(m.error().kind, c.kind) << c.body;
        if (c.text) {
            EXPECT_EQ(m.error().text, c.text);
        }
    }
}

// Parsing must succeed for the whole first table, so a null `out` marks text that can be read but
// not written back: a year beyond four digits or below zero, an offset of 24 hours, an offset with
// seconds. The written form is shortened: .500 becomes .5, .000 disappears and +00:00 becomes Z.
TEST(Rfc3339, WritesPubDateAsThePageExpects)
{
    struct Case {
        const char* in;
        const char* out;   // nullptr: cannot be written as RFC 3339
    } cases[] = {
        { "2026-03-01T10:20:30Z", "2026-03-01T10:20:30Z" },
        { "2026-03-01T10:20:30.500+01:00", "2026-03-01T10:20:30.5+01:00" },
        { "2026-03-01T10:20:30.000Z", "2026-03-01T10:20:30Z" },
        { "2026-03-01t10:20:30.123456789-05:30", "2026-03-01T10:20:30.123456789-05:30" },
        { "2026-03-01T10:20:30+00:00", "2026-03-01T10:20:30Z" },
        { "2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z" },
        { "+10000-01-01T00:00:00Z", nullptr },
        { "-0001-01-01T00:00:00Z", nullptr },
        { "2026-03-01T10:20:30+24:00", nullptr },
        { "2026-03-01T10:20:30+01:00:30", nullptr },
    };
    for (const auto& c : cases) {
        auto t = parse_rfc3339(c.in);
        ASSERT_TRUE(t) << c.in;
        auto s = format_rfc3339(*t);
        if (c.out)
            EXPECT_EQ(s, std::optional<std::string>(c.out)) << c.in;
        else
            EXPECT_FALSE(s) << c.in;
    }
    // 2023-02-29 fails while 2024-02-29 passes above, because the day is checked against the leap
    // year. A time without an offset and a dot without digits are refused too.
    for (const char* bad : { "", "yesterday", "2026-02-30T00:00:00Z", "2023-02-29T00:00:00Z", "2026-03-01T10:20:30",
             "2026-03-01", "2026-13-01T00:00:00Z", "2026-03-01T10:20:30.Z" })
        EXPECT_FALSE(parse_rfc3339(bad)) << bad;
}

} // namespace
} // namespace orven::update
