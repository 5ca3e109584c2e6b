// The shell as it starts for real, serving the update test page, with its
// updater pointed at the stand-in update server: $ORVEN_TEST_UPDATER names a
// JSON file with the endpoint, the CA file and the throw-away public key. One
// test-only command: test_report writes its arguments as JSON to
// $ORVEN_TEST_REPORT.

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "assets/asset_table.h"
#include "main/startup.h"
#include "support/test_report.h"
#include "update/update_check.h"

namespace {

bool test_commands(const orven::AppHandle&, orven::Invocation& call)
{
    return orven::test::answer_test_report(call);
}

void point_updater_at_standin()
{
    const char* path = std::getenv("ORVEN_TEST_UPDATER");
    if (!path)
        return;
    auto config = nlohmann::json::parse(std::ifstream(path), nullptr, false);
    if (!config.is_object())
        return;
    auto settings = orven::update::UpdateSettings::from_build_config();
    settings.data_dir.clear();
    settings.updater.endpoints = { config.value("endpoint", "") };
    settings.updater.ca_file = config.value("ca_file", "");
    settings.updater.pubkey = config.value("pubkey", "");
    settings.test_endpoint = config.value("test_endpoint", "");
    orven::update::set_update_settings_for_tests(settings);
}

} // namespace

int main(int argc, char** argv)
{
    point_updater_at_standin();
    return orven::run(argc, argv, { .assets = &orven::assets::embedded_table(), .test_commands = test_commands });
}
