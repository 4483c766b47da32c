// Fuzz entry over the signaling message handling: arbitrary frames from four connections into a
// real Hub, in memory. One input is a script of lines:
//   "N:<frame>"  connection N (0-3) sends <frame> as one text frame
//   "!N"         connection N goes away and a new one takes its slot
//   "~"          pending request timers fire
// Any other line is sent whole by connection 0. "$S" in a frame stands for the last session ID the
// server handed out (they are random, so a fuzzer could not guess them). After every step the hub's registries must agree,
// and everything the server sent must be a JSON object with a string "type".

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>

#include "signaling/hub.h"

namespace {

using kvn::signaling::ConnectionId;
using kvn::signaling::Hub;

class RecordingPeer final : public kvn::signaling::Peer {
public:
    explicit RecordingPeer(std::string& last_session) : last_session_(last_session) {}

    void send(std::shared_ptr<const std::string> frame) override {
        boost::system::error_code ec;
        const auto value = boost::json::parse(*frame, ec);
        const auto* object = ec ? nullptr : value.if_object();
        const auto* type = object ? object->if_contains("type") : nullptr;
        // The server must never send anything a client cannot read.
        if (!type || !type->is_string()) std::abort();
        if (const auto* session = object->if_contains("sessionId"); session && session->is_string()) {
            last_session_ = std::string(session->get_string());
        }
    }
    void close_going_away() override {}

private:
    std::string& last_session_;
};

std::string substitute_session(std::string_view frame, const std::string& session) {
    std::string text(frame);
    for (auto at = text.find("$S"); at != std::string::npos; at = text.find("$S", at + session.size())) {
        text.replace(at, 2, session);
    }
    return text;
}

constexpr std::size_t kConnections = 4;
// Inputs longer than this are cut: longer scripts explore nothing new and slow the fuzzer down.
constexpr std::size_t kMaxInputBytes = 64 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    boost::asio::io_context io;
    kvn::signaling::HubOptions options;
    options.request_timeout = std::chrono::milliseconds(0);  // "~" fires every waiting request at once
    auto hub = std::make_shared<Hub>(io.get_executor(), options);

    std::string last_session;
    std::array<std::shared_ptr<RecordingPeer>, kConnections> peers;
    std::array<ConnectionId, kConnections> ids{};
    for (std::size_t i = 0; i < kConnections; ++i) {
        peers[i] = std::make_shared<RecordingPeer>(last_session);
        ids[i] = hub->join(peers[i], "192.0.2." + std::to_string(i % 2));  // two share an address
    }

    std::string_view input(reinterpret_cast<const char*>(data), std::min(size, kMaxInputBytes));
    while (!input.empty()) {
        const auto end = input.find('\n');
        const std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);

        if (line == "~") {
            io.poll();
            io.restart();
        } else if (line.size() == 2 && line[0] == '!' && line[1] >= '0' && line[1] < '0' + static_cast<char>(kConnections)) {
            const auto slot = static_cast<std::size_t>(line[1] - '0');
            hub->leave(ids[slot]);
            peers[slot] = std::make_shared<RecordingPeer>(last_session);
            ids[slot] = hub->join(peers[slot], "192.0.2." + std::to_string(slot % 2));
        } else if (line.size() >= 2 && line[1] == ':' && line[0] >= '0' && line[0] < '0' + static_cast<char>(kConnections)) {
            hub->on_frame(ids[static_cast<std::size_t>(line[0] - '0')], substitute_session(line.substr(2), last_session));
        } else {
            hub->on_frame(ids[0], substitute_session(line, last_session));
        }
        if (!hub->consistent()) std::abort();
    }
    for (ConnectionId id : ids) hub->leave(id);
    io.poll();
    if (!hub->consistent() || hub->connection_count() != 0) std::abort();
    return 0;
}
