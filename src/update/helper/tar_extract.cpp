/*
 * Unpacks an archive entry by entry from a forward-only stream into a folder held open as a
 * descriptor. A header has to pass a checksum test, then names and link targets are checked as
 * text, and parent folders are opened one part at a time without following links. Records with a
 * long name, link or size are kept for the entry after them. The next header is read from wherever
 * the stream stands, so a handler must consume data and padding in full. Refusals are thrown from
 * any depth and become the returned reason; what was already unpacked stays for the caller to
 * remove.
 */
#include "tar_extract.h"
#include "core/fd.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <zlib.h>

namespace orven::update_helper {

using orven::Fd;

namespace {

constexpr size_t block = 512;

struct Refused {
    std::string reason;
};

class Reader {
public:
    // gzopen passes uncompressed data through unchanged, which is how a plain tar takes the same
    // path as a compressed one.
    explicit Reader(const std::filesystem::path& path) : m_file(gzopen(path.c_str(), "rb")) { }
    ~Reader()
    {
        if (m_file)
            gzclose(m_file);
    }
    bool ok() const { return m_file != nullptr; }

    // Exactly n bytes, or a refusal.
    void read(char* out, size_t n)
    {
        while (n > 0) {
            // The request is capped at 1 MiB because gzread takes an unsigned int and answers an
            // int; a short read just goes round again.
            int got = gzread(m_file, out, static_cast<unsigned>(std::min<size_t>(n, 1 << 20)));
            if (got <= 0)
                throw Refused { "the archive is cut short or damaged" };
            out += got;
            n -= static_cast<size_t>(got);
        }
    }
    std::string read_text(std::uint64_t size)
    {
        // The size comes from the archive itself, so it is limited before memory is set aside for
        // it.
        if (size > (1 << 20))
            throw Refused { "an archive header is too large" };
        std::string text(size, '\0');
        read(text.data(), size);
        skip_padding(size);
        return text;
    }
    void skip(std::uint64_t size)
    {
        char buf[block];
        // Rounds up to whole blocks: 1000 bytes become 1024, which is two reads, and 0 reads
        // nothing.
        std::uint64_t padded = (size + block - 1) / block * block;
        for (std::uint64_t done = 0; done < padded; done += block)
            read(buf, block);
    }
    void skip_padding(std::uint64_t size)
    {
        char buf[block];
        // Of 1000 bytes, 488 lie in the last block, so 24 more are read; a multiple of 512 has no
        // padding.
        if (size % block)
            read(buf, block - size % block);
    }
    // False at the end of the data.
    bool read_header(char* out)
    {
        int got = gzread(m_file, out, block);
        // Data that stops at a block boundary counts as a normal end, even without a closing zero
        // block; a part block or a read error does not.
        if (got == 0)
            return false;
        if (got != static_cast<int>(block))
            throw Refused { "the archive is cut short or damaged" };
        return true;
    }

private:
    gzFile m_file;
};

std::uint64_t parse_number(const char* field, size_t len)
{
    // Base-256 for sizes that do not fit the octal field.
    if (static_cast<unsigned char>(field[0]) & 0x80) {
        std::uint64_t value = static_cast<unsigned char>(field[0]) & 0x7F;
        for (size_t i = 1; i < len; ++i) {
            // Once the top byte is in use, the next shift would push bits out and turn a huge size
            // into a small one.
            if (value >> 56)
                throw Refused { "an archive entry is too large" };
            value = (value << 8) | static_cast<unsigned char>(field[i]);
        }
        return value;
    }
    std::uint64_t value = 0;
    size_t i = 0;
    while (i < len && field[i] == ' ')
        ++i;
    // Stops at the first character that is not an octal digit, such as a closing NUL or blank:
    // "0000644" gives 420, and a field without digits gives 0.
    for (; i < len && field[i] >= '0' && field[i] <= '7'; ++i)
        value = value * 8 + static_cast<std::uint64_t>(field[i] - '0');
    return value;
}

// A field filled to its last byte has no closing NUL, so the search is bounded by the field's
// length.
std::string field_text(const char* field, size_t len) { return std::string(field, strnlen(field, len)); }

// The system calls end a name at its first NUL byte while the checks below
// see the whole string, so "..\0/x" would pass as a plain name and then act
// as "..". Such a name has no honest use and is refused outright.
void refuse_nul(const std::string& text, const char* what)
{
    if (text.find('\0') != std::string::npos)
        throw Refused { std::string("a NUL byte in a ") + what + " in the archive: " + text.substr(0, text.find('\0')) + "\\0..." };
}

// Files of the tree are readable by all and writable by their owner only:
// a package cannot leave a program or folder that another account may
// change, nor set-id bits.
mode_t file_mode(mode_t archived) { return (archived & 0111) ? 0755 : 0644; }
constexpr mode_t folder_mode = 0755;

bool checksum_ok(const char* header)
{
    std::uint64_t stored = parse_number(header + 148, 8);
    std::uint64_t sum = 0;
    // The checksum field itself counts as eight blanks, because its value cannot be part of its
    // own sum.
    for (size_t i = 0; i < block; ++i)
        sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
    return sum == stored;
}

// The name's parts, refusing absolute names and ".." parts.
std::vector<std::string> split_name(const std::string& name)
{
    if (name.empty())
        throw Refused { "an archive entry has no name" };
    if (name.front() == '/')
        throw Refused { "absolute path in the archive: " + name };
    std::vector<std::string> parts;
    size_t start = 0;
    // Empty and "." pieces are dropped: "a//b/./c/" gives a, b and c, while "./" gives no parts at
    // all, which extract accepts only for a folder.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        std::string part = name.substr(start, end - start);
        if (part == "..")
            throw Refused { "path leaves the tree in the archive: " + name };
        if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// Opens the folder that holds the last part, creating missing folders and
// never following a link on the way.
Fd open_parent(int root, const std::vector<std::string>& parts, const std::string& name)
{
    // Works on a duplicate, so that replacing dir in the loop closes only descriptors made here
    // and the caller's root stays open.
    Fd dir(::dup(root));
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        // O_NOFOLLOW guards only the last component of a path, so each part has to be opened by
        // itself.
        int next = ::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            // EEXIST is accepted because the second open still rejects whatever is there if it is
            // not a real folder.
            if (::mkdirat(dir.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST)
                throw Refused { "could not create a folder for " + name + ": " + std::strerror(errno) };
            next = ::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0)
            throw Refused { "path runs through a link or a file in the archive: " + name };
        dir = Fd(next);
    }
    return dir;
}

// Clears the way for an entry whose name is already taken. The old name is unlinked instead of
// written through, so a link's target and the other names of a hard-linked file keep their
// content. A folder stays, and the create that follows then fails on it; a failed unlink shows up
// the same way.
void remove_existing(int dir, const std::string& leaf)
{
    struct stat st;
    if (::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
        ::unlinkat(dir, leaf.c_str(), 0);
}

void write_file(Reader& reader, int dir, const std::string& leaf, std::uint64_t size, mode_t mode, const std::string& name)
{
    remove_existing(dir, leaf);
    // O_EXCL makes sure that the file is a new one. It stays at 0600 until its content is
    // complete; fchmod then sets the final mode, which the umask does not cut.
    Fd out(::openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out)
        throw Refused { "could not create " + name + ": " + std::strerror(errno) };
    std::vector<char> buf(1 << 16);
    for (std::uint64_t left = size; left > 0;) {
        size_t n = static_cast<size_t>(std::min<std::uint64_t>(left, buf.size()));
        reader.read(buf.data(), n);
        for (size_t off = 0; off < n;) {
            ssize_t w = ::write(out.get(), buf.data() + off, n - off);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                throw Refused { "could not write " + name + ": " + std::strerror(errno) };
            }
            off += static_cast<size_t>(w);
        }
        left -= n;
    }
    reader.skip_padding(size);
    ::fchmod(out.get(), file_mode(mode));
}

// A link target may only name something inside the tree, counted from the
// link's own folder.
void check_link_target(const std::vector<std::string>& parts, const std::string& target, const std::string& name)
{
    if (target.empty() || target.front() == '/')
        throw Refused { "link points out of the tree in the archive: " + name + " -> " + target };
    // Only leading ".." parts are taken: a ".." after a name could climb out
    // of the tree through another link.
    long depth = static_cast<long>(parts.size()) - 1;
    // For a link at a/b/link the depth starts at 2: "../../x" goes 1, 0, 1 and passes,
    // "../../../x" reaches -1 and is refused, and "x/../y" is refused because named is already
    // set.
    bool named = false;
    size_t start = 0;
    while (start <= target.size()) {
        size_t end = target.find('/', start);
        if (end == std::string::npos)
            end = target.size();
        std::string part = target.substr(start, end - start);
        if (part == "..") {
            if (named || --depth < 0)
                throw Refused { "link points out of the tree in the archive: " + name + " -> " + target };
        } else if (!part.empty() && part != ".") {
            ++depth;
            named = true;
        }
        start = end + 1;
    }
}

void extract(Reader& reader, int root)
{
    char header[block];
    std::optional<std::string> long_name, long_link;
    bool has_pax_size = false;
    std::uint64_t pax_size = 0;
    while (reader.read_header(header)) {
        // This has to come before the checksum test: a zero block stores 0 but sums to 256, from
        // the eight blanks, and would be taken as damaged.
        if (std::all_of(header, header + block, [](char c) { return c == 0; }))
            return;
        if (!checksum_ok(header))
            throw Refused { "an archive header is damaged" };
        char type = header[156];
        std::uint64_t size = parse_number(header + 124, 12);
        // A size from an extended record replaces the header's own and is used up by one header.
        if (has_pax_size) {
            size = pax_size;
            has_pax_size = false;
        }

        // The data of this entry is the name for a later one; field_text drops the NUL that may
        // close it.
        if (type == 'L') {
            long_name = field_text(reader.read_text(size).c_str(), size);
            continue;
        }
        if (type == 'K') {
            long_link = field_text(reader.read_text(size).c_str(), size);
            continue;
        }
        // Both kinds are read to keep the stream in step, but the records of 'g' are then dropped
        // and those of 'x' are kept for the next entry.
        if (type == 'x' || type == 'g') {
            std::string records = reader.read_text(size);
            if (type == 'g')
                continue;
            // "<length> <key>=<value>\n" records.
            for (size_t pos = 0; pos < records.size();) {
                size_t space = records.find(' ', pos);
                if (space == std::string::npos)
                    break;
                size_t len = std::strtoul(records.c_str() + pos, nullptr, 10);
                // A zero length would leave pos where it is and loop for ever; one past the end
                // would claim bytes the header does not have.
                if (len == 0 || pos + len > records.size())
                    throw Refused { "an archive header is damaged" };
                // For "12 path=abc\n" at pos 0, space is 2 and the record is the 8 characters from
                // index 3 on, which leaves out the line end.
                std::string record = records.substr(space + 1, pos + len - space - 2);
                size_t eq = record.find('=');
                if (eq != std::string::npos) {
                    std::string key = record.substr(0, eq), value = record.substr(eq + 1);
                    if (key == "path")
                        long_name = value;
                    else if (key == "linkpath")
                        long_link = value;
                    else if (key == "size") {
                        pax_size = std::strtoull(value.c_str(), nullptr, 10);
                        has_pax_size = true;
                    }
                }
                pos += len;
            }
            continue;
        }

        std::string name;
        if (long_name) {
            name = *long_name;
        } else {
            // The bytes at 345 count as a prefix only under the ustar mark; prefix "a/b" and name
            // "c" then give "a/b/c".
            std::string prefix = std::memcmp(header + 257, "ustar", 5) == 0 ? field_text(header + 345, 155) : "";
            name = prefix.empty() ? field_text(header, 100) : prefix + "/" + field_text(header, 100);
        }
        std::string link = long_link ? *long_link : field_text(header + 157, 100);
        // Cleared as soon as they are used, or a later entry would be unpacked under this one's
        // name or target.
        long_name.reset();
        long_link.reset();
        // field_text has already cut its results at the first NUL, so a value from an extended
        // record is the one that can still hold one.
        refuse_nul(name, "name");
        refuse_nul(link, "link target");
        auto mode = static_cast<mode_t>(parse_number(header + 100, 8));

        auto parts = split_name(name);
        // The archived mode of the top folder is not applied; the update helper sets that folder's
        // mode after unpacking.
        if (parts.empty()) {
            if (type == '5') {
                continue;   // the tree's own top folder
            }
            throw Refused { "an archive entry has no name" };
        }
        Fd dir = open_parent(root, parts, name);
        const std::string& leaf = parts.back();
        switch (type) {
        case '0':
        case '\0':
        case '7':
            write_file(reader, dir.get(), leaf, size, mode, name);
            break;
        case '5': {
            // An existing folder is accepted but a link to one is not, because the chmod below
            // would follow it.
            if (::mkdirat(dir.get(), leaf.c_str(), 0700) != 0) {
                struct stat st;
                if (errno != EEXIST || ::fstatat(dir.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
                    throw Refused { "could not create the folder " + name };
            }
            ::fchmodat(dir.get(), leaf.c_str(), folder_mode, 0);
            reader.skip(size);
            break;
        }
        case '2':
            check_link_target(parts, link, name);
            remove_existing(dir.get(), leaf);
            if (::symlinkat(link.c_str(), dir.get(), leaf.c_str()) != 0)
                throw Refused { "could not create the link " + name + ": " + std::strerror(errno) };
            reader.skip(size);
            break;
        // The target is counted from the top of the tree, not from the link's own folder as for a
        // symbolic link. It passes the same name checks and link-free walk as an entry, and it
        // must already be unpacked as a regular file, so the order of entries matters.
        case '1': {
            auto target_parts = split_name(link);
            if (target_parts.empty())
                throw Refused { "hard link without a target in the archive: " + name };
            Fd target_dir = open_parent(root, target_parts, link);
            struct stat st;
            if (::fstatat(target_dir.get(), target_parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
                throw Refused { "hard link to something that is not a file of the tree: " + name + " -> " + link };
            remove_existing(dir.get(), leaf);
            if (::linkat(target_dir.get(), target_parts.back().c_str(), dir.get(), leaf.c_str(), 0) != 0)
                throw Refused { "could not create the hard link " + name + ": " + std::strerror(errno) };
            reader.skip(size);
            break;
        }
        default:
            throw Refused { std::string("unsupported entry type '") + type + "' in the archive: " + name };
        }
    }
}

} // namespace

std::string extract_archive(const std::filesystem::path& archive, const std::filesystem::path& into)
{
    Reader reader(archive);
    if (!reader.ok())
        return "could not open the package: " + std::string(std::strerror(errno));
    // Entries are opened relative to this descriptor, so the whole run stays in one folder even if
    // its path is renamed.
    Fd root(::open(into.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root)
        return "could not open " + into.string() + ": " + std::strerror(errno);
    try {
        extract(reader, root.get());
    } catch (const Refused& refused) {
        return refused.reason;
    }
    return {};
}

} // namespace orven::update_helper
