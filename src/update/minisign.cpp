/*
 * A package is checked in a fixed order: the shape of the signature file, the lengths of its
 * decoded parts, the algorithm, the key id, the signature over the package and last the one over
 * the trusted comment. Public keys pass through the same line splitter and base64 decoder. Fields
 * are then copied from fixed offsets, so the length checks must stay ahead of the copies. The only
 * state kept between calls is libsodium's one-time initialisation.
 */
#include "update/minisign.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include <sodium.h>

namespace orven::update {

namespace {

void ensure_sodium()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // sodium_init only fails when the system has no source of randomness,
        // which verification does not need.
        if (sodium_init() < 0)
            return;
    });
}

// Splits on line feeds and drops a carriage return before each.
std::vector<std::string_view> split_lines(std::string_view text)
{
    // The views point into `text`, which must outlive them. Empty lines at the end are dropped but
    // those in between count, so "a\n\nb\n" gives three lines.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

} // namespace

Result<std::string> base64_decode(std::string_view text)
{
    ensure_sodium();
    // Four characters carry three bytes, and the extra 3 cover a length that is not a multiple of
    // four. A signature line of 100 characters gets 78 bytes of room and fills 74.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    size_t length = 0;
    const char* end = nullptr;
    // When given an end pointer, the decoder may stop at a character it cannot use and still
    // report success for what came before. Comparing the pointer with the end of the input rejects
    // such trailing text.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
            nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != text.data() + text.size())
        return fail("invalid base64");
    out.resize(length);
    return out;
}

std::string key_id_hex(const std::array<std::uint8_t, 8>& key_id)
{
    // minisign prints the id as a little-endian 64-bit number, without
    // leading zeros.
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    // The last byte is the most significant, so the walk goes backwards. The bytes 01 02 followed
    // by six zero bytes give "0000000000000201", returned as "201".
    for (int i = 7; i >= 0; --i) {
        hex += digits[key_id[i] >> 4];
        hex += digits[key_id[i] & 15];
    }
    auto first = hex.find_first_not_of('0');
    return first == std::string::npos ? "0" : hex.substr(first);
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text)
{
    auto lines = split_lines(file_text);
    if (!lines.empty() && lines.front().starts_with(untrusted_prefix))
        lines.erase(lines.begin());
    // Text with a second key line is refused rather than having its first key picked.
    if (lines.size() != 1)
        return fail("invalid public key: expected one key line");
    auto raw = base64_decode(lines.front());
    if (!raw)
        return fail("invalid public key: " + raw.error().message);
    // The 42 bytes are 2 of algorithm, 8 of key id and 32 of key, which the copies below rely on.
    if (raw->size() != 42 || raw->compare(0, 2, "Ed") != 0)
        return fail("invalid public key: not a minisign Ed25519 key");
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

Result<MinisignPublicKey> decode_public_key_base64(std::string_view base64_text)
{
    auto file = base64_decode(base64_text);
    if (!file)
        return fail("invalid public key: " + file.error().message);
    return parse_minisign_public_key(*file);
}

Unit verify_minisign(std::span<const std::uint8_t> data, std::string_view signature_file_text,
    const MinisignPublicKey& key)
{
    ensure_sodium();
    auto lines = split_lines(signature_file_text);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return fail("invalid signature: not a minisign signature file");

    auto sig = base64_decode(lines[1]);
    // These are 2 bytes of algorithm, 8 of key id and 64 of signature, so the reads at offsets 2
    // and 10 stay inside the string.
    if (!sig || sig->size() != 74)
        return fail("invalid signature: the signature line does not decode");
    auto global_sig = base64_decode(lines[3]);
    if (!global_sig || global_sig->size() != crypto_sign_BYTES)
        return fail("invalid signature: the trusted comment signature does not decode");

    std::string_view algorithm(sig->data(), 2);
    bool prehashed = algorithm == "ED";
    if (!prehashed && algorithm != "Ed")
        return fail("invalid signature: unsupported signature algorithm");

    std::array<std::uint8_t, 8> sig_key_id;
    std::memcpy(sig_key_id.data(), sig->data() + 2, 8);
    // The id is only a label and proves nothing by itself. Testing it first lets a package signed
    // with a different key fail with a message that names both ids.
    if (sig_key_id != key.key_id)
        return fail("the package was signed with another key (key id " + key_id_hex(sig_key_id) + ", expected "
            + key_id_hex(key.key_id) + ")");

    auto* signature = reinterpret_cast<const unsigned char*>(sig->data() + 10);
    int verified;
    if (prehashed) {
        // The maximum is 64 bytes, the length of the BLAKE2b-512 hash that was signed. A digest of
        // another length would not verify.
        std::array<unsigned char, crypto_generichash_BYTES_MAX> digest;
        crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
        verified = crypto_sign_verify_detached(signature, digest.data(), digest.size(), key.key.data());
    } else {
        verified = crypto_sign_verify_detached(signature, data.data(), data.size(), key.key.data());
    }
    if (verified != 0)
        return fail("the package signature does not verify");

    // The trusted comment is signed together with the package signature, so
    // an edited comment (or a signature lifted from another comment) fails.
    std::string signed_comment(sig->data() + 10, crypto_sign_BYTES);
    // The prefix is not part of the signed text: "trusted comment: abc" adds only "abc" after the
    // 64 signature bytes.
    signed_comment.append(lines[2].substr(trusted_prefix.size()));
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global_sig->data()),
            reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(), key.key.data())
        != 0)
        return fail("the trusted comment of the package signature does not verify");
    return {};
}

} // namespace orven::update
