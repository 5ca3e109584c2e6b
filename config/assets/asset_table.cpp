/*
 * Looks up web files in a perfect-hash table by URL path and unpacks them from its Brotli blob. A
 * caller passes the entry returned by find to decompress with the same table, since the entry's
 * offset only has meaning in that table's blob.
 */
#include "assets/asset_table.h"

#include <brotli/decode.h>

namespace orven::assets {
namespace {

std::uint64_t mix(std::uint64_t x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

} // namespace

// The generator places keys with this same function, so changing any step or constant requires
// regenerating the tables.
KeyHash hash_key(std::string_view key, std::uint64_t seed)
{
    std::uint64_t h = 0xcbf29ce484222325ULL ^ seed;
    for (unsigned char c : key) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    std::uint64_t a = mix(h);
    std::uint64_t b = mix(a ^ 0x9e3779b97f4a7c15ULL);
    return { static_cast<std::uint32_t>(a >> 32), static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b) };
}

const Entry* find(const Table& table, std::string_view key)
{
    // An empty table would otherwise make the modulo operations below divide by zero.
    if (table.entries.empty() || table.displacements.empty())
        return nullptr;
    auto n = table.entries.size();
    auto buckets = table.displacements.size() / 2;
    auto h = hash_key(key, table.hash_key);
    auto bucket = h.g % buckets;
    // Widened to 64 bits so d1 * f2 cannot wrap at 32 bits, which would pick a different slot than
    // the generator did.
    std::uint64_t d1 = table.displacements[2 * bucket], d2 = table.displacements[2 * bucket + 1];
    auto slot = (h.f1 + d1 * h.f2 + d2) % n;
    const Entry& e = table.entries[slot];
    // An absent key also lands on some slot; only this comparison rejects it.
    return e.key == key ? &e : nullptr;
}

Result<std::string> decompress(const Table& table, const Entry& entry)
{
    std::string out(entry.size, '\0');
    size_t out_size = out.size();
    auto rc = BrotliDecoderDecompress(entry.stored_size, table.blob + entry.offset, &out_size,
        reinterpret_cast<std::uint8_t*>(out.data()));
    // A stream that decodes to fewer bytes than recorded is an error too.
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != entry.size)
        return fail("asset " + std::string(entry.key) + " does not decompress to its stored size");
    return out;
}

std::vector<std::string_view> hashes_for_page(const Table& table, std::string_view page_key)
{
    std::vector<std::string_view> out(table.script_hashes.begin(), table.script_hashes.end());
    for (const auto& page : table.page_hashes)
        if (page.page == page_key)
            out.insert(out.end(), page.hashes.begin(), page.hashes.end());
    return out;
}

} // namespace orven::assets
