#pragma once
// Minisign signatures over update packages, checked with libsodium. Both
// signature kinds are accepted: Ed25519 over the bytes themselves ("Ed") and
// Ed25519 over their BLAKE2b-512 hash ("ED", what current minisign writes).
// The trusted comment is covered by a second signature and checked too.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace orven::update {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id {};
    std::array<std::uint8_t, 32> key {};
};

// Decodes standard base64 (padding required, no white space).
Result<std::string> base64_decode(std::string_view text);

// Reads the text of a minisign public-key file (the untrusted comment line is
// optional) or the bare key line.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text);

// The configuration and the manifests carry whole minisign files as base64.
Result<MinisignPublicKey> decode_public_key_base64(std::string_view base64_text);

// Verifies `data` against the text of a minisign signature file.
Unit verify_minisign(std::span<const std::uint8_t> data, std::string_view signature_file_text,
    const MinisignPublicKey& key);

// The hexadecimal key id as minisign prints it.
std::string key_id_hex(const std::array<std::uint8_t, 8>& key_id);

} // namespace orven::update
