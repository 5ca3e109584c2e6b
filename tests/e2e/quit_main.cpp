// The shell as it starts for real, serving the quit test page, with one
// test-only command: test_report writes its arguments as JSON to
// $ORVEN_TEST_REPORT.

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "assets/asset_table.h"
#include "lib/startup.h"

namespace {

bool test_commands(const orven::AppHandle&, orven::Invocation& call)
{
    if (call.command != "test_report")
        return false;
    if (const char* path = std::getenv("ORVEN_TEST_REPORT")) {
        auto tmp = std::string(path) + ".tmp";
        std::ofstream(tmp) << call.args.dump(2);
        std::rename(tmp.c_str(), path);
    }
    call.respond(nullptr);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    return orven::run(argc, argv, { .assets = &orven::assets::embedded_table(), .test_commands = test_commands });
}
