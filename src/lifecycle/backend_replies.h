#pragma once
// The two backend replies the shell reads into records, and the one record it
// writes back out to the page. Replies are read strictly: a field key given
// twice, a value of the wrong JSON type, a missing required field or anything
// after the value but blanks makes the whole reply unreadable.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace orven {

// One kind of work still running in the backend, and how many of it.
struct InFlightSummaryItem {
    std::string label;
    std::int64_t count = 0;
    bool operator==(const InFlightSummaryItem&) const = default;
};

struct InFlightData {
    bool in_flight = false;
    std::vector<InFlightSummaryItem> summary;   // empty when the reply has none
};

// The reply of GET /system/in-flight-work.
struct InFlightEnvelope {
    bool success = false;
    std::optional<InFlightData> data;
};

// One watched metric of one data set that dropped.
struct WatchAlertItem {
    std::string dataset_name;
    std::string detail;
    double from_score = 0;
    double to_score = 0;
};

struct WatchAlertCheckData {
    std::vector<WatchAlertItem> items;   // empty when the reply has none
};

// The reply of POST /activity/watch-alerts/check.
struct WatchAlertCheckEnvelope {
    bool success = false;
    std::optional<WatchAlertCheckData> data;
};

Result<InFlightEnvelope> read_in_flight_envelope(std::string_view body);
Result<WatchAlertCheckEnvelope> read_watch_alert_envelope(std::string_view body);

// A compact JSON array of {"label":...,"count":...} objects, in list order.
std::string write_in_flight_summary(const std::vector<InFlightSummaryItem>& items);

} // namespace orven
