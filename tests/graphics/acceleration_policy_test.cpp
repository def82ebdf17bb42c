/*
 * Checks the path from a list of render nodes to a renderer, from the renderer to an acceleration
 * policy, and from the policy to the class for the page's root element. The table tests feed
 * hand-made nodes in at the start of that path. The FakeDrm tests begin one step earlier: they
 * build a small device tree under the temporary directory and let detect_graphics_devices read it.
 * Both folders are passed in as arguments, so the outcome does not hang on the graphics devices of
 * the machine running the tests.
 */
#include "graphics/acceleration_policy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/graphics_devices.h"

namespace korvel {
namespace {

RenderNode node(const char* name, const char* driver, bool usable = true) {
  return RenderNode{name, driver, usable};
}

// Holds the expected renderer as well as the policy, because kNone and kSoftwareOnly both end in
// kNever and the policy alone could not tell them apart.
struct PolicyCase {
  const char* machine;
  std::vector<RenderNode> nodes;
  Renderer renderer;
  AccelerationPolicy policy;
};

// One usable node with a hardware driver is enough for kHardware, whatever stands beside it: vgem
// plus i915 gives kAlways. An unusable node counts for nothing, so i915 alone with usable false
// gives kSoftwareOnly. An empty driver name counts as hardware.
TEST(AccelerationPolicy, HardwareKeepsAccelerationEverythingElseDrawsWithoutCompositing) {
  const PolicyCase cases[] = {
      {"no render node (no GPU, a container, a virtual machine)",
       {},
       Renderer::kNone,
       AccelerationPolicy::kNever},
      {"an Intel GPU",
       {node("renderD128", "i915")},
       Renderer::kHardware,
       AccelerationPolicy::kAlways},
      {"an AMD GPU",
       {node("renderD128", "amdgpu")},
       Renderer::kHardware,
       AccelerationPolicy::kAlways},
      {"a virtual machine with 3D passed through",
       {node("renderD128", "virtio_gpu")},
       Renderer::kHardware,
       AccelerationPolicy::kAlways},
      {"a driver the system does not name",
       {node("renderD128", "")},
       Renderer::kHardware,
       AccelerationPolicy::kAlways},
      {"only the virtual GEM device",
       {node("renderD128", "vgem")},
       Renderer::kSoftwareOnly,
       AccelerationPolicy::kNever},
      {"only a firmware frame buffer",
       {node("renderD128", "simpledrm")},
       Renderer::kSoftwareOnly,
       AccelerationPolicy::kNever},
      {"a server's display adapter",
       {node("renderD128", "ast")},
       Renderer::kSoftwareOnly,
       AccelerationPolicy::kNever},
      {"a GPU this user may not open",
       {node("renderD128", "i915", false)},
       Renderer::kSoftwareOnly,
       AccelerationPolicy::kNever},
      {"a virtual device beside a GPU",
       {node("renderD128", "vgem"), node("renderD129", "i915")},
       Renderer::kHardware,
       AccelerationPolicy::kAlways},
      {"two GPUs, one of them closed to this user",
       {node("renderD128", "nouveau", false), node("renderD129", "i915")},
       Renderer::kHardware,
       AccelerationPolicy::kAlways},
  };
  for (const PolicyCase& c : cases) {
    SCOPED_TRACE(c.machine);
    const Renderer renderer = classify_renderer(GraphicsDevices{c.nodes});
    EXPECT_EQ(renderer_name(renderer), renderer_name(c.renderer));
    // The policy is chosen from the renderer just computed, not from the expected one, so a wrong
    // classification can fail this check too.
    EXPECT_EQ(acceleration_policy_name(choose_acceleration_policy(renderer)),
              acceleration_policy_name(c.policy));
    // The page hears of the path it is drawn on through its root element's class.
    EXPECT_EQ(page_root_class(choose_acceleration_policy(renderer)),
              c.policy == AccelerationPolicy::kNever ? "drawn-in-software" : "");
  }
}

TEST(PageRootClass, OnlyThePathWithoutCompositingMarksThePage) {
  const struct {
    AccelerationPolicy policy;
    const char* root_class;
  } cases[] = {
      {AccelerationPolicy::kNever, "drawn-in-software"},
      {AccelerationPolicy::kAlways, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(acceleration_policy_name(c.policy));
    EXPECT_EQ(page_root_class(c.policy), c.root_class);
  }
}

// A small /dev/dri and /sys/class/drm of the test's own.
class FakeDrm : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("korvel-drm-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The same seed and test name give the same path again, so whatever an interrupted run left
    // there must go first.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(dev());
    std::filesystem::create_directories(sys());
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::filesystem::path dev() const { return root_ / "dev" / "dri"; }
  std::filesystem::path sys() const { return root_ / "sys" / "class" / "drm"; }

  // A device node (a plain file here) and, when `driver` is given, the sysfs link to its driver.
  void add_node(const std::string& name, const std::string& driver) {
    // Opening the stream creates the file, and the temporary closes it at the end of the
    // statement, before detection reads the folder.
    std::ofstream(dev() / name).put('\0');
    if (driver.empty()) {
      return;
    }
    const auto device = sys() / name / "device";
    std::filesystem::create_directories(device);
    std::filesystem::create_directories(root_ / "sys" / "bus" / "pci" / "drivers" / driver);
    // The driver's name is the last part of the link's target: for renderD129 with vgem,
    // device/driver points to sys/bus/pci/drivers/vgem.
    std::filesystem::create_directory_symlink(root_ / "sys" / "bus" / "pci" / "drivers" / driver,
                                              device / "driver");
  }

  std::filesystem::path root_;
};

// The nodes are added out of order to show that the list comes back sorted by name.
TEST_F(FakeDrm, ListsRenderNodesWithTheirDriversAndSkipsDisplayNodes) {
  add_node("card0", "i915");
  add_node("renderD129", "vgem");
  add_node("renderD128", "i915");
  add_node("renderD130", "");
  const GraphicsDevices devices = detect_graphics_devices(dev(), sys());
  // Stops the test on a wrong count, since the indexing below would otherwise run past the end.
  ASSERT_EQ(devices.render_nodes.size(), 3u);
  EXPECT_EQ(devices.render_nodes[0].name, "renderD128");
  EXPECT_EQ(devices.render_nodes[0].driver, "i915");
  EXPECT_TRUE(devices.render_nodes[0].usable);
  EXPECT_EQ(devices.render_nodes[1].name, "renderD129");
  EXPECT_EQ(devices.render_nodes[1].driver, "vgem");
  EXPECT_EQ(devices.render_nodes[2].name, "renderD130");
  EXPECT_EQ(devices.render_nodes[2].driver, "");
  EXPECT_EQ(classify_renderer(devices), Renderer::kHardware);
}

TEST_F(FakeDrm, NoFolderMeansNoRenderNode) {
  const GraphicsDevices devices = detect_graphics_devices(root_ / "missing", sys());
  EXPECT_TRUE(devices.render_nodes.empty());
  EXPECT_EQ(choose_acceleration_policy(classify_renderer(devices)), AccelerationPolicy::kNever);
}

// The same driver on a renderD128 node gives kSoftwareOnly in the table above; here card0 is not
// listed at all, so the result is kNone.
TEST_F(FakeDrm, OnlyDisplayNodesMeanNoRenderNode) {
  add_node("card0", "simpledrm");
  EXPECT_EQ(classify_renderer(detect_graphics_devices(dev(), sys())), Renderer::kNone);
}

}  // namespace
}  // namespace korvel
