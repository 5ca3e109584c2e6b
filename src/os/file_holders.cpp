/*
 * Finds the processes that hold given files by walking /proc. The files first become a Probe of
 * identities and paths; scan then tests each numeric /proc entry, descriptors before mappings. The
 * session class keeps its Probe between calls and must be started before files are registered or a
 * list is taken, while file_holders does the same work with a local Probe. Results are not cached,
 * so each list is a fresh look.
 */
#include "os/file_holders.h"
#include "os/read_file.h"

#include "os/process_table.h"

#include <algorithm>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace orven::os {
namespace {

using FileId = std::pair<dev_t, ino_t>;

struct Probe {
    std::set<FileId> ids;
    // Mappings name their file by path too; on stacked file systems the
    // device a mapping shows may differ from the one stat() gives.
    std::set<std::string> paths;
};

std::optional<pid_t> parse_pid(std::string_view text)
{
    pid_t pid = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    // The whole text must be a positive number: "self" fails at once, "12ab" stops short of its
    // end, and "-5" parses but is refused.
    if (ec != std::errc() || p != text.data() + text.size() || pid <= 0)
        return std::nullopt;
    return pid;
}

bool holds_by_descriptor(const std::string& base, const Probe& probe)
{
    std::string fd_dir = base + "/fd";
    DIR* dir = ::opendir(fd_dir.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (auto* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat st {};
        // The entries are symbolic links; with flags 0 fstatat follows them, so the identity
        // compared is that of the open file. A descriptor closed since readdir just fails here and
        // is passed over.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && probe.ids.contains({ st.st_dev, st.st_ino })) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

bool holds_by_mapping(const std::string& base, const Probe& probe)
{
    std::istringstream lines(read_whole_file(base + "/maps").value_or(""));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, perms, offset, dev, inode_text;
        if (!(fields >> address >> perms >> offset >> dev >> inode_text))
            continue;
        std::string path;
        // The path is the rest of the line, since it may contain spaces. Anonymous mappings have
        // none, and special ones such as [heap] lack the leading slash.
        std::getline(fields >> std::ws, path);
        if (path.empty() || path[0] != '/')
            continue;
        unsigned major_no = 0, minor_no = 0;
        ino_t inode = 0;
        auto colon = dev.find(':');
        // The device is two hexadecimal numbers and the inode a decimal one: "fd:01" gives major
        // 253, minor 1.
        if (colon != std::string::npos
            && std::from_chars(dev.data(), dev.data() + colon, major_no, 16).ec == std::errc()
            && std::from_chars(dev.data() + colon + 1, dev.data() + dev.size(), minor_no, 16).ec == std::errc()
            && std::from_chars(inode_text.data(), inode_text.data() + inode_text.size(), inode).ec == std::errc()
            && probe.ids.contains({ makedev(major_no, minor_no), inode }))
            return true;
        constexpr std::string_view deleted = " (deleted)";
        if (path.ends_with(deleted))
            path.resize(path.size() - deleted.size());
        if (probe.paths.contains(path))
            return true;
    }
    return false;
}

std::vector<FileHolder> scan(const Probe& probe)
{
    std::vector<FileHolder> holders;
    if (probe.ids.empty())
        return holders;
    std::vector<pid_t> pids;
    if (DIR* proc = ::opendir("/proc")) {
        while (auto* entry = ::readdir(proc))
            if (auto pid = parse_pid(entry->d_name))
                pids.push_back(*pid);
        ::closedir(proc);
    }
    std::sort(pids.begin(), pids.end());
    for (pid_t pid : pids) {
        std::string base = "/proc/" + std::to_string(pid);
        if (!holds_by_descriptor(base, probe) && !holds_by_mapping(base, probe))
            continue;
        // A process that ended after it matched has no table entry any more and is left out.
        if (auto info = process_info(pid))
            holders.push_back({ pid, info->name });
    }
    return holders;
}

// Adds a file to the probe; answers an error number when it cannot be read.
int add_file(Probe& probe, const std::filesystem::path& file)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return errno;
    probe.ids.insert({ st.st_dev, st.st_ino });
    std::error_code ec;
    // Mappings show resolved paths, so links are resolved here too; if that fails, the path is
    // only tidied as text.
    auto canonical = std::filesystem::canonical(file, ec);
    probe.paths.insert(ec ? file.lexically_normal().string() : canonical.string());
    return 0;
}

class ProcFileHolderQuery final : public FileHolderQuery {
public:
    int start_session() override
    {
        if (m_started)
            return EALREADY;
        if (::access("/proc/self/fd", R_OK) != 0)
            return errno;
        m_started = true;
        return 0;
    }

    int register_resources(const std::vector<std::filesystem::path>& files) override
    {
        if (!m_started)
            return EINVAL;
        for (auto& file : files) {
            // Stops at the first file that fails; those before it stay registered.
            if (int err = add_file(m_probe, file))
                return err;
        }
        return 0;
    }

    int get_list(std::size_t capacity, std::size_t& needed, std::vector<FileHolder>& holders) override
    {
        holders.clear();
        if (!m_started)
            return EINVAL;
        auto found = scan(m_probe);
        // Set before the capacity test so that the caller learns the room to offer next: 3 holders
        // with capacity 2 give needed 3, more_data and an empty list.
        needed = found.size();
        if (found.size() > capacity)
            return more_data;
        holders = std::move(found);
        return 0;
    }

    int end_session() override
    {
        if (!m_started)
            return EINVAL;
        m_started = false;
        // Drops the files, so the next session starts with none.
        m_probe = {};
        return 0;
    }

private:
    bool m_started = false;
    Probe m_probe;
};

} // namespace

std::unique_ptr<FileHolderQuery> make_file_holder_query() { return std::make_unique<ProcFileHolderQuery>(); }

std::vector<FileHolder> file_holders(const std::vector<std::filesystem::path>& files)
{
    Probe probe;
    // Errors are ignored: a file that cannot be read adds nothing, and the others are still looked
    // for.
    for (auto& file : files)
        add_file(probe, file);
    return scan(probe);
}

} // namespace orven::os
