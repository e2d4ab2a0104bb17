// The Linux program's front, the executable that is started. A later copy
// spends nearly all of its time in the dynamic loader binding GTK, WebKit and
// theirs (some 170 libraries), none of which it needs to hand over; so the
// front links only the relay and GLib, hands over when a copy runs, and loads
// the UI part (tavolin-ui.so: the Shell, the backend and the program) only
// when this may be the first copy. The single-instance service still runs
// there, first of the services, as it does on Windows.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "src/program.h"
#include "src/services/single_instance.h"

namespace {

// Found through the front's run path: beside it in the build tree, in the
// library folder's tavolin/ once installed (CMakeLists.txt).
constexpr const char* kUiModule = "tavolin-ui.so";
constexpr const char* kUiEntry = "tavolin_ui_main";

[[noreturn]] void fail(const std::string& message) {
    std::fputs(("Tavolin failed to start: " + message + "\n").c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

int main() {
    namespace relay = tavolin::services::relay;
    if (relay::handed_over(tavolin::kIdentifier)) relay::end_second_copy();

    // Bound as a directly linked program's libraries are: functions on
    // first call.
    void* ui = dlopen(kUiModule, RTLD_LAZY | RTLD_LOCAL);
    if (!ui) fail(std::string("cannot load its UI part: ") + dlerror());
    auto entry = reinterpret_cast<void (*)()>(dlsym(ui, kUiEntry));
    if (!entry) fail(std::string("its UI part has no entry: ") + dlerror());
    entry();
    return 1;  // the entry never returns
}
