// The choice between the engine's accelerated compositing and painting
// without it: on the facts of GPU machines (kept as the engine has it) and of
// machines without one (software GL, a virtual or remote display), and the
// render nodes read from a tree laid out as /dev/dri and /sys/class/drm are.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/gtk/rendering.h"

namespace {

namespace fs = std::filesystem;
using shell::gtk::DisplayFacts;
using Kind = DisplayFacts::Kind;

struct Case {
    const char* machine;
    DisplayFacts facts;
    bool gpu;
};

DisplayFacts x11(std::vector<std::string> drivers, bool local = true, bool dri = true) {
    DisplayFacts f;
    f.kind = Kind::X11;
    f.x_local = local;
    f.x_direct_rendering = dri;
    f.render_drivers = std::move(drivers);
    return f;
}

DisplayFacts wayland(std::vector<std::string> drivers) {
    DisplayFacts f;
    f.kind = Kind::Wayland;
    f.render_drivers = std::move(drivers);
    return f;
}

TEST(Rendering, CompositesWhereAGpuRendersAndPaintsWithoutElsewhere) {
    DisplayFacts nvidia_x = x11({}, true, false);
    nvidia_x.nvidia = true;
    DisplayFacts nvidia_remote = nvidia_x;
    nvidia_remote.x_local = false;
    DisplayFacts asked = x11({"i915"});
    asked.software_asked = true;
    const Case cases[] = {
        // GPU machines: the engine's default stays.
        {"Xorg on Intel", x11({"i915"}), true},
        {"Xorg on AMD, two GPUs", x11({"amdgpu", "i915"}), true},
        {"Wayland on AMD", wayland({"amdgpu"}), true},
        {"NVIDIA's driver, no render node, no DRI", nvidia_x, true},
        {"a VM's virtio GPU", x11({"virtio_gpu"}), true},
        {"a render node whose driver sysfs does not name", x11({"unknown"}), true},
        // No GPU for this process or this display.
        {"Xvfb, no render node", x11({}, true, false), false},
        {"Xvfb on a machine with a GPU", x11({"i915"}, true, false), false},
        {"ssh -X from a GPU machine (TCP, DRI3 offered)", x11({"i915"}, false, true), false},
        {"NVIDIA's driver, display over TCP", nvidia_remote, false},
        {"a container without /dev/dri", x11({}), false},
        {"a virtual GEM node only", x11({"vgem"}), false},
        {"Wayland without a render node", wayland({}), false},
        {"LIBGL_ALWAYS_SOFTWARE on a GPU machine", asked, false},
    };
    for (const Case& c : cases) EXPECT_EQ(shell::gtk::gpu_renders(c.facts), c.gpu) << c.machine;
}

TEST(Rendering, RenderNodesNameTheirDriversAndOnlyNodesCount) {
    char templ[] = "/tmp/tavolin-dri-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    fs::path root = templ;
    fs::path dev = root / "dev/dri", sys = root / "sys/class/drm", drivers = root / "sys/bus/pci/drivers";
    fs::create_directories(dev);
    fs::create_directories(drivers / "amdgpu");
    for (const char* node : {"card0", "renderD128", "renderD129"}) {
        std::ofstream(dev / node).put('\0');
        fs::create_directories(sys / node / "device");
    }
    fs::create_symlink(drivers / "amdgpu", sys / "card0/device/driver");
    fs::create_symlink(drivers / "amdgpu", sys / "renderD128/device/driver");
    // renderD129 has no driver link: a node nobody can name still counts.

    auto found = shell::gtk::render_node_drivers(dev, sys);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"amdgpu", "unknown"}));
    EXPECT_TRUE(shell::gtk::render_node_drivers(root / "no/such/dir", sys).empty());
    fs::remove_all(root);
}

TEST(Rendering, MesaSoftwareSwitchesAreHonoured) {
    ASSERT_EQ(getenv("LIBGL_ALWAYS_SOFTWARE"), nullptr);
    ASSERT_EQ(getenv("GALLIUM_DRIVER"), nullptr);
    for (const char* value : {"1", "true", "Yes"}) {
        setenv("LIBGL_ALWAYS_SOFTWARE", value, 1);
        EXPECT_TRUE(shell::gtk::display_facts(nullptr).software_asked) << value;
    }
    setenv("LIBGL_ALWAYS_SOFTWARE", "0", 1);
    EXPECT_FALSE(shell::gtk::display_facts(nullptr).software_asked);
    unsetenv("LIBGL_ALWAYS_SOFTWARE");
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    EXPECT_TRUE(shell::gtk::display_facts(nullptr).software_asked);
    unsetenv("GALLIUM_DRIVER");
}

}  // namespace
