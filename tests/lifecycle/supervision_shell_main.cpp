// The shell as it starts for real, serving the stand-in test page, with one
// test-only command: the page forwards every backend-* event it receives to
// test_backend_event, which appends {event, payload} as a JSON line to
// $ORVEN_TEST_EVENTS. The page's closing report only creates the file
// $ORVEN_TEST_PAGE_LOADED, which tells the test that the page listens.
//
// The supervision runs on a short timing table, so that a stalled start or a
// restart after a crash takes seconds instead of minutes; the texts the page
// and the log receive keep their production numbers.

#include <cstdlib>
#include <fstream>

#include "assets/asset_table.h"
#include "core/timing.h"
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

// The stall limit must outlast the stand-in's one-second pauses between boot
// lines, and the start of the program that takes the port from a backend
// that says nothing; the page's load does not count, as the page asks for
// what it missed. The ceiling is never reached on purpose; it only has to
// outlast every scenario.
orven::LifecycleTiming short_timing()
{
    using std::chrono::milliseconds;
    orven::LifecycleTiming t;
    t.boot_poll_pause = milliseconds(100);
    t.boot_ceiling = milliseconds(120'000);
    t.boot_stall_limit = milliseconds(10'000);
    t.boot_progress_spacing = milliseconds(500);
    t.boot_owner_check_spacing = milliseconds(300);
    t.crash_watch_poll = milliseconds(100);
    t.restart_first_delay = milliseconds(300);
    t.restart_second_delay = milliseconds(1200);
    t.adopted_probe_pause = milliseconds(100);
    t.shutdown_exit_wait = milliseconds(3000);
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    orven::set_lifecycle_timing_for_tests(short_timing());
    return orven::run(argc, argv, { .assets = &orven::assets::embedded_table(), .test_commands = test_commands });
}
