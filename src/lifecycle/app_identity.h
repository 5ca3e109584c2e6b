#pragma once

#include <nlohmann/json.hpp>

namespace orven {

// The body of the command app_identity: {data_dir, identifier, product_name}.
// data_dir is the data directory as text, with U+FFFD for bytes that are not
// UTF-8. Cannot fail.
nlohmann::json app_identity();

} // namespace orven
