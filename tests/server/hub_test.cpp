// The hub in memory, from several threads at once, as the server's worker threads use it.

#include "signaling/hub.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace {

using kvn::signaling::Hub;

// A Peer that counts the frames sent to it by their "type" field. The mutex guards the counts
// because the hub calls send from the worker threads while the test thread reads them.
// close_going_away does nothing.
class CountingPeer final : public kvn::signaling::Peer {
public:
    void send(std::shared_ptr<const std::string> frame) override {
        std::lock_guard lock(mutex_);
        // at and as_string throw on a frame without a string "type", which would surface in the
        // test.
        const auto type = boost::json::parse(*frame).at("type").as_string();
        ++counts_[std::string(type)];
    }
    void close_going_away() override {}
    int count(const std::string& type) {
        std::lock_guard lock(mutex_);
        // operator[] inserts a zero for a type never seen, so count returns 0 for it.
        return counts_[type];
    }

private:
    std::mutex mutex_;
    std::map<std::string, int> counts_;
};

// Serialises a JSON object into the text that on_frame takes.
std::string frame(const boost::json::object& object) { return boost::json::serialize(object); }

// Four threads each run 200 rounds, each thread with its own host and viewer IDs, so their own
// pairs never collide. The extra request to the next thread's host makes the threads touch each
// other's registry entries.
TEST(SignalHub, ConcurrentPairsKeepTheRegistriesConsistent) {
    boost::asio::io_context io;
    auto hub = std::make_shared<Hub>(io.get_executor(), kvn::signaling::HubOptions{});
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::atomic<int> relayed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string host_id = "10000000" + std::to_string(t);
            const std::string viewer_id = "20000000" + std::to_string(t);
            for (int round = 0; round < kRounds; ++round) {
                auto host = std::make_shared<CountingPeer>();
                auto viewer = std::make_shared<CountingPeer>();
                // join returns the handle that on_frame and leave take for this peer.
                const auto h = hub->join(host, "192.0.2.1");
                const auto v = hub->join(viewer, "192.0.2.2");
                hub->on_frame(h, frame({{"type", "register"}, {"id", host_id}, {"password", "pw"}}));
                hub->on_frame(v, frame({{"type", "register"}, {"id", viewer_id}}));
                // The password matches the host's, so the session forms at once. The host's offer
                // then reaches the viewer, and relayed counts it.
                hub->on_frame(v, frame({{"type", "connect_request"}, {"fromId", viewer_id}, {"toId", host_id}, {"password", "pw"}}));
                hub->on_frame(h, frame({{"type", "offer"}, {"targetId", viewer_id}, {"sdp", "v=0"}}));
                // A request to another thread's host, which may or may not be there right now.
                const std::string other_host = "10000000" + std::to_string((t + 1) % kThreads);
                hub->on_frame(v, frame({{"type", "connect_request"}, {"fromId", viewer_id}, {"toId", other_host}}));
                relayed += viewer->count("offer");
                // Disconnecting every other round, and leaving host first only when the round
                // divides by 3, covers several teardown orders.
                if (round % 2 == 0) hub->on_frame(v, frame({{"type", "disconnect"}, {"sessionId", host_id}}));
                hub->leave(round % 3 == 0 ? h : v);
                hub->leave(round % 3 == 0 ? v : h);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // poll runs any handlers the hub queued on io before consistency is checked.
    io.poll();
    EXPECT_TRUE(hub->consistent());
    EXPECT_EQ(hub->connection_count(), 0u);
    EXPECT_EQ(relayed.load(), kThreads * kRounds) << "every offer inside a session was delivered";
}

// With a 20ms request timeout and no password, the host gets incoming_connection and the request
// waits. run_for lets the timer fire on io, which sends connect_timeout to the viewer. After that,
// the host's offer has no session, so it is counted in dropped_relays instead of being sent.
TEST(SignalHub, RequestTimersRunOnTheGivenExecutor) {
    boost::asio::io_context io;
    kvn::signaling::HubOptions options;
    options.request_timeout = std::chrono::milliseconds(20);
    auto hub = std::make_shared<Hub>(io.get_executor(), options);
    auto host = std::make_shared<CountingPeer>();
    auto viewer = std::make_shared<CountingPeer>();
    const auto h = hub->join(host, "192.0.2.1");
    const auto v = hub->join(viewer, "192.0.2.2");
    hub->on_frame(h, frame({{"type", "register"}, {"id", "111111111"}}));
    hub->on_frame(v, frame({{"type", "register"}, {"id", "222222222"}}));
    hub->on_frame(v, frame({{"type", "connect_request"}, {"fromId", "222222222"}, {"toId", "111111111"}}));
    EXPECT_EQ(host->count("incoming_connection"), 1);
    io.run_for(std::chrono::milliseconds(200));
    EXPECT_EQ(viewer->count("connect_timeout"), 1);
    EXPECT_TRUE(hub->consistent());
    hub->on_frame(h, frame({{"type", "offer"}, {"targetId", "222222222"}, {"sdp", "v=0"}}));
    EXPECT_EQ(hub->dropped_relays(), 1u);
}

}  // namespace
