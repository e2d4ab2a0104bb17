// The program: one configuration record and the routines and callbacks that
// assemble the Shell around it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "build_config.h"
#include "shell/app.h"
#include "shell/platform.h"

namespace shell {
struct Url;
}

namespace tavolin {

inline constexpr const char* kProductName = "Tavolin";
inline constexpr const char* kVersion = "1.1.0";
inline constexpr const char* kIdentifier = "com.tavolin.desktop";
inline constexpr const char* kPublisher = "Tavolin";
inline constexpr const char* kWebAppAddress = "https://" TAVOLIN_APP_HOST "/";
inline constexpr const char* kRemotePattern = "https://" TAVOLIN_APP_HOST "/*";
inline constexpr const char* kHiddenArgument = "--hidden";
inline constexpr const char* kMainLabel = "main";

// Builds the run-time context from what the executable carries.
shell::Result<shell::Context> build_context();
// The five global page API scripts, in order.
std::vector<std::string> global_api_scripts();
// The command permissions in force (one capability, resolved).
shell::Result<shell::acl::CommandAccessTable> access_table();

// The builder with the services and the setup hook, in their order.
shell::Builder assemble();
// The entry routine: never returns.
[[noreturn]] void run();
using BackendFactory = std::function<shell::Result<std::unique_ptr<shell::Backend>>()>;
// Builds the context, then the backend and the app on it, and runs it.
[[noreturn]] void launch(shell::Builder builder, const BackendFactory& make_backend);

// Setup hook and the Main window's hooks.
shell::Status setup(shell::AppHandle& app);
bool is_hidden_start(const std::vector<std::optional<std::string>>& args);
shell::PermissionAnswer on_permission(shell::PermissionKind kind);
bool on_navigation(const shell::Url& url);
// Whether url is on one of the service's hosts (the navigation hook's first
// step, without its hand-over).
bool is_service_page(const shell::Url& url);

// First start for this user: start at login on, once.
void first_run(shell::AppHandle& app);

// Tray icon and menu.
shell::Status build_tray(shell::AppHandle& app);
void on_tray_menu(shell::AppHandle& app, const std::string& id);
void on_tray_event(shell::AppHandle& app, const shell::TrayEvent& event);
// Whether a tray host shows the tray icon now.
bool tray_shown();
// The web app's unread badge on the tray icon and in its tooltip.
void show_badge(shell::AppHandle& app, const std::optional<shell::Badge>& badge);
std::string badge_tooltip(const std::optional<shell::Badge>& badge);

// Window lifecycle.
void show_main_window(shell::AppHandle& app);
void attach_window_listener(shell::Window& window);
void on_second_instance(shell::AppHandle& app, std::vector<std::string> args, std::string cwd);

}  // namespace tavolin
