/*
 * Gathers the data directory, the identifier and the product name into one JSON object, with ORVEN
 * standing in when the configured name is empty.
 */
#include "lifecycle/app_identity.h"

#include "config/app_config.h"
#include "core/data_dir.h"
#include "core/text_util.h"

namespace orven {

nlohmann::json app_identity()
{
    std::string_view product = config::product_name.empty() ? std::string_view("ORVEN") : config::product_name;
    return {
        { "data_dir", utf8_lossy(resolve_data_dir().string()) },
        { "identifier", std::string(config::identifier) },
        { "product_name", std::string(product) },
    };
}

} // namespace orven
