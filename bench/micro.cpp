// The hot pure functions on the page → native path and at start-up: the
// command access judge, reading a page message, URL parsing, the local
// origin's answer (with its Brotli expansion), the window-state file and the
// relay payload codec.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "program.h"
#include "shell/acl.h"
#include "shell/bridge.h"
#include "shell/local_origin.h"
#include "shell/url.h"
#include "src/services/single_instance.h"
#include "src/services/window_state_file.h"

namespace embedded {
extern const uint8_t asset_index_html[];
extern const size_t asset_index_html_size;
}  // namespace embedded

// The single-instance service's object file names the backend's transport;
// the payload codec needs none.
std::unique_ptr<tavolin::services::relay::RelayTransport> tavolin::services::relay::make_relay_transport() {
    return nullptr;
}

namespace {

using namespace tavolin::services;

const shell::acl::CommandAccessTable& table() {
    static const auto t = [] {
        auto r = tavolin::access_table();
        if (!r) std::abort();
        return std::move(r.value());
    }();
    return t;
}

// What the bridge does for every page command: the caller is classified
// from its page URL, then judged.
void acl_judge(benchmark::State& state, const char* page, const char* command) {
    const auto& t = table();
    for (auto _ : state) {
        auto caller = shell::acl::caller_for("main", "main", page);
        auto grants = shell::acl::judge(t, command, caller);
        benchmark::DoNotOptimize(grants);
    }
}
BENCHMARK_CAPTURE(acl_judge, remote_allowed, "https://" TAVOLIN_APP_HOST "/inbox?tab=2#top",
                  "plugin:notification|notify");
BENCHMARK_CAPTURE(acl_judge, remote_refused, "https://elsewhere.example/page", "plugin:notification|notify");
BENCHMARK_CAPTURE(acl_judge, local, "ossel://localhost/index.html", "plugin:notification|is_permission_granted");

// Page messages of state.range(0) bytes, as the bridge reads them: from the
// web app (all of it, duplicate keys noted) and from a page the table refuses
// (its head). Linear: the same bytes per second at every size.
// (Values of 14 bytes and more, so that a message of 1 MB stays within the
// bound on values and is read to its end.)
enum class Shape {
    Flat,      // one object of many members
    Nested,    // blocks nested 100 deep, side by side
    Repeated,  // one key given again and again, down a path of long keys
    HeadLast,  // a flat payload first, the command and callback ids after it
};

std::string page_message(Shape shape, const std::string& command, size_t bytes) {
    const std::string head = R"("cmd":")" + command + R"(","callback":1,"error":2)";
    std::string payload = R"({"options":{"title":"x","extra":)";
    std::string close = "}}";
    std::string fill;  // repeated until the message has its size
    switch (shape) {
        case Shape::Flat:
        case Shape::HeadLast:
            payload += "{";
            close = R"("end":0})" + close;
            fill = R"("k0123456":"value",)";
            break;
        case Shape::Nested: {
            payload += "[";
            close = "0]" + close;
            std::string block;
            for (int i = 0; i < 100; ++i) block += R"({"key0123456":)";
            block += "0";
            for (int i = 0; i < 100; ++i) block += "}";
            fill = block + ",";
            break;
        }
        case Shape::Repeated: {
            // 100 levels of 100-byte keys, or what fits a small message.
            const int levels = bytes >= 100000 ? 100 : 10, length = bytes >= 100000 ? 100 : 40;
            for (int i = 0; i < levels; ++i) payload += "{\"" + std::string(length, char('a' + i % 26)) + "\":";
            payload += "{";
            close = R"("d0123456789":0})" + std::string(levels, '}') + close;
            fill = R"("d0123456789":0,)";
            break;
        }
    }
    const std::string start = shape == Shape::HeadLast ? R"({"payload":)" : "{" + head + R"(,"payload":)";
    const std::string end = shape == Shape::HeadLast ? "," + head + "}" : "}";
    std::string out = start + payload;
    while (out.size() + fill.size() + close.size() + end.size() <= bytes) out += fill;
    return out + close + end;
}

void page_message_read(benchmark::State& state, Shape shape, bool allowed) {
    const std::string text = page_message(shape, allowed ? "plugin:notification|notify" : "plugin:autostart|enable",
                                          size_t(state.range(0)));
    const auto caller = shell::acl::caller_for("main", "main", tavolin::kWebAppAddress);
    for (auto _ : state) {
        auto m = shell::read_page_message(text, table(), caller);
        if (m.fate == shell::PageMessage::Fate::Drop || (m.fate == shell::PageMessage::Fate::Run) != allowed)
            state.SkipWithError("the message was not read as meant");
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
#define PAGE_MESSAGE_SIZES ->Arg(1 << 10)->Arg(100 << 10)->Arg(1000000)->Unit(benchmark::kMicrosecond)
BENCHMARK_CAPTURE(page_message_read, flat_web_app, Shape::Flat, true) PAGE_MESSAGE_SIZES;
BENCHMARK_CAPTURE(page_message_read, nested_web_app, Shape::Nested, true) PAGE_MESSAGE_SIZES;
BENCHMARK_CAPTURE(page_message_read, repeated_key_web_app, Shape::Repeated, true) PAGE_MESSAGE_SIZES;
BENCHMARK_CAPTURE(page_message_read, head_last_web_app, Shape::HeadLast, true) PAGE_MESSAGE_SIZES;
BENCHMARK_CAPTURE(page_message_read, flat_refused, Shape::Flat, false) PAGE_MESSAGE_SIZES;
BENCHMARK_CAPTURE(page_message_read, repeated_key_refused, Shape::Repeated, false) PAGE_MESSAGE_SIZES;
BENCHMARK_CAPTURE(page_message_read, head_last_refused, Shape::HeadLast, false) PAGE_MESSAGE_SIZES;

void url_parse(benchmark::State& state, const char* input) {
    for (auto _ : state) {
        auto url = shell::parse_url(input);
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK_CAPTURE(url_parse, web_app, "https://" TAVOLIN_APP_HOST "/inbox/42?tab=2#top");
BENCHMARK_CAPTURE(url_parse, idna_and_dots, "HTTPS://B\xC3\xBC" "cher.example:443/a/./b/../c%2e/d?q=\xE2\x82\xAC#f");
BENCHMARK_CAPTURE(url_parse, ipv6, "http://[2001:db8::1]:8080/p");
BENCHMARK_CAPTURE(url_parse, mailto, "mailto:someone@example.com?subject=hi");

void local_origin_answer(benchmark::State& state) {
    shell::AssetTable assets;
    assets.stored.emplace("/index.html", std::span<const uint8_t>(embedded::asset_index_html,
                                                                 embedded::asset_index_html_size));
    size_t bytes = 0;
    for (auto _ : state) {
        auto response = shell::answer_local_request(assets, "ossel://localhost/", "ossel://localhost");
        bytes = response.body.size();
        benchmark::DoNotOptimize(response);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(local_origin_answer);

void local_request_path(benchmark::State& state) {
    for (auto _ : state) {
        auto path = shell::local_request_path("ossel://localhost/some%20dir/page/?x=1#y");
        benchmark::DoNotOptimize(path);
    }
}
BENCHMARK(local_request_path);

WindowStateCache sample_cache() {
    WindowStateCache cache;
    cache["main"] = WindowStateRecord{1280, 800, 120, 80, 100, 60, false, true, true, false};
    return cache;
}

void window_state_parse(benchmark::State& state) {
    const std::string text = format_window_state(sample_cache());
    for (auto _ : state) {
        auto cache = parse_window_state(std::string_view(text));
        benchmark::DoNotOptimize(cache);
    }
}
BENCHMARK(window_state_parse);

void window_state_format(benchmark::State& state) {
    const auto cache = sample_cache();
    for (auto _ : state) {
        auto text = format_window_state(cache);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(window_state_format);

const std::vector<std::string> kArgs = {"/usr/bin/tavolin", "--hidden", "https://" TAVOLIN_APP_HOST "/inbox"};

void relay_encode(benchmark::State& state) {
    for (auto _ : state) {
        auto payload = relay::encode("/home/user/Documents", kArgs);
        benchmark::DoNotOptimize(payload);
    }
}
BENCHMARK(relay_encode);

void relay_decode(benchmark::State& state) {
    const std::string payload = relay::encode("/home/user/Documents", kArgs);
    for (auto _ : state) {
        auto delivery = relay::decode(relay::kNulSeparated, payload);
        benchmark::DoNotOptimize(delivery);
    }
}
BENCHMARK(relay_decode);

}  // namespace

BENCHMARK_MAIN();
