/*
 * Creates the data directory and fills its extension folder from the copy in the resource
 * directory, unless an extension file is found there already. The helpers report through error
 * codes or plain yes and no answers. A failure to create or copy ends in a log line and is not
 * passed to the caller.
 */
#include "lifecycle/extension_seeding.h"

#include <vector>

#include "core/data_dir.h"
#include "core/shell_log.h"

namespace fs = std::filesystem;

namespace orven {
namespace {

// The folders directly inside `folder`, in listing order; an entry that
// cannot be read, or a listing that fails, counts as no entry.
std::vector<fs::path> subfolders(const fs::path& folder)
{
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    // increment reports a failure through ec, which ends the loop with the folders found so far.
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec) && !type_ec)
            out.push_back(it->path());
    }
    return out;
}

} // namespace

bool has_duckdb_extension_file(const fs::path& folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec) || type_ec)
            continue;
        // A name whose only dot is its first character has no extension.
        if (it->path().extension() == ".duckdb_extension")
            return true;
    }
    return false;
}

bool extensions_already_seeded(const fs::path& data_copy)
{
    for (const auto& version : subfolders(data_copy)) {
        if (!version.filename().string().starts_with('v'))
            continue;
        for (const auto& platform : subfolders(version))
            if (has_duckdb_extension_file(platform))
                return true;
    }
    return false;
}

std::error_code copy_dir_recursive(const fs::path& source, const fs::path& target)
{
    std::error_code ec;
    if (fs::is_directory(source, ec)) {
        fs::create_directories(target, ec);
        if (ec)
            return ec;
        fs::directory_iterator it(source, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            // Each entry is copied by a nested call under the same name, so a/v1/x goes to b/v1/x
            // when a is copied to b.
            if (auto nested = copy_dir_recursive(it->path(), target / it->path().filename()))
                return nested;
        }
        return ec;
    }
    ec.clear();
    if (fs::is_regular_file(source, ec)) {
        // Lets a single file go to a folder that does not exist yet.
        if (target.has_parent_path())
            fs::create_directories(target.parent_path(), ec);
        if (ec)
            return ec;
        // Overwriting lets a second attempt run over files left by an earlier one.
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
        return ec;
    }
    // Reached when the source is missing or is neither a folder nor a regular file; it is passed
    // over without an error.
    return {};
}

void ensure_data_dir_and_seed_extensions(const AppHandle& app)
{
    auto data_dir = resolve_data_dir();
    std::error_code ec = create_data_dir(data_dir);
    if (ec) {
        log_line("[ORVEN] could not create data dir " + data_dir.string() + ": " + Error::from_errno(ec.value()).message);
        return;
    }
    auto data_copy = data_dir / "duckdb_extensions";
    if (extensions_already_seeded(data_copy))
        return;
    auto resources = app->resource_dir();
    // Having no resource directory is not logged as an error; the data directory has been created
    // by now all the same.
    if (!resources)
        return;
    auto resource_copy = *resources / "duckdb_extensions";
    if (!fs::is_directory(resource_copy, ec))
        return;
    if (auto failed = copy_dir_recursive(resource_copy, data_copy))
        log_line("[ORVEN] seeding duckdb_extensions failed: " + Error::from_errno(failed.value()).message);
}

} // namespace orven
