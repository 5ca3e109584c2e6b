#pragma once
// Which processes hold given files open or mapped. The query keeps the shape
// of a session (start, register the files, get the list, end) so that the
// code that reports on it can be tested with a fake that fails at any step.

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orven::os {

struct FileHolder {
    pid_t pid = 0;
    std::string name; // the process name, as the process table gives it
    bool operator==(const FileHolder&) const = default;
};

// Every call answers 0 for success or an error number.
class FileHolderQuery {
public:
    // get_list's answer when the holders do not fit the capacity given.
    static constexpr int more_data = EOVERFLOW;

    virtual ~FileHolderQuery() = default;
    virtual int start_session() = 0;
    virtual int register_resources(const std::vector<std::filesystem::path>& files) = 0;
    // Sets needed to the number of holders. When they fit the capacity,
    // fills holders (at most capacity of them) and answers 0; otherwise
    // answers more_data and leaves holders empty.
    virtual int get_list(std::size_t capacity, std::size_t& needed, std::vector<FileHolder>& holders) = 0;
    virtual int end_session() = 0;
};

// The real query: a file is held by a process when one of its descriptors
// (/proc/<pid>/fd) or one of its mappings (/proc/<pid>/maps) refers to the
// same device and inode. Processes whose tables we may not read are not seen.
std::unique_ptr<FileHolderQuery> make_file_holder_query();

// One pass of the real query without the session shape: the holders of any
// of the files, in ascending pid order.
std::vector<FileHolder> file_holders(const std::vector<std::filesystem::path>& files);

} // namespace orven::os
