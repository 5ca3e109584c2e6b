// A stand-in for the analysis backend, for tests of the shell's supervision.
// The build puts it at <tree>/backend/orven-backend, so a test install tree
// looks like the real one to the code that spawns it.
//
// It listens on 127.0.0.1:$ORVEN_SIDECAR_PORT (or the script's "listen_host"),
// writes server.token into the data directory ($XDG_DATA_HOME/com.orven.app/
// orven_data, ~/.local/share when XDG_DATA_HOME is unset), prints "[boot] ..."
// lines to standard output, answers the backend routes the shell calls, and
// records everything it sees in a journal.
//
// Script: a JSON object in the file named by $ORVEN_STANDIN_SCRIPT. Without
// one it is a healthy backend without a token. Every key is optional:
//
//   "start_after_file": "/path"  do nothing (no token, no boot lines, no
//                                listening) until this file exists
//   "token": "t"                 written to server.token before binding; also
//                                the token /system/token reports
//   "token_reply": "t" | null    what /system/token reports instead
//   "boot_lines": ["[boot] x"]   printed before binding, one per interval; a
//                                line {"line": "[boot] x", "after_file": "/path"}
//                                is printed once that file exists
//   "boot_line_interval_ms": 0
//   "boot_start_delay_ms": 0     wait before the first boot line
//   "bind_delay_ms": 0           wait before binding (after the boot lines)
//   "bind_after_file": "/path"   bind only once this file exists (after the
//                                boot lines, before the bind delay)
//   "never_bind": false          keep printing nothing and never listen
//   "listen_host": "127.0.0.1"   or "::" for a dual-stack listener
//   "health_status": 200, "health_delay_ms": 0
//   "shutdown": "exit"           POST /system/shutdown: "exit" answers 200 and
//                                exits with "shutdown_exit_code" after
//                                "shutdown_exit_delay_ms"; "ignore" answers 200
//                                and keeps running; "refuse" answers 503
//   "in_flight": [{"label":"A","count":2}]   GET /system/in-flight-work
//   "shell_pid_reply": {...}     body of POST /system/shell-pid (default
//                                {"success":true,"data":{"committed":false}})
//   "routes": {"POST /system/checkpoint": {"status":200,"body":"...",
//              "content_type":"application/json","delay_ms":0,
//              "truncate_body":false}}
//                                overrides any route, the ones above included
//   "crash_after_ms": n          after binding, end by "crash_signal" (raised
//                                on itself) or "crash_exit_code"
//   "hang_after_ms": n           after binding, stop answering anything
//   "ignore_sigterm": false
//   "cors": false                answer cross-origin requests as the real
//                                backend does for its page: the request's
//                                Origin is allowed and OPTIONS preflights get
//                                204 with the asked-for methods and headers
//   "grandchild": false          fork a child that sleeps until killed
//   "marker": {...}              written to logs/session_marker.json at start
//   "journal": "/path"           else $ORVEN_STANDIN_JOURNAL; no journal when
//                                neither is set
//   "runs": [{...}, {...}]       per-start overrides: the n-th start of the
//                                same script merges runs[n-1] over the keys
//                                above (starts are counted in <script>.runs)
//
// Journal: one JSON object per line, appended:
//   {"event":"start","pid":..,"run":n,"cwd":..,"env":{..},"fds":[..]}
//   {"event":"grandchild","pid":..}
//   {"event":"listening","port":..}
//   {"event":"request","method":..,"path":..,"headers":{lower-case names},"body":..}
//   {"event":"exit","code":..}

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

extern char** environ;

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

json g_script = json::object();
std::string g_journal;
std::mutex g_journal_lock;
std::atomic<bool> g_hung { false };

void sleep_ms(long ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Waits until the file a script names exists; a test releases a step by
// creating it. Nothing to wait for when the script names none.
void await_file(const json& path)
{
    if (!path.is_string())
        return;
    while (!fs::exists(path.get<std::string>()))
        sleep_ms(50);
}

template<class T>
T opt(const char* key, T fallback)
{
    auto it = g_script.find(key);
    if (it == g_script.end() || it->is_null())
        return fallback;
    return it->get<T>();
}

void journal(json entry)
{
    if (g_journal.empty())
        return;
    std::lock_guard lock(g_journal_lock);
    // Opened per line, so no journal descriptor is open while the start entry
    // lists the inherited ones.
    int fd = ::open(g_journal.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    std::string line = entry.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

fs::path data_dir()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    fs::path base;
    if (xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"))
        base = fs::path(home) / ".local" / "share";
    else
        return "orven_data";
    return base / "com.orven.app" / "orven_data";
}

int next_run(const std::string& script_path)
{
    std::string counter = script_path + ".runs";
    int fd = ::open(counter.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return 1;
    ::flock(fd, LOCK_EX);
    char buf[32] = {};
    ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    int run = (n > 0 ? std::atoi(buf) : 0) + 1;
    std::string text = std::to_string(run);
    (void)!::ftruncate(fd, 0);
    (void)!::pwrite(fd, text.data(), text.size(), 0);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return run;
}

void load_script()
{
    const char* path = std::getenv("ORVEN_STANDIN_SCRIPT");
    int run = 1;
    if (path && *path) {
        std::ifstream in(path);
        if (in)
            g_script = json::parse(in, nullptr, false);
        if (!g_script.is_object())
            g_script = json::object();
        run = next_run(path);
        auto runs = g_script.find("runs");
        if (runs != g_script.end() && runs->is_array() && run - 1 < static_cast<int>(runs->size())) {
            json over = (*runs)[run - 1];
            if (over.is_object())
                for (auto& [k, v] : over.items())
                    g_script[k] = v;
        }
    }
    g_script["__run"] = run;
    if (auto j = g_script.find("journal"); j != g_script.end() && j->is_string())
        g_journal = j->get<std::string>();
    else if (const char* env = std::getenv("ORVEN_STANDIN_JOURNAL"))
        g_journal = env;
}

json open_fds()
{
    json fds = json::array();
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return fds;
    int own = ::dirfd(dir);
    while (auto* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        int fd = std::atoi(e->d_name);
        if (fd != own)
            fds.push_back(fd);
    }
    ::closedir(dir);
    std::sort(fds.begin(), fds.end());
    return fds;
}

json environment()
{
    json env = json::object();
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos)
            env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    return env;
}

struct Reply {
    int status = 200;
    std::string body = R"({"success":true,"data":{}})";
    std::string content_type = "application/json";
    long delay_ms = 0;
    bool exit_after = false;
    bool truncate_body = false;   // announce the whole body, send half, close
};

const char* reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

Reply route(const std::string& method, const std::string& path)
{
    Reply r;
    std::string key = method + " " + path;
    if (key == "GET /health") {
        r.status = opt<int>("health_status", 200);
        r.body = R"({"status":"ok"})";
        r.delay_ms = opt<long>("health_delay_ms", 0);
    } else if (key == "GET /system/token") {
        json token = g_script.contains("token_reply") ? g_script["token_reply"] : (g_script.contains("token") ? g_script["token"] : json(nullptr));
        r.body = json { { "success", true }, { "data", { { "token", token } } } }.dump();
    } else if (key == "POST /system/shutdown") {
        std::string mode = opt<std::string>("shutdown", "exit");
        if (mode == "refuse") {
            r.status = 503;
            r.body = R"({"success":false})";
        } else if (mode == "exit") {
            r.exit_after = true;
        }
    } else if (key == "GET /system/in-flight-work") {
        json items = g_script.value("in_flight", json::array());
        r.body = json { { "success", true }, { "data", { { "in_flight", !items.empty() }, { "summary", items } } } }.dump();
    } else if (key == "POST /system/shell-pid") {
        r.body = g_script.value("shell_pid_reply", json { { "success", true }, { "data", { { "committed", false } } } }).dump();
    }
    auto routes = g_script.find("routes");
    if (routes != g_script.end() && routes->is_object() && routes->contains(key)) {
        const json& o = (*routes)[key];
        r.status = o.value("status", r.status);
        r.body = o.value("body", r.body);
        r.content_type = o.value("content_type", r.content_type);
        r.delay_ms = o.value("delay_ms", r.delay_ms);
        r.truncate_body = o.value("truncate_body", false);
    }
    return r;
}

void send_all(int fd, const std::string& data)
{
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        off += static_cast<size_t>(n);
    }
}

std::string lower(std::string s)
{
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void serve(int fd)
{
    std::string buf;
    char chunk[4096];
    size_t header_end;
    while ((header_end = buf.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            ::close(fd);
            return;
        }
        buf.append(chunk, static_cast<size_t>(n));
    }
    std::istringstream head(buf.substr(0, header_end));
    std::string line, method, path;
    std::getline(head, line);
    std::istringstream(line) >> method >> path;
    json headers = json::object();
    size_t content_length = 0;
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = lower(line.substr(0, colon));
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        headers[name] = value;
        if (name == "content-length")
            content_length = std::stoul(value);
    }
    std::string body = buf.substr(header_end + 4);
    while (body.size() < content_length) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        body.append(chunk, static_cast<size_t>(n));
    }
    journal({ { "event", "request" }, { "method", method }, { "path", path }, { "headers", headers }, { "body", body } });

    if (g_hung) {
        for (;;)
            ::pause();
    }
    Reply r = route(method, path);
    std::string cors;
    if (opt<bool>("cors", false) && headers.contains("origin")) {
        cors = "Access-Control-Allow-Origin: " + headers["origin"].get<std::string>() + "\r\nVary: Origin\r\n";
        if (method == "OPTIONS") {
            r = Reply { .status = 204, .body = "", .content_type = "text/plain" };
            cors += "Access-Control-Allow-Methods: GET, POST, PUT, PATCH, DELETE, OPTIONS\r\n";
            if (headers.contains("access-control-request-headers"))
                cors += "Access-Control-Allow-Headers: " + headers["access-control-request-headers"].get<std::string>() + "\r\n";
            cors += "Access-Control-Max-Age: 600\r\n";
        }
    }
    sleep_ms(r.delay_ms);
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\nContent-Type: " + r.content_type
        + "\r\nContent-Length: " + std::to_string(r.body.size()) + "\r\n" + cors + "Connection: close\r\n\r\n"
        + (r.truncate_body ? r.body.substr(0, r.body.size() / 2) : r.body);
    send_all(fd, out);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
    if (r.exit_after) {
        std::thread([] {
            sleep_ms(opt<long>("shutdown_exit_delay_ms", 0));
            int code = opt<int>("shutdown_exit_code", 0);
            journal({ { "event", "exit" }, { "code", code } });
            std::_Exit(code);
        }).detach();
    }
}

int listen_on(int port)
{
    std::string host = opt<std::string>("listen_host", "127.0.0.1");
    int fd;
    int one = 1;
    if (host == "::") {
        fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int zero = 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in6 a {};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<uint16_t>(port));
        a.sin6_addr = in6addr_any;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return -1;
    } else {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return -1;
    }
    if (::listen(fd, 64) != 0)
        return -1;
    return fd;
}

} // namespace

int main()
{
    load_script();
    char cwd[4096] = {};
    (void)!::getcwd(cwd, sizeof cwd);
    journal({ { "event", "start" }, { "pid", ::getpid() }, { "run", g_script["__run"] }, { "cwd", cwd }, { "env", environment() }, { "fds", open_fds() } });

    if (opt<bool>("ignore_sigterm", false))
        std::signal(SIGTERM, SIG_IGN);

    if (opt<bool>("grandchild", false)) {
        pid_t pid = ::fork();
        if (pid == 0) {
            for (;;)
                ::pause();
        }
        journal({ { "event", "grandchild" }, { "pid", pid } });
    }

    await_file(g_script.value("start_after_file", json()));

    fs::path dir = data_dir();
    if (g_script.contains("marker")) {
        fs::create_directories(dir / "logs");
        std::ofstream(dir / "logs" / "session_marker.json") << g_script["marker"].dump();
    }
    if (auto t = g_script.find("token"); t != g_script.end() && t->is_string()) {
        fs::create_directories(dir);
        std::ofstream(dir / "server.token") << t->get<std::string>();
    }

    long interval = opt<long>("boot_line_interval_ms", 0);
    sleep_ms(opt<long>("boot_start_delay_ms", 0));
    for (const auto& line : g_script.value("boot_lines", json::array())) {
        if (line.is_object()) {
            await_file(line.value("after_file", json()));
            std::cout << line.at("line").get<std::string>() << std::endl;
        } else {
            std::cout << line.get<std::string>() << std::endl;
        }
        sleep_ms(interval);
    }

    if (opt<bool>("never_bind", false)) {
        for (;;)
            ::pause();
    }
    await_file(g_script.value("bind_after_file", json()));
    sleep_ms(opt<long>("bind_delay_ms", 0));

    const char* port_text = std::getenv("ORVEN_SIDECAR_PORT");
    int port = port_text ? std::atoi(port_text) : 8000;
    int listener = listen_on(port);
    if (listener < 0) {
        std::cerr << "[standin] could not bind port " << port << ": " << std::strerror(errno) << std::endl;
        journal({ { "event", "bind_failed" }, { "port", port } });
        return 3;
    }
    std::cout << "[standin] listening on " << port << std::endl;
    journal({ { "event", "listening" }, { "port", port } });

    if (g_script.contains("crash_after_ms")) {
        std::thread([] {
            sleep_ms(opt<long>("crash_after_ms", 0));
            if (g_script.contains("crash_signal")) {
                int sig = opt<int>("crash_signal", SIGSEGV);
                std::signal(sig, SIG_DFL);
                ::raise(sig);
            }
            std::_Exit(opt<int>("crash_exit_code", 1));
        }).detach();
    }
    if (g_script.contains("hang_after_ms")) {
        std::thread([] {
            sleep_ms(opt<long>("hang_after_ms", 0));
            g_hung = true;
        }).detach();
    }

    for (;;) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::thread(serve, fd).detach();
    }
}
