// The shell as it starts for real, serving the engine test page, with two
// test-only commands:
//   test_scenario  $ORVEN_TEST_SCENARIO read as JSON (told once per process,
//                  so a rebuilt window's page does not act again)
//   test_report    writes its arguments as JSON to $ORVEN_TEST_REPORT

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "assets/asset_table.h"
#include "main/startup.h"
#include "support/test_report.h"

namespace {

bool test_commands(const orven::AppHandle&, orven::Invocation& call)
{
    if (call.command == "test_scenario") {
        static bool told = false;
        const char* scenario = std::getenv("ORVEN_TEST_SCENARIO");
        nlohmann::json answer = nullptr;
        if (scenario && !told)
            answer = nlohmann::json::parse(scenario, nullptr, false);
        told = true;
        call.respond(answer.is_discarded() ? nlohmann::json(nullptr) : answer);
        return true;
    }
    return orven::test::answer_test_report(call);
}

} // namespace

int main(int argc, char** argv)
{
    return orven::run(argc, argv, { .assets = &orven::assets::embedded_table(), .test_commands = test_commands });
}
