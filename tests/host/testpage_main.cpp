// The shell as it starts for real, serving the stand-in test page, with three
// test-only commands the page uses to drive and report:
//   test_echo    answers what arrived: arguments, raw body, headers, window
//   test_emit    answers null, then emits {event, payload} to every page
//   test_scenario     $ORVEN_TEST_SCENARIO: what the page does after reporting (told once)
//   test_asset_path   a local file for the asset scheme checks
//   test_allow_asset  admits a local file to the asset scope
//   test_report  writes its arguments as JSON to $ORVEN_TEST_REPORT
//   test_report_drop  the same, to $ORVEN_TEST_REPORT.drop

#include <cstdlib>
#include <fstream>

#include "assets/asset_table.h"
#include "main/startup.h"
#include "support/test_report.h"

namespace {

bool test_commands(const orven::AppHandle& app, orven::Invocation& call)
{
    if (call.command == "test_echo") {
        nlohmann::json headers = nlohmann::json::object();
        for (const auto& [name, value] : call.headers)
            if (name.starts_with("x-orven-") || name == "content-type" || name == "origin")
                headers[name] = value;
        nlohmann::json raw = nullptr;
        if (call.raw_body) {
            raw = nlohmann::json::array();
            for (unsigned char c : *call.raw_body)
                raw.push_back(c);
        }
        call.respond(nlohmann::json { { "args", call.args }, { "raw", raw }, { "headers", headers },
            { "window", call.window_label }, { "origin", call.origin } });
        return true;
    }
    if (call.command == "test_emit") {
        auto event = call.args.value("event", std::string("test-event"));
        auto payload = call.args.value("payload", nlohmann::json(nullptr));
        call.respond(nullptr);
        app->emit(event, payload);
        return true;
    }
    if (call.command == "test_scenario") {
        // Once per process: a rebuilt window's page must not act again.
        static bool told = false;
        const char* scenario = std::getenv("ORVEN_TEST_SCENARIO");
        call.respond(scenario && !told ? nlohmann::json(scenario) : nlohmann::json(nullptr));
        told = true;
        return true;
    }
    if (call.command == "test_asset_path") {
        const char* home = std::getenv("ORVEN_TEST_HOME");
        call.respond(home ? nlohmann::json(std::string(home) + "/asset file.txt") : nlohmann::json(nullptr));
        return true;
    }
    if (call.command == "test_allow_asset") {
        auto path = call.args.value("path", std::string());
        auto allowed = app->allow_asset_file(path);
        call.respond(allowed ? nlohmann::json(nullptr) : nlohmann::json(allowed.error().message));
        return true;
    }
    if (call.command == "test_report" || call.command == "test_report_drop") {
        if (const char* report = std::getenv("ORVEN_TEST_REPORT")) {
            orven::test::write_test_report(std::string(report) + (call.command == "test_report_drop" ? ".drop" : ""), call.args);
        }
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
