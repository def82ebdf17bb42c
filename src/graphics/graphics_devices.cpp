#include "graphics/graphics_devices.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace korvel {

GraphicsDevices detect_graphics_devices(const std::filesystem::path& dev_dri,
                                        const std::filesystem::path& sys_class_drm) {
  GraphicsDevices devices;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dev_dri, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("renderD", 0) != 0) {
      continue;  // card* nodes drive displays; rendering goes through render nodes
    }
    RenderNode node;
    node.name = name;
    std::error_code link_error;
    const std::filesystem::path driver =
        std::filesystem::read_symlink(sys_class_drm / name / "device" / "driver", link_error);
    if (!link_error) {
      node.driver = driver.filename().string();
    }
    // Without access (a user outside the "render" group) the GL library falls back to its
    // software rasteriser, so such a node counts for nothing.
    node.usable = ::access(entry.path().c_str(), R_OK | W_OK) == 0;
    devices.render_nodes.push_back(std::move(node));
  }
  std::sort(devices.render_nodes.begin(), devices.render_nodes.end(),
            [](const RenderNode& a, const RenderNode& b) { return a.name < b.name; });
  return devices;
}

}  // namespace korvel
