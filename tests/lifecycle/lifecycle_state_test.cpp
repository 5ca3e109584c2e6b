/*
 * Checks the start values of the process-wide lifecycle state, then runs cancel_quit_prompt on
 * five pairs of phase and prompt. The start values come first because the loop overwrites the quit
 * state, which is put back to Idle without a prompt at the end.
 */
#include <gtest/gtest.h>

#include "lifecycle/lifecycle_state.h"

using namespace orven;

TEST(LifecycleState, FreshProcessAndPromptCancel)
{
    EXPECT_EQ(LIFECYCLE_GENERATION.load(), 0u);
    EXPECT_FALSE(EXITED_UNEXPECTEDLY.load());
    EXPECT_EQ(QUIT_STATE.lock()->phase, QuitPhase::Idle);
    EXPECT_FALSE(QUIT_STATE.lock()->prompt);

    struct Case {
        QuitPhase phase;
        bool prompt;
        QuitPhase after;
        bool prompt_after;
    };
    // Only Deciding together with a prompt is cancelled; a prompt found in Idle stays where it is.
    const Case cases[] = {
        { QuitPhase::Deciding, true, QuitPhase::Idle, false },
        { QuitPhase::Deciding, false, QuitPhase::Deciding, false },
        { QuitPhase::Idle, false, QuitPhase::Idle, false },
        { QuitPhase::Quitting, false, QuitPhase::Quitting, false },
        { QuitPhase::Idle, true, QuitPhase::Idle, true },
    };
    for (const auto& c : cases) {
        {
            // The inner scope releases the lock before cancel_quit_prompt works on the same state.
            auto s = QUIT_STATE.lock();
            s->phase = c.phase;
            s->prompt.reset();
            if (c.prompt)
                s->prompt = std::vector<InFlightSummaryItem> { { "A", 1 } };
        }
        cancel_quit_prompt();
        auto s = QUIT_STATE.lock();
        EXPECT_EQ(s->phase, c.after);
        EXPECT_EQ(s->prompt.has_value(), c.prompt_after);
    }
    QUIT_STATE.lock()->phase = QuitPhase::Idle;
    QUIT_STATE.lock()->prompt.reset();
}
