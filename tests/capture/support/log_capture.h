#pragma once
// Test support: records what one log target writes, so tests can check the system's own log lines.
// Attach before starting threads that log and drop it after they ended (spdlog's sink list is not locked).

#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"

namespace kvn::testing {

class LogCapture {
public:
    explicit LogCapture(log::Target target, spdlog::level::level_enum level = spdlog::level::trace)
        : logger_(log::get(target)), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(kLines)),
          previous_level_(logger_->level()) {
        sink_->set_pattern("%l %v");
        logger_->sinks().push_back(sink_);
        logger_->set_level(level);
    }
    ~LogCapture() {
        auto& sinks = logger_->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
        logger_->set_level(previous_level_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    /// Lines as "level message", e.g. "error Capture loop error: Monitor not found".
    std::vector<std::string> lines() const { return sink_->last_formatted(); }

    bool contains(const std::string& line) const {
        const auto all = lines();
        return std::any_of(all.begin(), all.end(), [&](const std::string& l) {
            return l == line || (l.size() > line.size() && l.compare(0, line.size(), line) == 0 &&
                                 (l[line.size()] == '\n' || l[line.size()] == '\r'));
        });
    }

private:
    static constexpr std::size_t kLines = 256;  // plenty for one test
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    spdlog::level::level_enum previous_level_;
};

}  // namespace kvn::testing
