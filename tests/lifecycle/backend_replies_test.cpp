#include <gtest/gtest.h>

#include "lifecycle/backend_replies.h"

using namespace orven;

namespace {

struct ReadCase {
    const char* name;
    const char* body;
    bool ok;
};

class InFlightRead : public testing::TestWithParam<ReadCase> {};

TEST_P(InFlightRead, AcceptsOrRejects)
{
    auto r = read_in_flight_envelope(GetParam().body);
    EXPECT_EQ(r.has_value(), GetParam().ok) << (r ? "read" : r.error().message);
}

INSTANTIATE_TEST_SUITE_P(Cases, InFlightRead,
    testing::Values(
        ReadCase { "no_data", R"({"success":true})", true },
        ReadCase { "null_data", R"({"success":true,"data":null})", true },
        ReadCase { "only_in_flight", R"({"success":true,"data":{"in_flight":true}})", true },
        ReadCase { "summary_without_in_flight", R"({"success":true,"data":{"summary":[]}})", false },
        ReadCase { "null_summary", R"({"success":true,"data":{"in_flight":true,"summary":null}})", false },
        ReadCase { "float_count", R"({"success":true,"data":{"in_flight":true,"summary":[{"label":"a","count":2.0}]}})", false },
        ReadCase { "exponent_count", R"({"success":true,"data":{"in_flight":true,"summary":[{"label":"a","count":1e3}]}})", false },
        ReadCase { "count_above_i64", R"({"success":true,"data":{"in_flight":true,"summary":[{"label":"a","count":9223372036854775808}]}})", false },
        ReadCase { "count_i64_min", R"({"success":true,"data":{"in_flight":true,"summary":[{"label":"a","count":-9223372036854775808}]}})", true },
        ReadCase { "extra_keys_ignored", R"({"success":true,"x":1,"data":{"in_flight":false,"y":{"z":[1,{"q":null}]},"summary":[{"label":"a","count":1,"n":5}]}})", true },
        ReadCase { "wrong_case_key", R"({"Success":true})", false },
        ReadCase { "string_bool", R"({"success":"true"})", false },
        ReadCase { "null_success", R"({"success":null})", false },
        ReadCase { "trailing_line_feed", "{\"success\":true}\n", true },
        ReadCase { "surrounding_blanks", " \t\r\n{\"success\":true} \r\n", true },
        ReadCase { "second_value", R"({"success":true} {"success":true})", false },
        ReadCase { "empty_body", "", false },
        ReadCase { "blank_body", "  \n", false },
        ReadCase { "truncated", R"({"success":true,"data":{)", false },
        ReadCase { "data_not_object", R"({"success":true,"data":[]})", false },
        ReadCase { "duplicate_field", R"({"success":true,"success":false})", false },
        ReadCase { "duplicate_nested_field", R"({"success":true,"data":{"in_flight":true,"in_flight":true}})", false },
        ReadCase { "duplicate_item_field", R"({"success":true,"data":{"in_flight":true,"summary":[{"label":"a","label":"b","count":1}]}})", false },
        ReadCase { "duplicate_unknown_key", R"({"success":true,"x":1,"x":2})", true },
        ReadCase { "not_an_object", R"([true])", false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InFlightReadValues, KeepsOrderAndNegativeCounts)
{
    auto r = read_in_flight_envelope(R"({"success":true,"data":{"in_flight":true,"summary":[{"label":"B","count":-1},{"label":"A","count":3}]}})");
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_TRUE(r->data);
    EXPECT_TRUE(r->data->in_flight);
    EXPECT_EQ(r->data->summary, (std::vector<InFlightSummaryItem> { { "B", -1 }, { "A", 3 } }));

    auto no_data = read_in_flight_envelope(R"({"success":false,"data":null})");
    ASSERT_TRUE(no_data);
    EXPECT_FALSE(no_data->success);
    EXPECT_FALSE(no_data->data);
}

TEST(WatchAlertRead, NumbersAndLists)
{
    auto r = read_watch_alert_envelope(R"({"success":true,"data":{"items":[{"dataset_name":"d","detail":"model_accuracy","from_score":80,"to_score":61.5}]}})");
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->data->items.size(), 1u);
    EXPECT_DOUBLE_EQ(r->data->items[0].from_score, 80.0);
    EXPECT_DOUBLE_EQ(r->data->items[0].to_score, 61.5);

    auto empty = read_watch_alert_envelope(R"({"success":true,"data":{}})");
    ASSERT_TRUE(empty);
    ASSERT_TRUE(empty->data);
    EXPECT_TRUE(empty->data->items.empty());

    EXPECT_FALSE(read_watch_alert_envelope(R"({"success":true,"data":{"items":[{"dataset_name":"d","detail":"x","from_score":"80","to_score":1}]}})"));
    EXPECT_FALSE(read_watch_alert_envelope(R"({"success":true,"data":{"items":[{"dataset_name":"d","detail":"x","from_score":1}]}})"));
    EXPECT_FALSE(read_watch_alert_envelope(R"({"success":true,"data":{"items":null}})"));
}

TEST(InFlightWrite, CompactWithEscapes)
{
    EXPECT_EQ(write_in_flight_summary({}), "[]");
    EXPECT_EQ(write_in_flight_summary({ { "say \"hi\"\\\n", -2 }, { "Ünïcode", 9223372036854775807 } }),
        R"([{"label":"say \"hi\"\\\n","count":-2},{"label":"Ünïcode","count":9223372036854775807}])");
}

} // namespace
