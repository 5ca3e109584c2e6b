#include "update/update_commands.h"

#include "core/data_dir.h"
#include "update/update_channel.h"
#include "update/update_check.h"

namespace orven::update {

std::string get_update_channel_command() { return get_update_channel(resolve_data_dir()); }

Result<std::string> set_update_channel_command(std::string_view channel)
{
    return set_update_channel(resolve_data_dir(), channel);
}

Result<nlohmann::json> check_for_update_command(PlainThread thread)
{
    return check_for_update(thread, UpdateSettings::from_build_config());
}

} // namespace orven::update
