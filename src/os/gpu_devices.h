#pragma once

#include <filesystem>

namespace orven::os {

// Whether the machine has a device node a graphics driver draws through: a DRM
// card or render node (dri/card<N>, dri/renderD<N>) or NVIDIA's own (nvidia<N>),
// looked for under `dev`. Without one, every OpenGL context the desktop offers is
// drawn by the processor.
bool has_gpu_device(const std::filesystem::path& dev = "/dev");

} // namespace orven::os
