/*
 * Reduces the listed render nodes to a renderer, the renderer to a compositing policy, and the
 * policy to a class for the page's root element. The functions keep no state and take their whole
 * input as arguments, so the caller passes each result on to the next.
 */
#include "graphics/acceleration_policy.h"

#include <algorithm>
#include <array>

namespace korvel {
namespace {

// Kernel DRM drivers that offer no GPU: virtual GEM and KMS, firmware frame buffers and the
// display-only adapters of virtual machines and servers.
constexpr std::array<std::string_view, 12> kDriversWithoutGpu = {
    "vgem",   "vkms", "simpledrm", "ofdrm",   "bochs-drm",  "bochs",
    "cirrus", "qxl",  "ast",       "mgag200", "hyperv_drm", "udl",
};

bool is_gpu(const RenderNode& node) {
  if (!node.usable) {
    return false;
  }
  // An unreadable driver is an empty string, which matches no entry and so passes.
  return std::find(kDriversWithoutGpu.begin(), kDriversWithoutGpu.end(), node.driver) ==
         kDriversWithoutGpu.end();
}

}  // namespace

Renderer classify_renderer(const GraphicsDevices& devices) {
  if (devices.render_nodes.empty()) {
    return Renderer::kNone;
  }
  // One GPU is enough: vgem beside a usable i915 gives kHardware, vgem alone gives kSoftwareOnly.
  return std::any_of(devices.render_nodes.begin(), devices.render_nodes.end(), is_gpu)
             ? Renderer::kHardware
             : Renderer::kSoftwareOnly;
}

AccelerationPolicy choose_acceleration_policy(Renderer renderer) {
  switch (renderer) {
    case Renderer::kHardware:
      return AccelerationPolicy::kAlways;
    case Renderer::kSoftwareOnly:
    case Renderer::kNone:
      return AccelerationPolicy::kNever;
  }
  // Reached only by a value outside the enumerators.
  return AccelerationPolicy::kNever;
}

std::string_view page_root_class(AccelerationPolicy policy) {
  return policy == AccelerationPolicy::kNever ? "drawn-in-software" : "";
}

std::string_view renderer_name(Renderer renderer) {
  switch (renderer) {
    case Renderer::kHardware:
      return "hardware";
    case Renderer::kSoftwareOnly:
      return "software only";
    case Renderer::kNone:
      return "none";
  }
  return "none";
}

std::string_view acceleration_policy_name(AccelerationPolicy policy) {
  return policy == AccelerationPolicy::kAlways ? "always" : "never";
}

}  // namespace korvel
