#include "shell/gtk/rendering.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <system_error>

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
// Xlib's macros would hide names of the Shell's.
#undef Status
#undef Bool
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "shell/log.h"

namespace shell::gtk {
namespace {

namespace fs = std::filesystem;

// Render nodes without a GPU behind them: Mesa renders in software there.
constexpr const char* kSoftwareDrivers[] = {"vgem", "vkms"};

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// As Mesa reads its switches.
bool software_asked() {
    const char* always = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    if (always) {
        std::string v = lower(always);
        if (v == "1" || v == "true" || v == "yes" || v == "y") return true;
    }
    const char* gallium = std::getenv("GALLIUM_DRIVER");
    if (gallium) {
        std::string v = lower(gallium);
        if (v == "llvmpipe" || v == "softpipe" || v == "swr") return true;
    }
    return false;
}

#ifdef GDK_WINDOWING_X11
void x11_facts(GdkDisplay* display, DisplayFacts& facts) {
    Display* x = gdk_x11_display_get_xdisplay(display);
    facts.kind = DisplayFacts::Kind::X11;
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    facts.x_local = getsockname(ConnectionNumber(x), reinterpret_cast<sockaddr*>(&address), &size) == 0 &&
                    address.ss_family == AF_UNIX;
    int opcode = 0, event = 0, error = 0;
    facts.x_direct_rendering =
        XQueryExtension(x, "DRI3", &opcode, &event, &error) || XQueryExtension(x, "DRI2", &opcode, &event, &error);
}
#endif

}  // namespace

// The rule. Accelerated compositing needs GL that a GPU renders: for this
// process (a render node it may open, of a driver with a GPU behind it, or
// NVIDIA's own device), unless the user asked Mesa for software GL; and, on
// X11, a display that can take the GPU's buffers (a local connection and
// DRI3 or DRI2; NVIDIA's driver brings its own way). Everything else, a
// Wayland compositor included, is judged by the render nodes alone.
bool gpu_renders(const DisplayFacts& facts) {
    if (facts.software_asked) return false;
    bool gpu = facts.nvidia ||
               std::any_of(facts.render_drivers.begin(), facts.render_drivers.end(), [](const std::string& d) {
                   return std::none_of(std::begin(kSoftwareDrivers), std::end(kSoftwareDrivers),
                                       [&](const char* software) { return d == software; });
               });
    if (!gpu) return false;
    if (facts.kind == DisplayFacts::Kind::X11)
        return facts.x_local && (facts.x_direct_rendering || facts.nvidia);
    return true;
}

std::vector<std::string> render_node_drivers(const fs::path& dev_dri, const fs::path& sys_drm) {
    std::vector<std::string> drivers;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dev_dri, ec)) {
        std::string node = entry.path().filename().string();
        if (node.rfind("renderD", 0) != 0 || access(entry.path().c_str(), R_OK | W_OK) != 0) continue;
        fs::path driver = fs::read_symlink(sys_drm / node / "device" / "driver", ec);
        drivers.push_back(ec ? std::string("unknown") : driver.filename().string());
    }
    return drivers;
}

DisplayFacts display_facts(GdkDisplay* display) {
    DisplayFacts facts;
    facts.software_asked = software_asked();
    facts.render_drivers = render_node_drivers("/dev/dri", "/sys/class/drm");
    facts.nvidia = access("/dev/nvidiactl", R_OK | W_OK) == 0;
#ifdef GDK_WINDOWING_X11
    if (display && GDK_IS_X11_DISPLAY(display)) x11_facts(display, facts);
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (display && GDK_IS_WAYLAND_DISPLAY(display)) facts.kind = DisplayFacts::Kind::Wayland;
#endif
    return facts;
}

bool accelerated_compositing() {
    static const bool gpu = [] {
        bool renders = gpu_renders(display_facts(gdk_display_get_default()));
        log(renders ? "pages are composited on the GPU" : "no GPU renders here: pages are painted without compositing");
        return renders;
    }();
    return gpu;
}

}  // namespace shell::gtk
