#include <gtest/gtest.h>

#include "config/updater.h"
#include "update/minisign.h"
#include "support/update_fixtures.h"

namespace orven::update {
namespace {

using test::TempDir;

std::span<const std::uint8_t> bytes_of(const std::string& s)
{
    return { reinterpret_cast<const std::uint8_t*>(s.data()), s.size() };
}

// Replaces the text after "trusted comment: " without re-signing it.
std::string edit_trusted_comment(std::string sig)
{
    auto start = sig.find("\ntrusted comment: ") + std::string("\ntrusted comment: ").size();
    sig.replace(start, sig.find('\n', start) - start, "timestamp:0\tfile:other");
    return sig;
}

TEST(Minisign, VerifiesWhatMinisignSignedAndRefusesEveryTampering)
{
    TempDir dir;
    auto key = test::make_minisign_key(dir.path(), "release");
    auto other = test::make_minisign_key(dir.path(), "other");
    std::string package = "package bytes \x01\x02\x03 and more";
    test::write_file(dir / "package", package);
    auto prehashed = test::minisign_sign(key, dir / "package", "trusted words");
    auto legacy = test::minisign_sign(key, dir / "package", "trusted words", true);
    auto by_other = test::minisign_sign(other, dir / "package");
    auto public_key = decode_public_key_base64(key.public_base64);
    ASSERT_TRUE(public_key) << public_key.error().message;

    std::string flipped = package;
    flipped[3] ^= 1;

    struct Case {
        const char* name;
        std::string data;
        std::string signature;
        const char* error;   // nullptr: verifies
    } cases[] = {
        { "prehashed", package, prehashed, nullptr },
        { "legacy", package, legacy, nullptr },
        { "flipped byte, prehashed", flipped, prehashed, "the package signature does not verify" },
        { "flipped byte, legacy", flipped, legacy, "the package signature does not verify" },
        { "other key", package, by_other, "the package was signed with another key" },
        { "edited trusted comment", package, edit_trusted_comment(prehashed),
            "the trusted comment of the package signature does not verify" },
        { "not a signature file", package, "hello\n", "invalid signature: not a minisign signature file" },
        { "broken base64", package,
            "untrusted comment: x\nRU!!notbase64\ntrusted comment: y\nAAAA\n",
            "invalid signature: the signature line does not decode" },
    };
    for (const auto& c : cases) {
        auto result = verify_minisign(bytes_of(c.data), c.signature, *public_key);
        if (!c.error) {
            EXPECT_TRUE(result) << c.name << ": " << result.error().message;
        } else {
            ASSERT_FALSE(result) << c.name;
            EXPECT_TRUE(result.error().message.starts_with(c.error)) << c.name << ": " << result.error().message;
        }
    }
}

TEST(Minisign, PublicKeyForms)
{
    TempDir dir;
    auto key = test::make_minisign_key(dir.path());
    auto from_file = parse_minisign_public_key(test::read_file(key.public_file));
    ASSERT_TRUE(from_file);
    // minisign names its keys by the id it prints in the untrusted comment.
    EXPECT_NE(test::read_file(key.public_file).find(key_id_hex(from_file->key_id)), std::string::npos);

    EXPECT_FALSE(decode_public_key_base64("not base64!"));
    EXPECT_FALSE(decode_public_key_base64(test::base64("untrusted comment: x\nAAAA\n")));
    EXPECT_FALSE(parse_minisign_public_key(""));
}

TEST(Minisign, ConfiguredKeyIsAMinisignKey)
{
    EXPECT_TRUE(decode_public_key_base64(config::updater_pubkey));
}

} // namespace
} // namespace orven::update
