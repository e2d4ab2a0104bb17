// Interim Linux backend: the program assembles and exits cleanly until the
// GTK and WebKitGTK backend lands.
#include <cstdlib>

#include "shell/platform.h"

namespace shell {
namespace {

class Interim : public Backend {
public:
    std::vector<std::optional<std::string>> args() override { return {}; }
    Result<std::filesystem::path> known_folder(Folder which) override {
        const char* home = std::getenv("HOME");
        if (!home) return Error{"no home folder"};
        return std::filesystem::path(home) / (which == Folder::Roaming ? ".config" : ".local/share");
    }
    int run(std::function<void()>) override { return 0; }
    void quit(int) override {}
    void post(std::function<void()>) override {}
    Result<std::shared_ptr<Window>> create_window(const WindowConfig&, WebHost&) override {
        return Error{"no window backend yet"};
    }
    Result<std::shared_ptr<Tray>> create_tray(const TrayConfig&, AppHandle) override {
        return Error{"no tray backend yet"};
    }
};

}  // namespace

std::unique_ptr<Backend> make_backend() { return std::make_unique<Interim>(); }

}  // namespace shell
