// The shell as it starts for real, serving the quit test page, with one
// test-only command: test_report writes its arguments as JSON to
// $ORVEN_TEST_REPORT.

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "assets/asset_table.h"
#include "main/startup.h"
#include "support/test_report.h"

namespace {

bool test_commands(const orven::AppHandle&, orven::Invocation& call)
{
    return orven::test::answer_test_report(call);
}

} // namespace

int main(int argc, char** argv)
{
    return orven::run(argc, argv, { .assets = &orven::assets::embedded_table(), .test_commands = test_commands });
}
