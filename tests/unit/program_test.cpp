// The program's assembly, setup hook, tray, lifecycle and first run, against
// the in-memory platform.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "fake_platform.h"
#include "fake_relay.h"
#include "src/services/services.h"
#include "src/services/single_instance.h"
#include "shell/app_state.h"
#include "src/program.h"
#include "tests/unit/temp_files.h"

namespace {

namespace fs = std::filesystem;

// Start at login as a recording switch.
class FakeAutostart : public tavolin::services::Autostart {
public:
    explicit FakeAutostart(std::shared_ptr<fake::Log> log) : log_(std::move(log)) {}
    // The flag is set even when fail_writes makes the call report an error, so a test can see the
    // attempt and the state it leaves.
    shell::Status enable() override {
        log_->add("autostart enable");
        on = true;
        return fail_writes ? shell::Status(shell::Error{"denied"}) : shell::Status();
    }
    shell::Status disable() override {
        log_->add("autostart disable");
        on = false;
        return fail_writes ? shell::Status(shell::Error{"denied"}) : shell::Status();
    }
    shell::Result<bool> is_enabled() override {
        // A failing query reports an error whatever the value of on.
        if (fail_query) return shell::Error{"unreadable"};
        return on;
    }
    // These are public so that a test can switch the stored state and either kind of failure
    // directly.
    bool on = false, fail_query = false, fail_writes = false;

private:
    std::shared_ptr<fake::Log> log_;
};

// Builds the program's real context, then sets the window icon to 16×16 pixels of four bytes each,
// every byte 0xff, so the tray always has an icon to use.
shell::Context test_context() {
    auto c = tavolin::build_context();
    // EXPECT and not ASSERT, because this helper returns a value; a failure is recorded and
    // value() is still taken.
    EXPECT_TRUE(c.ok());
    shell::Context ctx = std::move(c.value());
    ctx.default_window_icon = shell::Icon{std::vector<uint8_t>(4 * 16 * 16, 0xff), 16, 16};
    return ctx;
}

// An app on the fake platform, built with the program's setup hook and a
// recording start-at-login switch.
struct Rig {
    // One log is shared by the backend and the autostart fake, so the order of their calls can be
    // compared by index.
    std::shared_ptr<fake::Log> log = std::make_shared<fake::Log>();
    // These point into objects the app owns after build, and they stay valid only while app lives.
    fake::Backend* backend = nullptr;
    FakeAutostart* autostart = nullptr;
    std::unique_ptr<shell::App> app;

    // The default context is built again for each Rig, so a test may change its own copy without
    // affecting others.
    explicit Rig(fake::Options options, shell::Context context = test_context()) {
        auto b = std::make_unique<fake::Backend>(std::move(options), log);
        backend = b.get();
        auto a = std::make_unique<FakeAutostart>(log);
        autostart = a.get();
        shell::Builder builder;
        builder.add_service(std::move(a)).setup(tavolin::setup);
        auto built = builder.build(std::move(context), std::move(b));
        EXPECT_TRUE(built.ok());
        app = std::move(built.value());
    }
    shell::AppHandle& handle() { return app->handle(); }
    // Runs the program's setup hook directly on the built app's handle.
    shell::Status setup() { return tavolin::setup(handle()); }
    // Uses at(), so it throws if the main window has not been created yet.
    fake::Window& main() { return *backend->windows.at("main"); }
};

TEST(Assembly, RegistersTheServicesInOrder) {
    // Uses the program's own assembly on the real backend, so the order checked is the one the
    // program ships with.
    auto built = tavolin::assemble().build(test_context(), shell::make_backend().value());
    ASSERT_TRUE(built.ok()) << built.error().message;
    std::vector<std::string> names;
    for (auto& s : built.value()->handle().state().services) names.emplace_back(s->name());
    EXPECT_EQ(names, (std::vector<std::string>{"single-instance", "autostart", "notification", "opener", "window-state",
                                                  "badge"}));
}

// Notes its exit in a shared list.
class Exiting : public shell::Service {
public:
    // Keeps a reference to the caller's vector, which must outlive the app.
    Exiting(std::string name, std::vector<std::string>& exits) : name_(std::move(name)), exits_(exits) {}
    std::string_view name() const override { return name_; }
    void on_exit(shell::AppHandle&) override { exits_.push_back(name_); }

private:
    std::string name_;
    std::vector<std::string>& exits_;
};

TEST(Assembly, ExitHooksRunLastRegisteredFirst) {
    // So the single instance, registered first, lets a new copy in only once
    // the window state, registered last, is written.
    std::vector<std::string> exits;
    shell::Builder builder;
    for (const char* name : {"single-instance", "autostart", "window-state"})
        builder.add_service(std::make_unique<Exiting>(name, exits));
    auto built = builder.build(test_context(), shell::make_backend().value());
    ASSERT_TRUE(built.ok());
    // shut_down runs every on_exit hook, and the recorded order is the reverse of registration.
    built.value()->shut_down();
    EXPECT_EQ(exits, (std::vector<std::string>{"window-state", "autostart", "single-instance"}));
    // The web host holds the app that holds it; with the runtime's threads
    // gone nothing else does, and the leak check would see the pair.
    built.value()->handle().state().web.reset();
}

TEST(Assembly, ContextCarriesTheBuiltInConfiguration) {
    // The built-in identity: product, identifier and package names and a 1.1.0 version with no
    // pre-release or build part.
    auto c = tavolin::build_context();
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->config.product_name, "Tavolin");
    EXPECT_EQ(c->config.identifier, "com.tavolin.desktop");
    EXPECT_EQ(c->package.name, "Tavolin");
    EXPECT_EQ(c->package.description, "Tavolin desktop");
    EXPECT_EQ(c->package.package_name, "tavolin");
    EXPECT_EQ(c->package.version.major, 1u);
    EXPECT_EQ(c->package.version.minor, 1u);
    EXPECT_EQ(c->package.version.patch, 0u);
    EXPECT_TRUE(c->package.version.pre.empty());
    EXPECT_TRUE(c->package.version.build.empty());
}

TEST(SetupHook, CreatesTheMainWindowThenListenerFirstRunAndTray) {
    // An empty folder serves as the roaming root, so the first-run marker lands at
    // com.tavolin.desktop/.launched beneath it.
    fs::path roaming = fresh_folder("order");
    fake::Options options;
    options.roaming = roaming;
    // This is set after the Rig is built, because before_tray only runs during setup(), and by
    // then it points at rig.
    Rig* rig_ptr = nullptr;
    bool marker_before_tray = false, listener_before_tray = false;
    // Runs just before the tray is made. It records whether the marker is already written and
    // whether request_close is already answered, meaning the close listener is in place.
    options.before_tray = [&] {
        marker_before_tray = fs::exists(roaming / "com.tavolin.desktop" / ".launched");
        listener_before_tray = rig_ptr->main().request_close();
    };
    Rig rig(options);
    rig_ptr = &rig;
    ASSERT_TRUE(rig.setup().ok());

    // Window creation must be the first logged call, and the first run's autostart enable must
    // come before the tray.
    EXPECT_EQ(rig.log->index("create_window main"), 0);
    EXPECT_LT(rig.log->index("autostart enable"), rig.log->index("create_tray tray"));
    EXPECT_TRUE(marker_before_tray);
    EXPECT_TRUE(listener_before_tray);

    const shell::WindowConfig& c = rig.backend->configs.at("main");
    // The address is joined at compile time from the configured host.
    EXPECT_EQ(c.url, "https://" TAVOLIN_APP_HOST "/");
    EXPECT_EQ(c.title, "Tavolin");
    EXPECT_EQ(c.inner_size.width, 1280);
    EXPECT_EQ(c.inner_size.height, 820);
    ASSERT_TRUE(c.min_inner_size);
    EXPECT_EQ(c.min_inner_size->width, 420);
    EXPECT_EQ(c.min_inner_size->height, 600);
    EXPECT_TRUE(c.visible);
    EXPECT_TRUE(c.on_navigation && c.on_permission && c.is_own_page);
    fs::remove_all(roaming);
}

TEST(SetupHook, HiddenStartOnlyForTheExactArgument) {
    using Args = std::vector<std::optional<std::string>>;
    struct Case {
        Args args;
        bool hidden;
    } cases[] = {
        {{"tavolin", "--hidden"}, true},
        {{"--hidden", "x"}, true},
        {{"tavolin", "a", "--hidden", "b"}, true},
        {{"tavolin"}, false},
        {{"tavolin", "--HIDDEN"}, false},
        {{"tavolin", "--hidden=1"}, false},
        {{"tavolin", "-hidden"}, false},
        {{"tavolin", "--hiddenx"}, false},
        {{"tavolin", std::nullopt, "--hidden"}, true},
        {{"tavolin", std::nullopt}, false},
    };
    // The match is exact and case sensitive, and it counts at any position, including the first.
    for (const auto& c : cases) EXPECT_EQ(tavolin::is_hidden_start(c.args), c.hidden);

    // End to end: the flag makes the window config invisible, and the created window stays hidden.
    fake::Options options;
    options.args = {"tavolin", "--hidden"};
    Rig rig(options);
    ASSERT_TRUE(rig.setup().ok());
    EXPECT_FALSE(rig.backend->configs.at("main").visible);
    EXPECT_FALSE(rig.main().visible);
}

TEST(SetupHook, AllowsCameraAndMicrophoneAndLeavesTheRestToTheWebView) {
    using K = shell::PermissionKind;
    // Only microphone and camera are answered Allow; every other kind listed is left at Default.
    for (K k : {K::Microphone, K::Camera}) EXPECT_EQ(tavolin::on_permission(k), shell::PermissionAnswer::Allow);
    for (K k : {K::Unknown, K::Geolocation, K::Notifications, K::OtherSensors, K::ClipboardRead,
                K::MultipleAutomaticDownloads, K::FileReadWrite, K::Autoplay, K::LocalFonts,
                K::MidiSystemExclusiveMessages, K::WindowManagement})
        EXPECT_EQ(tavolin::on_permission(k), shell::PermissionAnswer::Default);
}

// A window failure stops setup before any tray is made, and the backend's message is passed on
// unchanged.
TEST(SetupHook, PassesOnAWindowOrTrayFailure) {
    fake::Options no_window;
    no_window.fail_create_window = true;
    Rig a(no_window);
    auto st = a.setup();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message, "no display");
    EXPECT_FALSE(a.log->has("create_tray tray"));

    fake::Options no_tray;
    no_tray.fail_create_tray = true;
    Rig b(no_tray);
    st = b.setup();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message, "no notification area");
}

using FatalDeathTest = ::testing::Test;

// The anchored pattern requires this single line on stderr and nothing else, with exit code 1.
TEST_F(FatalDeathTest, SetupFailureEndsTheProcessWithItsMessage) {
    EXPECT_EXIT(
        {
            fake::Options options;
            options.fail_create_window = true;
            tavolin::launch(tavolin::assemble(), [&]() -> shell::Result<std::unique_ptr<shell::Backend>> {
                return std::unique_ptr<shell::Backend>(std::make_unique<fake::Backend>(options, std::make_shared<fake::Log>()));
            });
        },
        ::testing::ExitedWithCode(1), "^Failed to setup app: error encountered during setup hook: no display\n$");
}

// An init failure makes build fail, and launch reports it under its start-failure prefix, not the
// setup one.
TEST_F(FatalDeathTest, BuildFailureEndsTheProcessWithItsMessage) {
    struct Broken : shell::Service {
        std::string_view name() const override { return "broken"; }
        shell::Status init(shell::AppHandle&) override { return shell::Error{"cannot read the executable path"}; }
    };
    EXPECT_EXIT(
        {
            shell::Builder builder;
            builder.add_service(std::make_unique<Broken>());
            tavolin::launch(std::move(builder), []() -> shell::Result<std::unique_ptr<shell::Backend>> {
                return std::unique_ptr<shell::Backend>(
                    std::make_unique<fake::Backend>(fake::Options{}, std::make_shared<fake::Log>()));
            });
        },
        ::testing::ExitedWithCode(1), "^Tavolin failed to start: cannot read the executable path\n$");
}

// The factory ends the process through fatal if the icon has not been read yet, so the test shows
// that launch builds the context first. Its error is then reported like any build failure.
TEST_F(FatalDeathTest, ABackendThatCannotBeMadeEndsLikeAnyStartFailureAndComesAfterTheContext) {
    EXPECT_EXIT(
        {
            int icons_before = fake::icon_reads();
            tavolin::launch(tavolin::assemble(), [&]() -> shell::Result<std::unique_ptr<shell::Backend>> {
                // The icon is decoded with the context, before the backend
                // may change how the process sees the display's scale.
                if (fake::icon_reads() == icons_before) shell::fatal("the backend came before the context");
                return shell::Error{"cannot create the event loop's message window"};
            });
        },
        ::testing::ExitedWithCode(1), "^Tavolin failed to start: cannot create the event loop's message window\n$");
}

// Each on_exit prints its name to stderr, so the pattern shows reverse order and a clean exit code
// of 0 after run.
TEST_F(FatalDeathTest, AtExitTheServicesEndInReverseOrderSoTheLockOutlivesTheStateFile) {
    struct Named : shell::Service {
        explicit Named(std::string n) : n_(std::move(n)) {}
        std::string_view name() const override { return n_; }
        void on_exit(shell::AppHandle&) override { std::fprintf(stderr, "%s\n", n_.c_str()); }
        std::string n_;
    };
    EXPECT_EXIT(
        {
            shell::Builder builder;
            for (const char* n : {"single-instance", "autostart", "notification", "opener", "window-state"})
                builder.add_service(std::make_unique<Named>(n));
            auto built = builder.build(test_context(), shell::make_backend().value());
            built.value()->run();
        },
        ::testing::ExitedWithCode(0), "^window-state\nopener\nnotification\nautostart\nsingle-instance\n$");
}

// Without a default window icon, setup ends the process with code 1 and a message naming it,
// because the tray takes that icon.
TEST_F(FatalDeathTest, TrayWithoutAnIconIsFatal) {
    EXPECT_EXIT(
        {
            shell::Context ctx = test_context();
            ctx.default_window_icon.reset();
            Rig rig(fake::Options{}, std::move(ctx));
            (void)rig.setup();
        },
        ::testing::ExitedWithCode(1), "default window icon");
}

TEST(Tray, MenuHasTheFourItemsInOrder) {
    Rig rig(fake::Options{});
    // Autostart is on before setup, so the check item's initial mark must come from the query.
    rig.autostart->on = true;
    ASSERT_TRUE(rig.setup().ok());
    const shell::TrayConfig& t = rig.backend->tray->config;
    EXPECT_EQ(t.id, "tray");
    EXPECT_EQ(t.tooltip, "Tavolin");
    EXPECT_FALSE(t.menu_on_left_click);
    // The width comes from test_context's 16×16 icon.
    EXPECT_EQ(t.icon.width, 16u);
    using K = shell::MenuItem::Kind;
    ASSERT_EQ(t.menu.size(), 4u);
    EXPECT_TRUE(t.menu[0].kind == K::Normal && t.menu[0].id == "open" && t.menu[0].label == "Open Tavolin");
    EXPECT_TRUE(t.menu[1].kind == K::Check && t.menu[1].id == "login" && t.menu[1].label == "Start at login");
    EXPECT_TRUE(t.menu[1].checked);
    EXPECT_TRUE(t.menu[2].kind == K::Separator);
    EXPECT_TRUE(t.menu[3].kind == K::Normal && t.menu[3].id == "quit" && t.menu[3].label == "Quit");
    for (auto& item : t.menu) EXPECT_TRUE(item.enabled);
}

TEST(Tray, TheBadgeGoesOnTheIconAndIntoTheTooltip) {
    Rig rig(fake::Options{});
    ASSERT_TRUE(rig.setup().ok());
    auto& tray = *rig.backend->tray;
    struct Case {
        std::optional<shell::Badge> badge;
        std::string tooltip;
    };
    // A count is shown after an en dash, a count above 99 shows as "99+", a Badge with no count
    // says only "unread", and no badge restores the plain name.
    for (const Case& c : std::vector<Case>{{shell::Badge{3}, "Tavolin \u2013 3 unread"},
                                           {shell::Badge{120}, "Tavolin \u2013 99+ unread"},
                                           {shell::Badge{}, "Tavolin \u2013 unread"},
                                           {std::nullopt, "Tavolin"}}) {
        tavolin::show_badge(rig.handle(), c.badge);
        // The tray gets the badge as given, 120 included; only the tooltip text caps it.
        EXPECT_EQ(tray.badge, c.badge);
        EXPECT_EQ(tray.config.tooltip, c.tooltip);
    }
}

TEST(Tray, LoginStartsUncheckedWhenTheQueryFails) {
    Rig rig(fake::Options{});
    rig.autostart->on = true;
    rig.autostart->fail_query = true;
    ASSERT_TRUE(rig.setup().ok());
    // The query fails while on is true, so the mark shows the failure as off, not the stored
    // value.
    EXPECT_FALSE(rig.backend->tray->config.menu[1].checked);
}

TEST(Tray, LoginTogglesStartAtLoginAndItsCheckMark) {
    Rig rig(fake::Options{});
    rig.autostart->on = true;
    ASSERT_TRUE(rig.setup().ok());
    auto& menu = rig.backend->tray->config.menu;

    // Each toggle reads the current state and writes its opposite: on becomes off with the mark
    // cleared, then on again.
    tavolin::on_tray_menu(rig.handle(), "login");
    EXPECT_FALSE(rig.autostart->on);
    EXPECT_FALSE(menu[1].checked);
    tavolin::on_tray_menu(rig.handle(), "login");
    EXPECT_TRUE(rig.autostart->on);
    EXPECT_TRUE(menu[1].checked);

    // A failing query counts as off, so the toggle turns it on; a failing
    // write still leaves the mark the user asked for.
    rig.autostart->fail_query = true;
    rig.autostart->fail_writes = true;
    tavolin::on_tray_menu(rig.handle(), "login");
    // The last line logged is the mark being set, after the enable attempt that failed.
    EXPECT_EQ(rig.log->lines.back(), "set_checked login true");
}

TEST(Tray, QuitExitsWithZeroEvenWhileHidden) {
    Rig rig(fake::Options{});
    ASSERT_TRUE(rig.setup().ok());
    (void)rig.main().hide();
    // The backend records exit code 0. An unknown id is then passed to show it is taken without a
    // crash.
    tavolin::on_tray_menu(rig.handle(), "quit");
    EXPECT_EQ(rig.backend->quit_code, 0);
    tavolin::on_tray_menu(rig.handle(), "nothing");
}

TEST(Tray, OnlyALeftButtonReleaseShowsTheWindow) {
    Rig rig(fake::Options{});
    ASSERT_TRUE(rig.setup().ok());
    using E = shell::TrayEvent;
    // A left press, right and middle releases, a left double click and pointer enter, move and
    // leave must all leave the window hidden.
    E ignored[] = {{E::Kind::Click, E::Button::Left, E::State::Down}, {E::Kind::Click, E::Button::Right, E::State::Up},
                   {E::Kind::Click, E::Button::Middle, E::State::Up}, {E::Kind::DoubleClick, E::Button::Left, E::State::Up},
                   {E::Kind::Enter}, {E::Kind::Move}, {E::Kind::Leave}};
    (void)rig.main().hide();
    for (const auto& e : ignored) tavolin::on_tray_event(rig.handle(), e);
    EXPECT_FALSE(rig.main().visible);
    // Only a click whose left button is released shows the window.
    tavolin::on_tray_event(rig.handle(), {E::Kind::Click, E::Button::Left, E::State::Up});
    EXPECT_TRUE(rig.main().visible);
}

TEST(Lifecycle, CloseHidesInsteadOfClosing) {
    Rig rig(fake::Options{});
    ASSERT_TRUE(rig.setup().ok());
    ASSERT_TRUE(rig.main().visible);
    // A close request is answered true and hides the window instead.
    EXPECT_TRUE(rig.main().request_close());
    EXPECT_FALSE(rig.main().visible);
    // When hide fails, the request is still answered true, so the window is not closed either way.
    rig.main().failing = {"hide"};
    EXPECT_TRUE(rig.main().request_close());
}

TEST(Lifecycle, CloseMinimisesWhileNoTrayShowsTheIcon) {
    Rig rig(fake::Options{});
    ASSERT_TRUE(rig.setup().ok());
    fake::Window& w = rig.main();
    // The host goes away and comes back while the app runs.
    for (bool shown : {false, true, false}) {
        // The tray icon's visibility is switched off, on and off again while the app runs.
        rig.backend->tray->on_screen = shown;
        (void)w.show();
        (void)w.unminimize();
        // The window is shown and restored first, and the log cleared, so only the close's own
        // call is compared.
        rig.log->lines.clear();
        EXPECT_TRUE(w.request_close());
        // Each close makes exactly one call: hide while the tray icon is on screen, minimize while
        // it is not. A minimized window stays visible.
        EXPECT_EQ(rig.log->lines, std::vector<std::string>{shown ? "hide main" : "minimize main"}) << shown;
        EXPECT_EQ(w.visible, !shown);
        EXPECT_EQ(w.minimized, !shown);
    }
}

TEST(Lifecycle, ShowMainWindowRestoresShowsAndFocusesIgnoringFailures) {
    Rig rig(fake::Options{});
    ASSERT_TRUE(rig.setup().ok());
    fake::Window& w = rig.main();
    w.minimized = true;
    w.visible = false;
    w.failing = {"unminimize"};
    rig.log->lines.clear();
    // A later copy's "--hidden" is not applied: the window is still restored, shown and focused in
    // that order, and the failing unminimize does not stop the rest.
    tavolin::on_second_instance(rig.handle(), {"tavolin", "--hidden"}, "/tmp");
    EXPECT_EQ(rig.log->lines, (std::vector<std::string>{"unminimize main", "show main", "set_focus main"}));
    EXPECT_TRUE(w.visible);
}

TEST(Lifecycle, ASecondStartWhileTheWindowIsBeingMadeShowsItOnceItExists) {
    // A hidden start, so that only the later copy's start can show the window.
    fake::RelayScript script;
    fake::Options options;
    options.args = {"tavolin", "--hidden"};
    // The message arrives while the window is being created, so it comes before setup has
    // finished.
    options.while_creating_window = [&] {
        using namespace std::string_literals;
        // The "s" literal keeps the embedded NUL, which separates the working folder from the
        // executable path; a plain C string would end at it.
        script.receiver(tavolin::services::relay::kNulSeparated, "C:\\w\0C:\\tavolin.exe"s);
    };
    auto log = std::make_shared<fake::Log>();
    auto backend = std::make_unique<fake::Backend>(options, log);
    fake::Backend* b = backend.get();
    shell::Builder builder;
    // The single-instance service gets the program's second-instance handler, a factory that makes
    // a fake relay over the script, and an empty third callback.
    builder.add_service(tavolin::services::relay::single_instance(
                            tavolin::on_second_instance, [&] { return std::make_unique<fake::Relay>(script); }, [] {}))
        .setup([&](shell::AppHandle& app) {
            shell::Status st = tavolin::setup(app);
            // Not before the setup hook is done.
            EXPECT_FALSE(b->windows.at("main")->visible);
            return st;
        });
    auto built = builder.build(test_context(), std::move(backend));
    ASSERT_TRUE(built.ok());
    // After ready() the held message shows the window, and focus comes after the tray is created.
    built.value()->ready();
    EXPECT_TRUE(b->windows.at("main")->visible);
    EXPECT_GT(log->index("set_focus main"), log->index("create_tray tray"));
}

TEST(Lifecycle, ShowMainWindowWithoutAWindowDoesNothing) {
    Rig rig(fake::Options{});
    // Before setup there is no main window, so nothing is attempted and nothing is logged.
    tavolin::show_main_window(rig.handle());
    EXPECT_TRUE(rig.log->lines.empty());
}

// The first call turns autostart on and writes "1" as the marker; a second app on the same roaming
// folder finds it and leaves autostart alone.
TEST(FirstRun, TurnsStartAtLoginOnOnceAndLeavesTheMarker) {
    fs::path roaming = fresh_folder("first");
    fake::Options options;
    options.roaming = roaming;
    {
        Rig rig(options);
        tavolin::first_run(rig.handle());
        EXPECT_TRUE(rig.autostart->on);
        // Read in binary so the comparison is of the exact bytes.
        std::ifstream in(roaming / "com.tavolin.desktop" / ".launched", std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        EXPECT_EQ(content.str(), "1");
    }
    {
        // The user's choice stands on later starts.
        Rig rig(options);
        tavolin::first_run(rig.handle());
        EXPECT_FALSE(rig.log->has("autostart enable"));
    }
    fs::remove_all(roaming);
}

TEST(FirstRun, AnyEntryCountsAsTheMarkerAndFailuresAreIgnored) {
    fs::path roaming = fresh_folder("dir");
    // The marker is a directory here, and any entry at that path counts.
    fs::create_directories(roaming / "com.tavolin.desktop" / ".launched");
    fake::Options options;
    options.roaming = roaming;
    Rig with_dir(options);
    tavolin::first_run(with_dir.handle());
    EXPECT_FALSE(with_dir.log->has("autostart enable"));
    fs::remove_all(roaming);

    // With no roaming folder set, first_run does not enable autostart.
    Rig unresolved(fake::Options{});
    tavolin::first_run(unresolved.handle());
    EXPECT_FALSE(unresolved.log->has("autostart enable"));

    // The enable fails and the folder cannot be made: still no error, and the
    // next start tries again.
    fs::path blocked = fresh_folder("blocked");
    { std::ofstream(blocked.string()) << "a file where the folder should be"; }
    // The roaming root is a regular file, so the marker's folder cannot be made and the enable
    // fails as well; no marker is written, and each call tries the enable again.
    fake::Options b;
    b.roaming = blocked;
    Rig rig(b);
    rig.autostart->fail_writes = true;
    tavolin::first_run(rig.handle());
    tavolin::first_run(rig.handle());
    EXPECT_EQ(std::count(rig.log->lines.begin(), rig.log->lines.end(), "autostart enable"), 2);
    fs::remove(blocked);
}

TEST(StartPage, IsTheOnlyAssetAndExpandsToTheFileByteForByte) {
    auto c = tavolin::build_context();
    ASSERT_TRUE(c.ok());
    // The file must contain the production address, because replace would throw if find returned
    // npos.
    std::ifstream in(TAVOLIN_SOURCE_DIR "/web/index.html", std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string address = "https://app.tavolin.com/";
    file.replace(file.find(address), address.size(), "https://" TAVOLIN_APP_HOST "/");

    auto page = c->assets.get("/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(std::string(page->begin(), page->end()), file);
    // The byte count only holds for the production host, since any other host changes the length.
    if (std::string(TAVOLIN_APP_HOST) == "app.tavolin.com") {
        EXPECT_EQ(page->size(), 375u);
    }
    // Exactly one asset is stored, and lookups match the key exactly: no missing slash, root
    // alias, other extension or other case.
    EXPECT_EQ(c->assets.stored.size(), 1u);
    for (const char* key : {"index.html", "/", "/index.htm", "/INDEX.HTML", ""}) EXPECT_FALSE(c->assets.get(key)) << key;
}

TEST(Version, ParsesSemanticVersionsStrictly) {
    auto v = shell::parse_version("1.2.3-rc.1+build.5");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->pre, "rc.1");
    EXPECT_EQ(v->build, "build.5");
    // Rejected forms: missing or extra parts, leading zeros in a number or a numeric pre-release
    // part, a "v" prefix, an empty pre-release, and parts that are not numbers or are empty.
    for (const char* bad : {"", "1", "1.1", "1.1.0.0", "01.1.0", "v1.1.0", "1.1.0-", "1.1.0-01", "1.1.x", "1..0"})
        EXPECT_FALSE(shell::parse_version(bad).ok()) << bad;
}

}  // namespace
