#include "update/update_check.h"

#include <mutex>

#include "config/updater.h"
#include "core/data_dir.h"
#include "update/rfc3339.h"
#include "update/update_channel.h"

namespace orven::update {

namespace {
std::mutex g_test_settings_lock;
std::optional<UpdateSettings> g_test_settings;
}

void set_update_settings_for_tests(UpdateSettings settings)
{
    std::lock_guard lock(g_test_settings_lock);
    g_test_settings = std::move(settings);
}

UpdateSettings UpdateSettings::from_build_config()
{
    {
        std::lock_guard lock(g_test_settings_lock);
        if (g_test_settings) {
            auto settings = *g_test_settings;
            if (settings.data_dir.empty())
                settings.data_dir = resolve_data_dir();
            return settings;
        }
    }
    return { resolve_data_dir(), UpdaterConfig::from_build_config(), std::string(config::updater_test_endpoint), {} };
}

UpdateInfo make_update_info(const Update& update)
{
    UpdateInfo info { update.version, update.notes, std::nullopt };
    if (update.pub_date) {
        auto parsed = parse_rfc3339(*update.pub_date);
        auto written = parsed ? format_rfc3339(*parsed) : std::nullopt;
        info.pub_date = written.value_or("");
    }
    return info;
}

nlohmann::json to_json(const UpdateInfo& info)
{
    nlohmann::json out;
    out["version"] = info.version;
    out["notes"] = info.notes ? nlohmann::json(*info.notes) : nlohmann::json(nullptr);
    out["pubDate"] = info.pub_date ? nlohmann::json(*info.pub_date) : nlohmann::json(nullptr);
    return out;
}

Result<nlohmann::json> check_for_update(PlainThread thread, const UpdateSettings& settings)
{
    if (!terms_accepted(thread, settings.gates))
        return nullptr;
    if (offline_mode_on(thread, settings.gates))
        return nullptr;
    auto updater = TRY(updater_for_channel(settings.data_dir, settings.updater, settings.test_endpoint));
    auto update = TRY(updater.check());
    if (!update)
        return nullptr;
    return to_json(make_update_info(*update));
}

} // namespace orven::update
