/*
 * The chosen update channel lives in a small text file in the data folder, and the updater is
 * built to match it. Reading never reports an error: a file that is missing, unreadable or holds
 * anything but "test" means "stable". Writing does report errors. The file is read again for each
 * updater, so a change takes effect with the next one built.
 */
#include "update/update_channel.h"
#include "core/fd.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <curl/curl.h>

#include "core/text_util.h"

namespace orven::update {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view channel_file = "update_channel";

bool equals_ascii_ci(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// No name is rejected: " Test " becomes "test", while "beta" and empty text become "stable".
std::string normalise(std::string_view text) { return equals_ascii_ci(trim_unicode_whitespace(text), "test") ? "test" : "stable"; }

// mkdir -p that reports the errno of the step that failed.
Unit create_dirs(const fs::path& dir)
{
    if (dir.empty())
        return {};
    struct stat st;
    // A link to a folder is accepted, since stat follows it. A plain file in the way is an error.
    if (stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? Unit {} : fail_errno(EEXIST);
    // The second test ends the recursion at the root, which is its own parent. Parents come first
    // because mkdir makes only one level.
    if (dir.has_parent_path() && dir.parent_path() != dir)
        if (auto parent = create_dirs(dir.parent_path()); !parent)
            return parent;
    // Another process may create the folder after the stat above, so EEXIST counts as success.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return fail_errno();
    return {};
}

// Writes through a temporary file and a rename, so that a failed write never
// leaves a half-written channel behind.
Unit replace_file(const fs::path& path, std::string_view content)
{
    // The temporary file sits beside the target because rename cannot cross file systems. The pid
    // keeps two processes from writing to the same one.
    fs::path tmp = path;
    tmp += ".tmp-" + std::to_string(getpid());
    Fd fd(open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        return fail_errno();
    ssize_t written = write(fd.get(), content.data(), content.size());
    // Saved at once, because the close below may overwrite errno.
    int write_errno = errno;
    // A failed close also counts as a failed write, but it does not replace the error of a write
    // that had already failed.
    if (auto closed = fd.close(); !closed && written == static_cast<ssize_t>(content.size())) {
        write_errno = closed.error().code;
        written = -1;
    }
    if (written != static_cast<ssize_t>(content.size())) {
        unlink(tmp.c_str());
        // A short write sets no errno, so EIO stands in for it.
        return fail_errno(written < 0 ? write_errno : EIO);
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        unlink(tmp.c_str());
        return fail_errno(err);
    }
    return {};
}

} // namespace

std::string get_update_channel(const fs::path& data_dir)
{
    std::ifstream in(data_dir / channel_file, std::ios::binary);
    if (!in)
        return "stable";
    std::stringstream content;
    content << in.rdbuf();
    if (in.bad())
        return "stable";
    std::string text = content.str();
    if (!valid_utf8(text))
        return "stable";
    std::string trimmed(trim_unicode_whitespace(text));
    for (auto& c : trimmed)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return trimmed == "test" ? "test" : "stable";
}

Result<std::string> set_update_channel(const fs::path& data_dir, std::string_view channel)
{
    std::string value = normalise(channel);
    TRY(create_dirs(data_dir));
    TRY(replace_file(data_dir / channel_file, value));
    // The answer is the value stored, which may differ from the one asked for.
    return value;
}

Result<Updater> updater_for_channel(const fs::path& data_dir, const UpdaterConfig& config, std::string_view test_endpoint)
{
    UpdaterBuilder builder(config);
    if (get_update_channel(data_dir) == "test") {
        CURLU* url = curl_url();
        std::string text(test_endpoint);
        // With no flags set, curl does not guess a scheme, so an endpoint without one is refused.
        // The handle is released before the result is tested, so the error return does not leak
        // it.
        CURLUcode parsed = curl_url_set(url, CURLUPART_URL, text.c_str(), 0);
        curl_url_cleanup(url);
        if (parsed != CURLUE_OK)
            return fail("bad test update endpoint: " + std::string(curl_url_strerror(parsed)));
        TRY(builder.endpoints({ text }));
    }
    return builder.build();
}

} // namespace orven::update
