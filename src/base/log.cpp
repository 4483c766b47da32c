/*
 * Sets up one spdlog logger per Target, all sharing a single coloured standard-error sink. init
 * replaces any earlier loggers, gives each target the error level, and then applies the KVN_LOG
 * filter. get returns a registered logger and, when none exists yet, registers a fallback under
 * the same lock that init holds.
 */
#include "base/log.h"

#include <array>
#include <cstdlib>
#include <mutex>
#include <string>

#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace kvn::log {
namespace {

// The targets init registers; a target missing from this list would only ever get get's fallback
// logger, which ignores KVN_LOG.
constexpr std::array kTargets = {Target::Lib,      Target::WebrtcSession, Target::Capture, Target::Encoder,
                                 Target::Adaptive, Target::Input,         Target::Signal};

// Serialises init against the fallback creation in get, so no logger name is registered twice.
std::mutex g_init_mutex;

// Any style other than Always or Never, including Auto, maps to spdlog's automatic mode.
spdlog::color_mode to_spdlog(ColorStyle style) {
    switch (style) {
        case ColorStyle::Always: return spdlog::color_mode::always;
        case ColorStyle::Never: return spdlog::color_mode::never;
        case ColorStyle::Auto: break;
    }
    return spdlog::color_mode::automatic;
}

}  // namespace

std::string_view target_name(Target target) {
    switch (target) {
        case Target::Lib: return "kavendel_lite_lib";
        case Target::WebrtcSession: return "kavendel_lite_lib::webrtc_session";
        case Target::Capture: return "kavendel_lite_lib::capture";
        case Target::Encoder: return "kavendel_lite_lib::encoder";
        case Target::Adaptive: return "kavendel_lite_lib::adaptive";
        case Target::Input: return "kavendel_lite_lib::input";
        case Target::Signal: return "kavendel_signal";
    }
    return "kavendel_lite_lib";
}

// The match is exact and case-sensitive, so "Always" gives Auto.
ColorStyle parse_color_style(std::string_view text) {
    if (text == "always") return ColorStyle::Always;
    if (text == "never") return ColorStyle::Never;
    return ColorStyle::Auto;
}

// An unset variable keeps the default; the filter view points at the environment's own storage,
// which stays valid while the environment is unchanged.
Options options_from_env() {
    Options options;
    if (const char* filter = std::getenv("KVN_LOG")) options.filter = filter;
    if (const char* style = std::getenv("KVN_LOG_STYLE")) options.color = parse_color_style(style);
    return options;
}

void init(const Options& options) {
    std::lock_guard lock(g_init_mutex);
    // One sink shared by every logger keeps lines from different targets from interleaving
    // mid-line.
    auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(to_spdlog(options.color));
    // The pattern is timestamp with sub-second part, the level padded to five columns in colour,
    // the logger name, then the message.
    sink->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%-5l%$ %n: %v");
    // Dropping the earlier loggers first lets registration below reuse the same names on a
    // repeated call.
    spdlog::drop_all();
    // Default when nothing is set: errors only.
    spdlog::set_level(spdlog::level::err);
    for (Target target : kTargets) {
        auto logger = std::make_shared<spdlog::logger>(std::string(target_name(target)), sink);
        logger->set_level(spdlog::level::err);
        spdlog::register_logger(logger);
    }
    // load_levels changes only loggers already registered, so it must run after the loop above.
    if (!options.filter.empty()) {
        // Same "global,name=level" syntax as spdlog's own SPDLOG_LEVEL; applies to registered loggers.
        spdlog::cfg::helpers::load_levels(std::string(options.filter));
    }
}

std::shared_ptr<spdlog::logger> get(Target target) {
    // The fast path takes no lock; spdlog's registry does its own locking.
    auto logger = spdlog::get(std::string(target_name(target)));
    if (logger) return logger;
    std::lock_guard lock(g_init_mutex);
    // The check is repeated under the lock because init or another get may have registered this
    // name in the meantime.
    logger = spdlog::get(std::string(target_name(target)));
    if (logger) return logger;
    // This fallback uses its own sink with automatic colour and the error level, and KVN_LOG is
    // not applied to it.
    auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    logger = std::make_shared<spdlog::logger>(std::string(target_name(target)), sink);
    logger->set_level(spdlog::level::err);
    spdlog::register_logger(logger);
    return logger;
}

}  // namespace kvn::log
