// Dispatcher time per event on a private 1920×1080 Xvfb screen with two monitors: the whole dispatch call
// (field reading, display listing, XTest request). Each benchmark reports p50 and p99 per event in
// microseconds as counters. Goal: p99 under 200 µs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/json.hpp>

#include "base/active_monitor.h"
#include "input/input_dispatcher.h"
#include "xvfb_server.h"

namespace {

void ensure_server() {
    static std::unique_ptr<kvn::testing::XvfbServer> instance = [] {
        std::string error;
        auto started = kvn::testing::XvfbServer::start(1920, 1080, &error);
        if (!started) {
            std::fprintf(stderr, "Xvfb: %s\n", error.c_str());
            std::exit(1);
        }
        started->make_default();
        kvn::testing::run_with_display(started->name(), "xrandr --setmonitor left 1280/320x1080/270+0+0 screen");
        kvn::testing::run_with_display(started->name(), "xrandr --setmonitor right 640/160x480/120+1280+300 none");
        return started;
    }();
}

void report(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void run(benchmark::State& state, const std::vector<boost::json::value>& events,
         std::chrono::microseconds pause = std::chrono::microseconds{0}) {
    ensure_server();
    kvn::input::InputDispatcher dispatcher;
    dispatcher.dispatch(events.front());  // connects the simulator outside the timing
    std::vector<double> micros;
    std::size_t next = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        dispatcher.dispatch(events[next]);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        next = (next + 1) % events.size();
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
    report(state, micros);
}

void BM_DispatchMouseMove(benchmark::State& state) {
    kvn::ACTIVE_MONITOR.store(static_cast<std::uint32_t>(state.range(0)));
    std::vector<boost::json::value> events;
    for (int i = 0; i < 100; ++i) {
        events.push_back(boost::json::object{{"eventType", "mousemove"}, {"nx", i / 100.0}, {"ny", 1.0 - i / 100.0}});
    }
    run(state, events);
}
BENCHMARK(BM_DispatchMouseMove)->Arg(0)->Arg(1)->Iterations(5000);

void BM_DispatchKey(benchmark::State& state) {
    // Letters on the keymap and characters bound to a spare keycode, pressed and released.
    std::vector<boost::json::value> events;
    for (const char* key : {"a", "b", "Enter", "한", "글"}) {
        events.push_back(boost::json::object{{"eventType", "keydown"}, {"key", key}});
        events.push_back(boost::json::object{{"eventType", "keyup"}, {"key", key}});
    }
    run(state, events);
}
BENCHMARK(BM_DispatchKey)->Iterations(5000);

void BM_DispatchWheel(benchmark::State& state) {
    run(state, {boost::json::object{{"eventType", "wheel"}, {"deltaY", 120}}});
}
BENCHMARK(BM_DispatchWheel)->Iterations(2000);

// Back to back, the wheel's many button clicks fill the X connection and a dispatch waits for the server
// to read; a real wheel sends at most about 125 events a second, which this variant paces (8 ms apart).
void BM_DispatchWheelPaced(benchmark::State& state) {
    run(state, {boost::json::object{{"eventType", "wheel"}, {"deltaY", 120}}}, std::chrono::milliseconds{8});
}
BENCHMARK(BM_DispatchWheelPaced)->Iterations(1000);

}  // namespace

BENCHMARK_MAIN();
