/*
 * Adds a recording sink to one logger on construction and removes it on destruction. While the
 * capture lives the logger runs at trace level, and its previous level comes back afterwards. The
 * sink copies each message's level and payload under its own mutex. records() returns a copy taken
 * under that same mutex, and contains() searches that copy for an exact level and text match.
 */
#pragma once
// Collects the records of one log target while alive (at every level), for tests that check texts.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "base/log.h"

namespace kvn::encoder::test {

class LogCapture {
public:
    // The sink is appended to the logger's existing sinks, so output already configured keeps
    // flowing during the capture.
    explicit LogCapture(log::Target target) : logger_(log::get(target)), sink_(std::make_shared<Sink>()) {
        previous_level_ = logger_->level();
        logger_->sinks().push_back(sink_);
        logger_->set_level(spdlog::level::trace);
    }
    ~LogCapture() {
        auto& sinks = logger_->sinks();
        // Erase-remove drops only this capture's sink; other sinks added meanwhile stay in place.
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
        logger_->set_level(previous_level_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    struct Record {
        spdlog::level::level_enum level;
        std::string text;
    };
    std::vector<Record> records() const {
        std::lock_guard lock(sink_->records_mutex);
        return sink_->records;
    }
    bool contains(spdlog::level::level_enum level, const std::string& text) const {
        for (const Record& r : records()) {
            if (r.level == level && r.text == text) return true;
        }
        return false;
    }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        mutable std::mutex records_mutex;
        std::vector<Record> records;

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override {
            std::lock_guard lock(records_mutex);
            // Only the payload is kept, not the formatted line, so texts in tests carry no
            // timestamp or level prefix.
            records.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
        }
        void flush_() override {}
    };

    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<Sink> sink_;
    spdlog::level::level_enum previous_level_;
};

}  // namespace kvn::encoder::test
