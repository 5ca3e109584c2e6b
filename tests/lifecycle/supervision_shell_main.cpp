// The shell as it starts for real, serving the stand-in test page, with one
// test-only command: the page forwards every backend-* event it receives to
// test_backend_event, which appends {event, payload} as a JSON line to
// $ORVEN_TEST_EVENTS. The page's closing report only creates the file
// $ORVEN_TEST_PAGE_LOADED, which tells the test that the page listens.

#include <cstdlib>
#include <fstream>

#include "assets/asset_table.h"
#include "main/startup.h"

namespace {

bool test_commands(const orven::AppHandle&, orven::Invocation& call)
{
    if (call.command == "test_backend_event") {
        if (const char* path = std::getenv("ORVEN_TEST_EVENTS"))
            std::ofstream(path, std::ios::app) << call.args.dump() << "\n";
        call.respond(nullptr);
        return true;
    }
    if (call.command == "test_report") {
        if (const char* path = std::getenv("ORVEN_TEST_PAGE_LOADED"))
            std::ofstream(path) << "loaded\n";
        call.respond(nullptr);
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    return orven::run(argc, argv, { .assets = &orven::assets::embedded_table(), .test_commands = test_commands });
}
