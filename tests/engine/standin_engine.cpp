// A stand-in for the local model engine. Started with "serve", it writes what
// it was given (arguments, working folder, environment) as JSON to the file
// named by ORVEN_STANDIN_ENGINE_RECORD, then does what
// ORVEN_STANDIN_ENGINE_MODE says:
//   listen:<ms>   waits <ms>, then listens on OLLAMA_HOST (host:port) until killed
//   exit:<code>   exits with <code>
//   grandchild    forks a child that sleeps, prints "grandchild <pid>" and sleeps
//   hang          sleeps until killed (the default)
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

extern char** environ;

static void sleep_forever()
{
    for (;;)
        ::pause();
}

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (const char* record = std::getenv("ORVEN_STANDIN_ENGINE_RECORD")) {
        nlohmann::json out;
        out["args"] = std::vector<std::string>(argv, argv + argc);
        char cwd[4096];
        out["cwd"] = ::getcwd(cwd, sizeof cwd) ? cwd : "";
        out["env"] = nlohmann::json::object();
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            auto eq = entry.find('=');
            out["env"][entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
        }
        std::string tmp = std::string(record) + ".tmp";
        std::ofstream(tmp) << out.dump();
        std::rename(tmp.c_str(), record);
    }
    std::printf("engine started\n");
    std::fprintf(stderr, "engine log line on stderr\n");

    std::string mode = std::getenv("ORVEN_STANDIN_ENGINE_MODE") ? std::getenv("ORVEN_STANDIN_ENGINE_MODE") : "hang";
    if (mode.starts_with("exit:"))
        return std::atoi(mode.c_str() + 5);
    if (mode.starts_with("listen:")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(mode.c_str() + 7)));
        std::string host = std::getenv("OLLAMA_HOST") ? std::getenv("OLLAMA_HOST") : "127.0.0.1:11434";
        int port = std::atoi(host.substr(host.rfind(':') + 1).c_str());
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || ::listen(fd, 8) < 0)
            return 3;
        for (;;) {
            int c = ::accept(fd, nullptr, nullptr);
            if (c >= 0)
                ::close(c);
        }
    }
    if (mode == "grandchild") {
        pid_t pid = ::fork();
        if (pid == 0)
            sleep_forever();
        std::printf("grandchild %d\n", pid);
    }
    sleep_forever();
}
