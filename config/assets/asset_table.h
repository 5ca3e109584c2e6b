#pragma once
// The embedded web application: every file of the frontend build, stored
// Brotli-compressed in one blob and found through a perfect-hash map keyed by
// URL path. The build generates one table per executable (see
// assets/CMakeLists.txt); `embedded_table()` names the one linked in.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace orven::assets {

struct Entry {
    std::string_view key;        // "/index.html"; compared byte for byte
    std::uint32_t offset;        // into the blob
    std::uint32_t stored_size;   // compressed bytes
    std::uint32_t size;          // bytes after decompression
};

struct PageHashes {
    std::string_view page;                     // key of an HTML page
    std::span<const std::string_view> hashes;  // its inline scripts' hash sources
};

struct Table {
    std::span<const Entry> entries;              // in slot order
    std::span<const std::uint32_t> displacements; // d1, d2 per bucket
    std::uint64_t hash_key = 0;
    const unsigned char* blob = nullptr;
    std::span<const std::string_view> script_hashes; // "'sha256-<base64>'" of every script
    std::span<const PageHashes> page_hashes;
    // The uncompressed text of /demo/manifest.json, compiled in a second time
    // for code that must read it without decompressing; empty when the
    // application has no such file.
    std::string_view demo_manifest;
};

// The table linked into this executable.
const Table& embedded_table();

// The hash shared by the generator and the look-up.
struct KeyHash {
    std::uint32_t g, f1, f2;
};
KeyHash hash_key(std::string_view key, std::uint64_t seed);

// One hash and one comparison.
const Entry* find(const Table&, std::string_view key);

// The stored bytes of an entry, decompressed into exactly its stored size.
Result<std::string> decompress(const Table&, const Entry&);

// The script hashes followed by the page's own list.
std::vector<std::string_view> hashes_for_page(const Table&, std::string_view page_key);

} // namespace orven::assets
