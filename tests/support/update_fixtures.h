#pragma once
// Shared pieces of the update tests: throw-away minisign
// keys and signatures made by the real minisign, and the stand-in HTTPS
// update server with a certificate made for the run.

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/types.h>

#include "ports.h"
#include "temp_dir.h"

namespace orven::test {

// Runs a program and waits for it; answers its exit code (-1 when it could
// not run). Standard output goes to `stdout_to` when given.
int run_program(const std::vector<std::string>& argv, const std::filesystem::path& stdout_to = {});

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);

struct MinisignKey {
    std::filesystem::path public_file;
    std::filesystem::path secret_file;
    std::string public_base64;   // the configuration's form: base64 of the whole public-key file
};

MinisignKey make_minisign_key(const std::filesystem::path& dir, const std::string& name = "key");

// Signs `file` and answers the signature file's text.
std::string minisign_sign(const MinisignKey& key, const std::filesystem::path& file,
    const std::string& trusted_comment = "orven test", bool legacy = false);

std::string base64(std::string_view bytes);

// The source folder's copy of a stand-in program.
std::filesystem::path standin(const std::string& name);

class UpdateServer {
public:
    UpdateServer();
    ~UpdateServer();
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    std::string url(const std::string& path) const;
    const std::filesystem::path& ca_file() const { return m_cert; }
    const std::filesystem::path& root() const { return m_dir.path(); }

    // Replaces the route table (see tests/standins/update_server.py).
    void set_routes(const nlohmann::json& routes);
    void put_file(const std::string& name, std::string_view content);
    // The requests so far, as "<METHOD> <path>".
    std::vector<std::string> requests() const;

private:
    TempDir m_dir;
    std::filesystem::path m_cert;
    pid_t m_pid = -1;
    int m_port = 0;
};

// The stand-in backend (tests/standins/standin_backend.cpp) on `port`, with
// XDG_DATA_HOME at `data_home`, following `script`. The process's own
// XDG_DATA_HOME must point there too so the shell code reads its token.
class StandinBackend {
public:
    StandinBackend(int port, const std::filesystem::path& data_home, const nlohmann::json& script);
    ~StandinBackend();
    StandinBackend(const StandinBackend&) = delete;
    StandinBackend& operator=(const StandinBackend&) = delete;

    pid_t pid() const { return m_pid; }
    // The requests it saw, as journal objects.
    std::vector<nlohmann::json> requests() const;
    void stop();

private:
    std::filesystem::path m_journal;
    pid_t m_pid = -1;
};

} // namespace orven::test
