#include "core/timing.h"

#include <atomic>
#include <memory>

namespace orven {

namespace {
// Tables are never freed: a thread may still read an old one after a test
// replaced it.
std::atomic<const LifecycleTiming*> g_timing { new LifecycleTiming {} };
}

const LifecycleTiming& lifecycle_timing() { return *g_timing.load(std::memory_order_acquire); }

void set_lifecycle_timing_for_tests(const LifecycleTiming& timing)
{
    g_timing.store(new LifecycleTiming(timing), std::memory_order_release);
}

} // namespace orven
