/*
 * Plays short scenarios of sends, restarts and page loads against BootRecord and checks what the
 * page ends up with. An event goes through send, which passes it to the page and also keeps it, so
 * that repeat can deliver it to a page that began listening later. begin_again forgets what was
 * kept, because it describes a backend that is gone. For each scenario the order of the events
 * heard and the newest payload of each are compared separately.
 */
#include "lifecycle/boot_record.h"

#include <gtest/gtest.h>

#include "support/fake_lifecycle_app.h"

using namespace orven;
using nlohmann::json;

namespace {

// A page that hears only what is sent once it listens, as a window not yet
// built or a document not yet loaded hears nothing.
class LatePage : public test::FakeLifecycleApp {
public:
    bool listening = false;
    void emit(std::string_view event, const json& payload) override
    {
        // Dropped rather than queued: what was sent before the page listened can reach it just
        // through a repeat.
        if (listening)
            FakeLifecycleApp::emit(event, payload);
    }
    // What the page shows: the last payload it heard of each event.
    std::map<std::string, json> shown()
    {
        std::map<std::string, json> out;
        // A later event replaces an earlier one of the same name, so a repeat that delivered an
        // outdated payload after a newer live one would show up as the wrong value.
        for (auto& e : events())
            out[e.event] = e.payload;
        return out;
    }
};

// One action of a scenario. Event and payload matter for Send; their defaults let the other kinds
// be written as { Listen }.
struct Step {
    enum Kind { Send, Listen, Restart, Repeat } kind;
    std::string event = {};
    json payload = nullptr;
};

} // namespace

TEST(BootRecord, ThePageHearsHowThingsStandWhateverItBeganListening)
{
    using enum Step::Kind;
    // The two progress payloads differ in every field, so a mix-up of older and newer cannot go
    // unnoticed.
    const json progress1 = { { "seq", 1 }, { "elapsed_s", 0 }, { "step", "Opening the project store" } };
    const json progress2 = { { "seq", 2 }, { "elapsed_s", 1 }, { "step", "Loading DuckDB extensions" } };
    const json crash = { { "code", 139 }, { "autoRestart", true } };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // Names alone, with duplicates kept: this is what reveals a wrong order or an event that
        // was repeated.
        std::vector<std::string> heard;       // in order
        std::map<std::string, json> shown;   // the newest of each
    };
    // The record keeps one entry per event name, ordered by the latest send. In "a step sent
    // again", progress1, foreign owner and progress2 leave the foreign owner first and progress2
    // behind it. In the case heard live, progress2 arrives once as it is sent and once more
    // through the repeat, so a page has to accept the same event twice.
    const Case cases[] = {
        { "a foreign owner named before the page listens",
            { { Send, "backend-error", "tail" }, { Send, "backend-foreign-owner", "port 8000 is taken" }, { Listen }, { Repeat } },
            { "backend-error", "backend-foreign-owner" },
            { { "backend-error", "tail" }, { "backend-foreign-owner", "port 8000 is taken" } } },
        { "only the newest boot step, then ready as it comes",
            { { Send, "backend-boot-progress", progress1 }, { Send, "backend-boot-progress", progress2 }, { Listen }, { Repeat },
                { Send, "backend-ready", true } },
            { "backend-boot-progress", "backend-ready" },
            { { "backend-boot-progress", progress2 }, { "backend-ready", true } } },
        { "ready before the page listens",
            { { Send, "backend-boot-progress", progress1 }, { Send, "backend-ready", true }, { Listen }, { Repeat } },
            { "backend-boot-progress", "backend-ready" },
            { { "backend-boot-progress", progress1 }, { "backend-ready", true } } },
        { "a step sent again moves behind the others",
            { { Send, "backend-boot-progress", progress1 }, { Send, "backend-foreign-owner", "taken" },
                { Send, "backend-boot-progress", progress2 }, { Listen }, { Repeat } },
            { "backend-foreign-owner", "backend-boot-progress" },
            { { "backend-foreign-owner", "taken" }, { "backend-boot-progress", progress2 } } },
        { "a page loaded after a restart does not hear of the exit before it",
            { { Send, "backend-ready", true }, { Send, "backend-exited", crash }, { Restart }, { Listen }, { Repeat } },
            {},
            {} },
        { "an event heard live is heard again, never older than the newest",
            { { Send, "backend-boot-progress", progress1 }, { Listen }, { Send, "backend-boot-progress", progress2 }, { Repeat } },
            { "backend-boot-progress", "backend-boot-progress" },
            { { "backend-boot-progress", progress2 } } },
        { "a page that listens and never asks hears only what comes later",
            { { Send, "backend-error", "tail" }, { Listen }, { Send, "backend-ready", true } },
            { "backend-ready" },
            { { "backend-ready", true } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Page and record are new for each case; kept events of one scenario would otherwise be
        // repeated into the next.
        LatePage page;
        BootRecord record;
        for (const auto& s : c.steps) {
            switch (s.kind) {
            // Sending goes through the record even while the page is deaf, which is what fills the
            // record for a later Repeat.
            case Send: record.send(page, s.event, s.payload); break;
            case Listen: page.listening = true; break;
            // Clears the record alone and sends the page nothing, so the Repeat that follows has
            // nothing to deliver.
            case Restart: record.begin_again(); break;
            case Repeat: record.repeat(page); break;
            }
        }
        std::vector<std::string> heard;
        for (auto& e : page.events())
            heard.push_back(e.event);
        EXPECT_EQ(heard, c.heard);
        EXPECT_EQ(page.shown(), c.shown);
    }
}
