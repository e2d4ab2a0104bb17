// The Linux program's front, the executable that is started. A later copy
// spends nearly all of its time in the dynamic loader binding GTK, WebKit and
// theirs (some 170 libraries), none of which it needs to hand over; so the
// front links only the relay and GLib, hands over when a copy runs, and loads
// the UI part (tavolin-ui.so: the Shell, the backend and the program) only
// when this may be the first copy. The single-instance service still runs
// there, first of the services, as it does on Windows.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "src/program.h"
#include "src/services/single_instance.h"

namespace {

// Beside the front in the build tree, in the library folder's tavolin/ once
// installed (TAVOLIN_UI_FROM_BIN, from CMakeLists.txt). Looked up by full
// path from the front's own file, not through its run path: dlopen takes the
// run path of the object that calls it, which under a sanitizer's
// interceptor is the sanitizer's library, not the front.
constexpr const char* kUiModule = "tavolin-ui.so";
constexpr const char* kUiEntry = "tavolin_ui_main";

[[noreturn]] void fail(const std::string& message) {
    std::fputs(("Tavolin failed to start: " + message + "\n").c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

// The folder of the front's own file, links resolved (a link in a bin folder
// to the installed program still finds the program's library folder).
std::string own_folder() {
    std::string path(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || size_t(n) >= path.size()) fail("cannot tell where its own file is");
    path.resize(size_t(n));
    return path.substr(0, path.rfind('/'));
}

}  // namespace

int main() {
    namespace relay = tavolin::services::relay;
    if (relay::handed_over(tavolin::kIdentifier)) relay::end_second_copy();

    std::string folder = own_folder();
    // Bound as a directly linked program's libraries are: functions on
    // first call.
    void* ui = nullptr;
    for (const std::string& path : {folder + "/" + kUiModule, folder + "/" TAVOLIN_UI_FROM_BIN "/" + kUiModule}) {
        if (access(path.c_str(), F_OK) != 0) continue;
        ui = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!ui) fail(std::string("cannot load its UI part: ") + dlerror());
        break;
    }
    if (!ui) fail(std::string("cannot find its UI part, ") + kUiModule + ", beside it or in " + folder + "/" TAVOLIN_UI_FROM_BIN);
    auto entry = reinterpret_cast<void (*)()>(dlsym(ui, kUiEntry));
    if (!entry) fail(std::string("its UI part has no entry: ") + dlerror());
    entry();
    return 1;  // the entry never returns
}
