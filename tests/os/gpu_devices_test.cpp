/*
 * Builds a small imitation of a device folder for each case and checks what has_gpu_device says
 * about it. The folder is a parameter, so the answer does not depend on the hardware of the
 * machine running the test, and ordinary files can stand in for device nodes.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "os/gpu_devices.h"
#include "support/temp_dir.h"

namespace orven::os {
namespace {

TEST(GpuDevices, FindsTheNodesAGraphicsDriverDrawsThrough)
{
    struct Case {
        const char* what;
        std::vector<std::string> nodes; // under the device folder
        bool gpu;
    };
    const Case cases[] = {
        { "a card with its render node", { "dri/card0", "dri/renderD128" }, true },
        { "a render node alone (a headless machine's GPU)", { "dri/renderD129" }, true },
        { "a card alone", { "dri/card1" }, true },
        { "NVIDIA's driver without its DRM module", { "nvidia0", "nvidiactl" }, true },
        // What a container, a virtual machine without a display device, or Xvfb on a server shows.
        { "no device folder at all", {}, false },
        { "an empty dri folder", { "dri/" }, false },
        { "only NVIDIA's control nodes", { "nvidiactl", "nvidia-uvm", "nvidia-modeset" }, false },
        { "names that only look alike", { "dri/by-path/", "dri/cardX", "dri/renderD", "card0", "renderD128" }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case keeps a node left by an earlier one from turning an expected
        // false into true.
        test::TempDir dev("gpu-devices");
        for (const auto& node : c.nodes) {
            auto path = dev.path() / node;
            // A trailing slash asks for an empty folder; for a file such as "dri/card0" the parent
            // dri is made first, since opening a stream creates no folders.
            if (node.ends_with('/')) {
                std::filesystem::create_directories(path);
            } else {
                std::filesystem::create_directories(path.parent_path());
                std::ofstream(path).put('\n');
            }
        }
        EXPECT_EQ(has_gpu_device(dev.path()), c.gpu);
    }
}

} // namespace
} // namespace orven::os
