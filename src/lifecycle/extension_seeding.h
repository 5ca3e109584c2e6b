#pragma once
// Seeding DuckDB's extensions: the copy installed beside the shell is copied
// once into the data directory, where the backend loads extensions from.

#include <filesystem>

#include "app/app.h"

namespace orven {

// Creates the data directory, and copies <resource dir>/duckdb_extensions to
// <data dir>/duckdb_extensions unless the latter already holds an extension
// file in DuckDB's layout (v*/<platform>/*.duckdb_extension).
void ensure_data_dir_and_seed_extensions(const AppHandle& app);

// Copies a folder tree, or a single file; the first error ends the copy and
// what was copied stays. A source that does not exist copies nothing.
std::error_code copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);

// True when the folder directly holds a regular file whose extension is
// exactly "duckdb_extension".
bool has_duckdb_extension_file(const std::filesystem::path& folder);

// True when <data copy>/v*/<platform>/ holds an extension file.
bool extensions_already_seeded(const std::filesystem::path& data_copy);

} // namespace orven
