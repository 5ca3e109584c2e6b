/*
 * Runs the outside programs the update tests lean on and holds the two local servers they talk to.
 * A short-lived tool goes through one fork, exec and wait helper, while a server is forked, polled
 * until it can be used, and later killed and reaped through its stored pid. Test and server share
 * no pipe: routes, scripts, the port number and request logs pass as files in a folder both know.
 * The constructors therefore write the input files before they fork.
 */
#include "update_fixtures.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <sys/wait.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <sodium.h>

#ifndef ORVEN_SOURCE_DIR
#error "ORVEN_SOURCE_DIR must name the source folder"
#endif

namespace orven::test {

namespace fs = std::filesystem;

// Answers 127 when the program cannot be executed, and -1 when fork fails or a signal ended the
// child. Standard input is /dev/null, so a tool that reads it gets end of file instead of holding
// up the test.
int run_program(const std::vector<std::string>& argv, const fs::path& stdout_to)
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        if (!stdout_to.empty()) {
            int out = open(stdout_to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
        } else {
            dup2(null_fd, 1);
        }
        dup2(null_fd, 2);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached when execvp fails; _exit skips the atexit handlers and stdio flushing that
        // belong to the test process.
        _exit(127);
    }
    int status = 0;
    // A signal may interrupt the wait with EINTR; without the retry, status would be read before
    // the child had ended.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened gives an empty string, which callers rely on: no port file yields
// port 0, no log yields no requests.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& path, std::string_view content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string base64(std::string_view bytes)
{
    // The macro counts the closing NUL that sodium_bin2base64 writes, so 3 bytes need 5 characters
    // here, and the resize below leaves the 4 of text.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
        sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

MinisignKey make_minisign_key(const fs::path& dir, const std::string& name)
{
    MinisignKey key { dir / (name + ".pub"), dir / (name + ".key"), {} };
    // -W makes a key without a password, so nothing is prompted for, and -f overwrites a pair
    // already in `dir`.
    if (run_program({ "minisign", "-G", "-W", "-f", "-p", key.public_file, "-s", key.secret_file }) != 0)
        throw std::runtime_error("minisign -G failed");
    key.public_base64 = base64(read_file(key.public_file));
    return key;
}

std::string minisign_sign(const MinisignKey& key, const fs::path& file, const std::string& trusted_comment, bool legacy)
{
    fs::path sig = file.string() + ".minisig";
    std::vector<std::string> argv { "minisign", "-S", "-s", key.secret_file, "-m", file, "-x", sig, "-t", trusted_comment };
    if (legacy)
        argv.push_back("-l");
    if (run_program(argv) != 0)
        throw std::runtime_error("minisign -S failed");
    return read_file(sig);
}

fs::path standin(const std::string& name) { return fs::path(ORVEN_SOURCE_DIR) / "tests" / "standins" / name; }

UpdateServer::UpdateServer()
{
    m_cert = m_dir / "cert.pem";
    auto key = m_dir / "key.pem";
    if (run_program({ "openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", key, "-out", m_cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
            "subjectAltName=IP:127.0.0.1" })
        != 0)
        throw std::runtime_error("openssl could not make the test certificate");
    set_routes(nlohmann::json::object());
    auto port_file = m_dir / "port";
    std::vector<std::string> argv { "/usr/bin/python3", standin("update_server.py"), "--root", m_dir.path(), "--cert",
        m_cert, "--key", key, "--port-file", port_file };
    m_pid = fork();
    if (m_pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // Waits up to 200 x 25 ms = 5 s. A port file still missing then reads as an empty string, atoi
    // makes it 0, and the constructor throws.
    for (int i = 0; i < 200 && !fs::exists(port_file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    m_port = std::atoi(read_file(port_file).c_str());
    if (m_port == 0)
        throw std::runtime_error("the stand-in update server did not start");
}

UpdateServer::~UpdateServer()
{
    // The server is ended before m_dir, destroyed after this body, removes the folder it works in.
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

std::string UpdateServer::url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(m_port) + path; }

void UpdateServer::set_routes(const nlohmann::json& routes) { write_file(m_dir / "routes.json", routes.dump()); }

void UpdateServer::put_file(const std::string& name, std::string_view content) { write_file(m_dir / name, content); }

std::vector<std::string> UpdateServer::requests() const
{
    std::vector<std::string> lines;
    std::istringstream in(read_file(m_dir / "requests.log"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

namespace {

bool port_answers(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

} // namespace

StandinBackend::StandinBackend(int port, const fs::path& data_home, const nlohmann::json& script)
{
    fs::create_directories(data_home);
    auto script_file = data_home / ("standin-" + std::to_string(port) + ".json");
    m_journal = data_home / ("journal-" + std::to_string(port) + ".jsonl");
    write_file(script_file, script.dump());
    std::string port_text = std::to_string(port);
    m_pid = fork();
    if (m_pid == 0) {
        setenv("ORVEN_SIDECAR_PORT", port_text.c_str(), 1);
        setenv("ORVEN_STANDIN_SCRIPT", script_file.c_str(), 1);
        setenv("ORVEN_STANDIN_JOURNAL", m_journal.c_str(), 1);
        setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 1);
        execl(ORVEN_STANDIN_BACKEND, ORVEN_STANDIN_BACKEND, nullptr);
        _exit(127);
    }
    // Goes on as soon as a connection is accepted, or after 400 tries, about 4 s of sleeping.
    for (int i = 0; i < 400 && !port_answers(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

StandinBackend::~StandinBackend() { stop(); }

void StandinBackend::stop()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        // Makes the destructor's call do nothing after a test has stopped the backend itself, so a
        // reaped pid, which the system may reuse, is not signalled.
        m_pid = -1;
    }
}

std::vector<nlohmann::json> StandinBackend::requests() const
{
    std::vector<nlohmann::json> out;
    std::istringstream in(read_file(m_journal));
    for (std::string line; std::getline(in, line);) {
        // Parsing without exceptions turns a line that is not valid JSON, such as one still being
        // written, into a discarded value, which is_object() then skips.
        auto event = nlohmann::json::parse(line, nullptr, false);
        if (event.is_object() && event.value("event", "") == "request")
            out.push_back(event);
    }
    return out;
}

} // namespace orven::test
