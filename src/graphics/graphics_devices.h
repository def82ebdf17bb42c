#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace korvel {

// One GPU render node ("/dev/dri/renderD128"), with the kernel driver behind it.
struct RenderNode {
  std::string name;     // "renderD128"
  std::string driver;   // the kernel module, "i915", "amdgpu", "vgem"; empty when unknown
  bool usable = false;  // this user may open it for reading and writing
};

// What the machine offers for drawing the page, as far as it can be told without loading a
// graphics library.
struct GraphicsDevices {
  std::vector<RenderNode> render_nodes;  // sorted by name
};

// Lists the render nodes below `dev_dri` and reads each one's driver from the link
// `<sys_class_drm>/<name>/device/driver`. A few directory reads: no graphics library is loaded,
// no context is created. A missing folder means no render node.
GraphicsDevices detect_graphics_devices(
    const std::filesystem::path& dev_dri = "/dev/dri",
    const std::filesystem::path& sys_class_drm = "/sys/class/drm");

}  // namespace korvel
