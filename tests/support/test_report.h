#pragma once
// How the test builds of the shell tell a test what happened: a page calls the
// test-only command `test_report`, and its arguments are written as JSON to
// $ORVEN_TEST_REPORT, whole (a temporary file, then a rename), so a test that
// polls the file never reads half a report.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app.h"

namespace orven::test {

inline void write_test_report(const std::string& path, const nlohmann::json& value)
{
    auto tmp = path + ".tmp";
    std::ofstream(tmp) << value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::rename(tmp.c_str(), path.c_str());
}

// Answers `test_report`; false for any other command.
inline bool answer_test_report(Invocation& call)
{
    if (call.command != "test_report")
        return false;
    if (const char* path = std::getenv("ORVEN_TEST_REPORT"))
        write_test_report(path, call.args);
    call.respond(nullptr);
    return true;
}

} // namespace orven::test
