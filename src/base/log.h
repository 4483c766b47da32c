#pragma once
// Logging set-up shared by every native module: one spdlog logger per target, a level filter read
// from KVN_LOG (e.g. "error,kavendel_lite_lib::adaptive=debug") and a colour style from KVN_LOG_STYLE.
// Thread: init() once from main before other threads start; loggers are thread-safe afterwards.

#include <memory>
#include <string_view>

#include <spdlog/spdlog.h>

namespace kvn::log {

enum class Target { Lib, WebrtcSession, Capture, Encoder, Adaptive, Input, Signal };

/// The logger name that records carry, e.g. "kavendel_lite_lib::capture".
std::string_view target_name(Target target);

enum class ColorStyle { Auto, Always, Never };

struct Options {
    std::string_view filter;  // KVN_LOG syntax; empty means errors only
    ColorStyle color = ColorStyle::Auto;
};

/// Reads KVN_LOG and KVN_LOG_STYLE from the environment.
Options options_from_env();

/// Creates every target's logger writing to standard error. Safe to call again (tests): the
/// previous loggers are replaced.
void init(const Options& options);

/// The logger of a target; never null (falls back to a logger created on demand).
std::shared_ptr<spdlog::logger> get(Target target);

/// Parses a colour style name; unknown names give Auto.
ColorStyle parse_color_style(std::string_view text);

}  // namespace kvn::log
