#pragma once
// What the page has been told about the backend: the newest event of each
// kind (boot step, ready, error, foreign port owner, exit) since the shell
// last started a backend. The backend starts before the window is built, so
// an event may be sent before the page listens, and a page loaded again later
// missed them all; a page that listens asks for them and they are sent again,
// in the order they were first sent.

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.h"

namespace orven {

class BootRecord {
public:
    using Event = std::pair<std::string, nlohmann::json>;

    // A new backend is starting: the events of the one before no longer say
    // how things stand.
    void begin_again();

    // Sends the event to every page and remembers it in place of an earlier
    // one of the same name, which it moves behind the others.
    void send(App& app, std::string_view event, const nlohmann::json& payload);

    // Sends every remembered event again, oldest first. A page that already
    // had one gets it twice, which changes nothing it shows; sending and
    // repeating hold the same lock, so no newer event is overtaken by an
    // older one repeated.
    void repeat(App& app) const;

    std::vector<Event> events() const;

private:
    mutable std::mutex m_lock;
    std::vector<Event> m_events;
};

} // namespace orven
