// The shell as it starts for real, serving the real web application, with a
// watcher script injected into its page and two test-only commands:
//   test_report       writes its arguments as JSON to $ORVEN_TEST_REPORT
//   test_next_action  answers the next unread line of $ORVEN_TEST_ACTIONS, or
//                     null; a test appends lines to have the page act

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "main/startup.h"
#include "support/test_report.h"

#ifndef ORVEN_PAGE_PROBE_SCRIPT
#error "ORVEN_PAGE_PROBE_SCRIPT names the watcher script"
#endif

namespace {

std::string next_action()
{
    static std::mutex lock;
    static std::size_t taken = 0;
    std::lock_guard guard(lock);
    const char* path = std::getenv("ORVEN_TEST_ACTIONS");
    if (!path)
        return {};
    std::ifstream in(path);
    std::string line;
    for (std::size_t i = 0; std::getline(in, line); ++i) {
        // Only whole lines count: a test may be writing the last one.
        if (in.eof())
            break;
        if (i == taken) {
            ++taken;
            return line;
        }
    }
    return {};
}

bool test_commands(const orven::AppHandle&, orven::Invocation& call)
{
    if (orven::test::answer_test_report(call))
        return true;
    if (call.command == "test_next_action") {
        auto line = next_action();
        call.respond(line.empty() ? nlohmann::json(nullptr) : nlohmann::json(line));
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    std::ifstream in(ORVEN_PAGE_PROBE_SCRIPT);
    if (!in) {
        std::cerr << "page probe: cannot read " << ORVEN_PAGE_PROBE_SCRIPT << std::endl;
        return 2;
    }
    std::ostringstream script;
    script << in.rdbuf();
    return orven::run(argc, argv, { .assets = nullptr, .test_commands = test_commands, .test_page_script = script.str() });
}
