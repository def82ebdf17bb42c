#pragma once

#include <string_view>

#include "graphics/graphics_devices.h"

namespace korvel {

// What draws the page's layers on this machine.
enum class Renderer {
  kHardware,      // a GPU that this user may use
  kSoftwareOnly,  // render nodes, but none of them a usable GPU: GL would run on the CPU
  kNone,          // no render node at all
};

// How the web view composites the page.
enum class AccelerationPolicy {
  kAlways,  // composited on the GPU
  kNever,   // drawn without compositing: on the CPU this starts several times faster and holds
            // far less memory than compositing through a software rasteriser
};

// A node counts as a GPU when this user may open it and its driver is not one of the kernel's
// virtual or display-only drivers, behind which Mesa renders with llvmpipe. A node whose driver
// cannot be read counts as a GPU: guessing "software" there would slow a real GPU down.
Renderer classify_renderer(const GraphicsDevices& devices);

// A GPU keeps hardware acceleration; a software rasteriser or no GL gets the non-composited path.
AccelerationPolicy choose_acceleration_policy(Renderer renderer);

// The class that the page's root element carries on this drawing path, or empty. Drawn without
// compositing, every frame of an animation or a transition is repainted by the CPU over the
// area it touches; with the class the page's style sheet leaves its endless decorations out and
// animates only what is cheap to repaint. Composited on a GPU, the page keeps its full style.
std::string_view page_root_class(AccelerationPolicy policy);

std::string_view renderer_name(Renderer renderer);
std::string_view acceleration_policy_name(AccelerationPolicy policy);

}  // namespace korvel
