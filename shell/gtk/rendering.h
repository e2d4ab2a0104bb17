// How WebKit puts pages on screen on this machine: with accelerated
// compositing (the engine's default) only where a GPU renders for this
// process and the display can take what it renders. Without one, Mesa's
// software GL (llvmpipe) does the compositing on the CPU, and the page
// reaches the screen later and at a higher memory cost than when the engine
// paints without compositing.
#pragma once

#include <gdk/gdk.h>

#include <filesystem>
#include <string>
#include <vector>

namespace shell::gtk {

// What the decision reads, gathered without making a GL context.
struct DisplayFacts {
    enum class Kind { X11, Wayland, Other };
    Kind kind = Kind::Other;
    // X11: the connection is a local socket, over which the server can hand
    // the client GPU buffers (not TCP: ssh -X, a remote server).
    bool x_local = false;
    // X11: the server offers DRI3 or DRI2, the ways Mesa's GL gets GPU
    // buffers to it (Xvfb, Xvnc and Xorg on a framebuffer driver offer neither).
    bool x_direct_rendering = false;
    // The kernel drivers of the DRM render nodes this process may open.
    std::vector<std::string> render_drivers;
    // NVIDIA's own driver: its device node, through which its GL renders
    // (it needs neither a render node nor DRI).
    bool nvidia = false;
    // The user asked Mesa for software GL (LIBGL_ALWAYS_SOFTWARE, GALLIUM_DRIVER).
    bool software_asked = false;
};

// True where a GPU renders for this process: keep the engine's default.
bool gpu_renders(const DisplayFacts& facts);

// The drivers behind dev_dri's render nodes that this process may open
// (sys_drm: /sys/class/drm, where each node's device names its driver).
std::vector<std::string> render_node_drivers(const std::filesystem::path& dev_dri,
                                             const std::filesystem::path& sys_drm);

// The facts of this process, its environment and display.
DisplayFacts display_facts(GdkDisplay* display);

// Decided once, for the default display, before the first web view is made.
bool accelerated_compositing();

}  // namespace shell::gtk
