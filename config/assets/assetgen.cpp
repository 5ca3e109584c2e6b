// Build step: turns a folder of web files into the embedded asset table.
//
//   orven-assetgen <input folder> <output folder> <table name>
//
// Writes <name>.bin (every file Brotli-compressed, back to back),
// <name>_blob.S (pulls the blob into the executable's read-only data) and
// <name>_table.cpp (the perfect-hash map, the script hashes and the per-page
// hash map). Files are only rewritten when their content changes, so an
// unchanged web build does not relink the shell.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <brotli/encode.h>
#include <sodium.h>

#include "assets/asset_table.h"

namespace fs = std::filesystem;

namespace {

struct File {
    std::string key;
    fs::path path;
    std::string data;
    std::string stored;
    bool is_script = false;
    bool is_page = false;
};

std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    if (!in.good() && !in.eof())
        throw std::runtime_error("cannot read " + p.string());
    return ss.str();
}

void write_if_changed(const fs::path& p, const std::string& content)
{
    std::error_code ec;
    if (fs::exists(p, ec) && read_file(p) == content)
        return;
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + p.string());
}

std::string ends_with_ext(const std::string& key)
{
    auto slash = key.rfind('/');
    auto dot = key.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return key.substr(dot + 1);
}

// A C string literal that survives any byte: octal escapes never swallow the
// characters that follow them.
std::string c_literal(std::string_view s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == ' ') {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

std::string script_hash(const std::string& data)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

// Hash and displace: buckets of about five keys, the fullest placed first,
// each with the first displacement pair that puts all its keys in free slots.
bool place(const std::vector<File>& files, std::uint64_t seed, std::vector<std::uint32_t>& displacements,
    std::vector<int>& slot_of)
{
    const size_t n = files.size();
    const size_t buckets = (n + 4) / 5;
    std::vector<std::vector<size_t>> members(buckets);
    std::vector<orven::assets::KeyHash> hashes(n);
    for (size_t i = 0; i < n; ++i) {
        hashes[i] = orven::assets::hash_key(files[i].key, seed);
        members[hashes[i].g % buckets].push_back(i);
    }
    std::vector<size_t> order(buckets);
    for (size_t b = 0; b < buckets; ++b)
        order[b] = b;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return members[a].size() > members[b].size(); });

    displacements.assign(2 * buckets, 0);
    slot_of.assign(n, -1);
    std::vector<bool> taken(n, false);
    for (size_t b : order) {
        if (members[b].empty())
            continue;
        bool done = false;
        for (std::uint64_t d1 = 0; d1 < n && !done; ++d1) {
            for (std::uint64_t d2 = 0; d2 < n && !done; ++d2) {
                std::vector<size_t> slots;
                bool ok = true;
                for (size_t i : members[b]) {
                    size_t s = (hashes[i].f1 + d1 * hashes[i].f2 + d2) % n;
                    if (taken[s] || std::find(slots.begin(), slots.end(), s) != slots.end()) {
                        ok = false;
                        break;
                    }
                    slots.push_back(s);
                }
                if (!ok)
                    continue;
                for (size_t k = 0; k < slots.size(); ++k) {
                    taken[slots[k]] = true;
                    slot_of[members[b][k]] = static_cast<int>(slots[k]);
                }
                displacements[2 * b] = static_cast<std::uint32_t>(d1);
                displacements[2 * b + 1] = static_cast<std::uint32_t>(d2);
                done = true;
            }
        }
        if (!done)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: orven-assetgen <input folder> <output folder> <table name>\n";
        return 2;
    }
    if (sodium_init() < 0)
        return 1;
    fs::path input = argv[1], output = argv[2];
    std::string name = argv[3];
    try {
        std::vector<File> files;
        for (auto& entry : fs::recursive_directory_iterator(input)) {
            if (!entry.is_regular_file())
                continue;
            File f;
            f.path = entry.path();
            f.key = "/" + fs::relative(entry.path(), input).generic_string();
            auto ext = ends_with_ext(f.key);
            f.is_script = ext == "js" || ext == "mjs";
            f.is_page = ext == "html";
            files.push_back(std::move(f));
        }
        std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });
        if (std::none_of(files.begin(), files.end(), [](const File& f) { return f.key == "/index.html"; })) {
            std::cerr << "orven-assetgen: " << input << " has no index.html\n";
            return 1;
        }

        // Compression dominates the build step; spread it over the cores.
        std::atomic<size_t> next { 0 };
        std::atomic<bool> failed { false };
        auto worker = [&] {
            for (size_t i = next++; i < files.size(); i = next++) {
                auto& f = files[i];
                f.data = read_file(f.path);
                size_t cap = BrotliEncoderMaxCompressedSize(f.data.size());
                if (cap == 0)
                    cap = f.data.size() + 1024;
                f.stored.resize(cap);
                size_t out = cap;
                if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, f.data.size(),
                        reinterpret_cast<const std::uint8_t*>(f.data.data()), &out,
                        reinterpret_cast<std::uint8_t*>(f.stored.data())))
                    failed = true;
                f.stored.resize(out);
            }
        };
        std::vector<std::thread> pool;
        unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i)
            pool.emplace_back(worker);
        for (auto& t : pool)
            t.join();
        if (failed) {
            std::cerr << "orven-assetgen: compression failed\n";
            return 1;
        }

        std::vector<std::uint32_t> displacements;
        std::vector<int> slot_of;
        std::uint64_t seed = 0;
        while (!place(files, seed, displacements, slot_of))
            ++seed;

        std::string blob;
        std::vector<std::uint32_t> offsets(files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            offsets[i] = static_cast<std::uint32_t>(blob.size());
            blob += files[i].stored;
        }
        fs::create_directories(output);
        auto bin = fs::absolute(output / (name + ".bin"));
        write_if_changed(bin, blob);

        std::string symbol = "orven_assets_" + name + "_blob";
        std::ostringstream s;
        s << "// Generated by orven-assetgen; do not edit.\n"
          << "    .section .rodata\n    .global " << symbol << "\n    .balign 16\n"
          << symbol << ":\n    .incbin \"" << bin.string() << "\"\n    .byte 0\n"
          << "    .section .note.GNU-stack,\"\",@progbits\n";
        write_if_changed(output / (name + "_blob.S"), s.str());

        std::vector<size_t> by_slot(files.size());
        for (size_t i = 0; i < files.size(); ++i)
            by_slot[slot_of[i]] = i;

        std::ostringstream c;
        c << "// Generated by orven-assetgen from the web build; do not edit.\n"
          << "#include \"assets/asset_table.h\"\n\n"
          << "extern \"C\" const unsigned char " << symbol << "[];\n\n"
          << "namespace orven::assets {\nnamespace {\n\nusing namespace std::string_view_literals;\n\n"
          << "constexpr Entry entries[] = {\n";
        for (size_t slot = 0; slot < files.size(); ++slot) {
            const auto& f = files[by_slot[slot]];
            c << "    { " << c_literal(f.key) << "sv, " << offsets[by_slot[slot]] << "u, " << f.stored.size() << "u, "
              << f.data.size() << "u },\n";
        }
        c << "};\n\nconstexpr std::uint32_t displacements[] = {";
        for (size_t i = 0; i < displacements.size(); ++i)
            c << (i % 16 == 0 ? "\n    " : " ") << displacements[i] << "u,";
        c << "\n};\n\nconstexpr std::string_view script_hashes[] = {\n";
        size_t scripts = 0;
        for (const auto& f : files)
            if (f.is_script) {
                c << "    \"" << script_hash(f.data) << "\"sv,\n";
                ++scripts;
            }
        if (scripts == 0)
            c << "    \"\"sv,\n";
        // Pages carry no inline script that the policy should admit: an
        // inline script is refused, so every page's own list stays empty.
        c << "};\n\nconstexpr PageHashes page_hashes[] = {\n";
        for (const auto& f : files)
            if (f.is_page)
                c << "    { " << c_literal(f.key) << "sv, {} },\n";
        c << "};\n\n";
        std::string manifest;
        for (const auto& f : files)
            if (f.key == "/demo/manifest.json")
                manifest = f.data;
        c << "constexpr unsigned char demo_manifest_bytes[] = {";
        for (size_t i = 0; i < manifest.size(); ++i)
            c << (i % 24 == 0 ? "\n    " : "") << static_cast<unsigned>(static_cast<unsigned char>(manifest[i])) << ",";
        c << "\n    0 };\n\n} // namespace\n\n"
          << "const Table& embedded_table()\n{\n    static const Table table {\n"
          << "        .entries = entries,\n        .displacements = displacements,\n"
          << "        .hash_key = " << seed << "ULL,\n        .blob = " << symbol << ",\n"
          << "        .script_hashes = std::span(script_hashes, " << scripts << "),\n"
          << "        .page_hashes = page_hashes,\n"
          << "        .demo_manifest = std::string_view(reinterpret_cast<const char*>(demo_manifest_bytes), "
          << manifest.size() << "),\n    };\n    return table;\n}\n\n} // namespace orven::assets\n";
        write_if_changed(output / (name + "_table.cpp"), c.str());
        std::cout << "orven-assetgen: " << files.size() << " files, " << blob.size() << " bytes stored, " << scripts
                  << " script hashes\n";
    } catch (const std::exception& e) {
        std::cerr << "orven-assetgen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
