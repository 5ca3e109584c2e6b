/*
 * An ordered list with one entry per event name is edited and emitted under one mutex, so the
 * emits follow the order of the list.
 */
#include "lifecycle/boot_record.h"

#include <algorithm>

namespace orven {

void BootRecord::begin_again()
{
    std::lock_guard lock(m_lock);
    m_events.clear();
}

void BootRecord::send(App& app, std::string_view event, const nlohmann::json& payload)
{
    std::lock_guard lock(m_lock);
    // With the older entry gone first, the append below keeps names unique.
    std::erase_if(m_events, [&](const Event& e) { return e.first == event; });
    m_events.emplace_back(std::string(event), payload);
    app.emit(event, payload);
}

void BootRecord::repeat(App& app) const
{
    std::lock_guard lock(m_lock);
    for (const auto& [event, payload] : m_events)
        app.emit(event, payload);
}

std::vector<BootRecord::Event> BootRecord::events() const
{
    std::lock_guard lock(m_lock);
    return m_events;
}

} // namespace orven
