/*
 * Takes the updater from release check to finished download against a local TLS server whose
 * answers each test scripts. The fixture makes a key, a package and its signature, and its helpers
 * build the settings and the release document around them. A check yields an error, no update, or
 * an update object on which the tests then call download with progress and finish callbacks. Files
 * and routes have to be in place before the check that asks for them.
 */
#include <gtest/gtest.h>

#include "update/updater_engine.h"
#include "support/update_fixtures.h"

namespace orven::update {
namespace {

using nlohmann::json;

// GoogleTest constructs a new fixture for every test, so keys, served files and routes do not
// carry over from one to the next.
class UpdaterEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        key = test::make_minisign_key(keys.path());
        package = std::string(300 * 1024, 'p');
        // Every 97th byte gets the low byte of its index: 97 at 97, 194 at 194, 35 at 291. The
        // 4096-byte chunks used later are not a multiple of 97, so a lost or swapped chunk changes
        // the content and not just the length.
        for (size_t i = 0; i < package.size(); i += 97)
            package[i] = static_cast<char>(i);
        test::write_file(keys / "package.tar", package);
        // The signature covers the same bytes that are served below. It is encoded as base64
        // because it travels as a string field in the release document.
        signature = test::base64(test::minisign_sign(key, keys / "package.tar"));
        server.put_file("package.tar", package);
    }

    UpdaterConfig config(std::vector<std::string> endpoints)
    {
        UpdaterConfig c;
        c.endpoints = std::move(endpoints);
        c.pubkey = key.public_base64;
        // This is the version the served releases are compared with: 2.0.0 counts as newer, 1.9.0
        // as nothing to do.
        c.current_version = "1.9.0";
        c.target = "linux-x86_64";
        // 1 << 20 is 1048576 bytes, well above the package's 307200, so the ceiling matters only
        // where a test lowers it.
        c.max_package_bytes = 1 << 20;
        c.ca_file = server.ca_file();
        c.check_timeout = std::chrono::seconds(5);
        c.stall_timeout = std::chrono::seconds(3);
        return c;
    }

    json manifest(const std::string& version, const std::string& sig)
    {
        // The JSON library turns a braced list into an object when all its elements are pairs that
        // start with a string. The doubled braces around a single pair are therefore needed, as
        // without them it would become an array.
        return { { "version", version }, { "notes", "fixes" }, { "pub_date", "2026-12-01T08:00:00Z" },
            { "platforms", { { "linux-x86_64", { { "url", server.url("/package.tar") }, { "signature", sig } } } } } };
    }

    // There are three outcomes: an error from build() or check(), a value holding an empty
    // optional when there is no update, or a value holding the update. The updater is local, so
    // the tests rely on the returned update still working after its updater is gone.
    Result<std::optional<Update>> check(std::vector<std::string> endpoints)
    {
        auto updater = UpdaterBuilder(config(std::move(endpoints))).build();
        if (!updater)
            return std::unexpected(updater.error());
        return updater->check();
    }

    test::TempDir keys;
    test::MinisignKey key;
    std::string package;
    std::string signature;
    test::UpdateServer server;
};

TEST_F(UpdaterEngine, CheckAnswers)
{
    server.put_file("newer.json", manifest("2.0.0", signature).dump());
    server.put_file("same.json", manifest("1.9.0", signature).dump());
    // Here the fields sit at the top level with no platforms object, a form the updater also
    // reads. The document parses and its version is newer, which leaves the absent url as the
    // reason for the error.
    server.put_file("nourl.json", R"({"version":"2.0.0","signature":"x"})");
    server.set_routes({
        { "/newer.json", { { "file", "newer.json" } } },
        { "/same.json", { { "file", "same.json" } } },
        { "/nourl.json", { { "file", "nourl.json" } } },
        { "/none.json", { { "status", 204 } } },
        { "/broken.json", { { "status", 500 }, { "body", "{}" } } },
        { "/html.json", { { "body", "<html></html>" } } },
    });

    auto newer = check({ server.url("/newer.json") });
    ASSERT_TRUE(newer) << newer.error().message;
    ASSERT_TRUE(newer->has_value());
    EXPECT_EQ((*newer)->version, "2.0.0");
    EXPECT_EQ((*newer)->notes, "fixes");
    EXPECT_EQ((*newer)->pub_date, "2026-12-01T08:00:00Z");

    // An equal version and a 204 answer both count as success without an update, not as an error.
    for (const char* path : { "/same.json", "/none.json" }) {
        auto none = check({ server.url(path) });
        ASSERT_TRUE(none) << path << ": " << none.error().message;
        EXPECT_FALSE(none->has_value()) << path;
    }

    // A failing endpoint hands over to the next one.
    auto second = check({ server.url("/broken.json"), server.url("/newer.json") });
    ASSERT_TRUE(second && second->has_value());

    // One endpoint answers with status 500, one has no route and one sends a body that is not
    // JSON. When the last has failed too, a single general message is returned. The missing url
    // below, by contrast, is reported by name.
    auto all_fail = check({ server.url("/broken.json"), server.url("/missing.json"), server.url("/html.json") });
    ASSERT_FALSE(all_fail);
    EXPECT_EQ(all_fail.error().message, "Could not fetch a valid release JSON from the remote");

    auto no_url = check({ server.url("/nourl.json") });
    ASSERT_FALSE(no_url);
    EXPECT_EQ(no_url.error().message, "the `url` field was not set on the updater response");
}

TEST_F(UpdaterEngine, TransportFailuresAndEndpointRules)
{
    // Nothing listens on port 1.
    auto unreachable = check({ "https://127.0.0.1:1/latest.json" });
    ASSERT_FALSE(unreachable);
    // Just the start is compared, since the text after the address depends on how the connection
    // failed.
    EXPECT_TRUE(unreachable.error().message.starts_with("error sending request for url (https://127.0.0.1:1/latest.json)"))
        << unreachable.error().message;

    // Without the test's CA the stand-in's certificate is not trusted.
    server.set_routes({ { "/none.json", { { "status", 204 } } } });
    // With the CA file set, this same 204 is a success without an update, so an error here comes
    // from the certificate check.
    auto c = config({ server.url("/none.json") });
    c.ca_file.clear();
    auto untrusted = UpdaterBuilder(c).build()->check();
    EXPECT_FALSE(untrusted);

    server.set_routes({ { "/slow.json", { { "status", 204 }, { "mode", "slow" }, { "delay", 8 } } } });
    auto quick = config({ server.url("/slow.json") });
    // A 204 that arrived in time would be a success, so the error shows that the one-second limit
    // ended the wait.
    quick.check_timeout = std::chrono::seconds(1);
    EXPECT_FALSE(UpdaterBuilder(quick).build()->check());

    // An empty list is accepted by the constructor and reported by build(). The builder stays
    // usable after that and after refused endpoints: http and file addresses are turned down even
    // for the local host, and once an https one is accepted the same builder builds.
    UpdaterBuilder builder(config({}));
    auto built = builder.build();
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().message, "Updater does not have any endpoints set.");
    EXPECT_FALSE(builder.endpoints({ "http://127.0.0.1/latest.json" }));
    EXPECT_FALSE(builder.endpoints({ "file:///etc/passwd" }));
    EXPECT_TRUE(builder.endpoints({ "https://127.0.0.1/latest.json" }));
    EXPECT_TRUE(builder.build());
}

// Each chunk is stored with its size and the total announced with it, which is empty when the
// length is not known beforehand. finished is a count, so a second call would show.
struct Recorded {
    std::vector<std::pair<size_t, std::optional<std::uint64_t>>> chunks;
    int finished = 0;
    std::uint64_t total() const
    {
        std::uint64_t sum = 0;
        for (auto& c : chunks)
            sum += c.first;
        return sum;
    }
};

TEST_F(UpdaterEngine, DownloadModes)
{
    // A chunked answer carries no length, so nothing is announced although the download succeeds.
    // The cut one announces the full length and then ends early, which must give an error and no
    // finish call.
    struct Case {
        const char* mode;
        bool ok;
        bool finished;
        bool announced;
    } cases[] = {
        { "length", true, true, true },
        { "chunked", true, true, false },
        { "cut", false, false, true },
    };
    for (const auto& c : cases) {
        server.put_file("latest.json", manifest("2.0.0", signature).dump());
        server.set_routes({ { "/latest.json", { { "file", "latest.json" } } },
            { "/package.tar", { { "file", "package.tar" }, { "mode", c.mode }, { "chunk", 4096 } } } });
        auto update = check({ server.url("/latest.json") });
        ASSERT_TRUE(update && update->has_value()) << c.mode;
        Recorded rec;
        auto bytes = (*update)->download([&](size_t n, std::optional<std::uint64_t> a) { rec.chunks.emplace_back(n, a); },
            [&] { ++rec.finished; });
        // The conditional keeps error() from being called on a result that holds a value, which is
        // possible when a download succeeds against expectation.
        EXPECT_EQ(bytes.has_value(), c.ok) << c.mode << (bytes ? "" : bytes.error().message);
        EXPECT_EQ(rec.finished, c.finished ? 1 : 0) << c.mode;
        // front() below needs at least one entry. This also requires that the cut download
        // reported some data before it failed.
        ASSERT_FALSE(rec.chunks.empty()) << c.mode;
        EXPECT_EQ(rec.chunks.front().second.has_value(), c.announced) << c.mode;
        if (c.announced) {
            EXPECT_EQ(rec.chunks.front().second, package.size()) << c.mode;
        }
        if (c.ok) {
            EXPECT_EQ(rec.total(), package.size());
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), package);
        }
    }
}

TEST_F(UpdaterEngine, DownloadRefusals)
{
    std::string tampered = package;
    // Index 1000 is not a multiple of 97, so the byte is 'p' (0x70) and becomes 'P' (0x50). The
    // length is unchanged, which leaves the signature to reveal the difference.
    tampered[1000] ^= 0x20;
    server.put_file("tampered.tar", tampered);
    server.put_file("tampered.json", json { { "version", "2.0.0" }, { "url", server.url("/tampered.tar") }, { "signature", signature } }.dump());
    server.put_file("gone.json", json { { "version", "2.0.0" }, { "url", server.url("/gone.tar") }, { "signature", signature } }.dump());
    server.set_routes({ { "/tampered.json", { { "file", "tampered.json" } } }, { "/tampered.tar", { { "file", "tampered.tar" } } },
        { "/gone.json", { { "file", "gone.json" } } } });

    int finished = 0;
    auto tampered_update = check({ server.url("/tampered.json") });
    ASSERT_TRUE(tampered_update && tampered_update->has_value());
    // An empty callback is allowed in either position: progress is left out here, the finish
    // callback in the last download.
    auto refused = (*tampered_update)->download({}, [&] { ++finished; });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "the package signature does not verify");
    EXPECT_EQ(finished, 1);   // the signature is checked after the last chunk

    auto gone = check({ server.url("/gone.json") });
    auto missing = (*gone)->download({}, [&] { ++finished; });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "Download request failed with status: 404");
    // The count is still 1 from the tampered download, so a 404 does not call the finish callback.
    EXPECT_EQ(finished, 1);

    // A package larger than the ceiling is refused before it fills memory.
    auto c = config({ server.url("/tampered.json") });
    // 65536 bytes is less than the 307200 on offer. The served package is also the tampered one,
    // so the size message shows that the ceiling is applied before the signature.
    c.max_package_bytes = 64 * 1024;
    auto small = UpdaterBuilder(c).build()->check();
    std::size_t received = 0;
    auto too_large = (*small)->download([&](size_t n, auto) { received += n; }, {});
    ASSERT_FALSE(too_large);
    EXPECT_TRUE(too_large.error().message.starts_with("the update package is too large")) << too_large.error().message;
    EXPECT_EQ(received, 0u);
}

} // namespace
} // namespace orven::update
