#pragma once
// The bodies of the page's update commands, as the dispatcher calls them.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/runtime.h"
#include "core/result.h"
#include "update/install_update.h"

namespace orven::update {

// "stable" or "test"; never fails.
std::string get_update_channel_command();

// The stored channel, or the system's error text.
Result<std::string> set_update_channel_command(std::string_view channel);

// Null, an UpdateInfo object, or the updater's error text.
Result<nlohmann::json> check_for_update_command(PlainThread);

} // namespace orven::update
