// Load benchmark of the signaling server: holds N registered WebSocket connections, sets up
// sessions between pairs (half by ask/accept, half by unattended password), then drives relayed
// messages at a fixed rate (latency p50/p99) and as fast as it goes (messages per second).
// The same load runs against kavendel-signal and against a minimal Node `ws` relay (baseline),
// each started here on 127.0.0.1; the summary gives our figures as ratios to the baseline.
//
// Extra flags (besides Google Benchmark's): --connections=N (20000), --pairs=P (500),
// --rate=MSGS_PER_SEC (10000), --relay-secs=S (10), --burst-secs=S (5), --targets=kavendel,node,
// --server-threads=N (kavendel-signal's --threads; 0, its default, is one per core)
// Everything stays on 127.0.0.1 and ends by itself.

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>

#include "support/child_process.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Settings from the extra flags, filled by parse_options before any benchmark is registered;
// raise_descriptor_limit may lower connections.
struct Options {
    std::size_t connections = 20000;
    std::size_t pairs = 500;
    double rate = 10000;
    double relay_secs = 10;
    double burst_secs = 5;
    std::vector<std::string> targets{"kavendel", "node"};
    unsigned server_threads = 0;  // kavendel-signal's --threads (0: its default, one per core)
};
Options g_options;

// Connection attempts in flight at once while filling up.
constexpr std::size_t kConnectConcurrency = 256;
// Messages each pair keeps in flight during the burst phase.
constexpr int kBurstWindowPerPair = 4;
// Upper bound for any one phase, so a stuck server cannot hold the benchmark.
constexpr auto kPhaseTimeout = 120s;

// Figures from one run_load call: RSS in KiB, latencies in microseconds, rates in messages per
// second.
struct Result {
    std::size_t held = 0;
    double rss_base_kib = 0;
    double rss_loaded_kib = 0;
    double setup_secs = 0;
    double p50_us = 0;
    double p99_us = 0;
    double relay_rate = 0;
    double burst_rate = 0;
    std::size_t lost = 0;
};
std::map<std::string, Result> g_results;

// Scans the process status file for the VmRSS line; stod skips the blanks after the six-character
// label and stops at the unit, so "VmRSS:   12345 kB" gives 12345. Gives 0 when the file or the
// line is missing.
double rss_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6));
    }
    return 0;
}

// Index i registers as 100000000 + i, so index 7 is "100000007"; the IDs are digits only, which
// lets relay_message put them into JSON as they are.
std::string device_id(std::size_t index) { return std::to_string(100000000 + index); }

// Parses the decimal digits right after the first occurrence of key: for text holding "t":12345,
// and key "t": it returns 12345. Gives 0 when the key is missing or no digits follow, so the key
// must not occur before the wanted field.
std::uint64_t field_u64(std::string_view text, std::string_view key) {
    const auto at = text.find(key);
    if (at == std::string_view::npos) return 0;
    std::uint64_t value = 0;
    std::from_chars(text.data() + at + key.size(), text.data() + text.size(), value);
    return value;
}

// One client WebSocket: out queues texts to send, writing marks a running async_write so only one
// runs per stream, open is set after the handshake and cleared on a read error, and index gives
// its device ID.
struct Conn {
    explicit Conn(net::io_context& io) : ws(io) {}
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    std::vector<std::string> out;
    bool writing = false;
    bool open = false;
    std::size_t index = 0;
};

// Drives all connections on one io_context; handlers capture Conn by reference, which stays valid
// because each Conn sits in its own unique_ptr.
class LoadClient {
public:
    LoadClient(net::io_context& io, unsigned short port)
        : io_(io), endpoint_(net::ip::make_address("127.0.0.1"), port) {}

    std::function<void(Conn&, std::string_view)> on_message;
    std::size_t open_count = 0;
    std::size_t failed = 0;

    // Creates every Conn first, then starts min(count, 256) connect chains; each chain takes the
    // next unstarted connection when its current one finishes or fails, so at most 256 attempts
    // are in flight.
    void open(std::size_t count) {
        conns_.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            conns_.push_back(std::make_unique<Conn>(io_));
            conns_.back()->index = i;
        }
        next_ = 0;
        for (std::size_t i = 0; i < std::min(count, kConnectConcurrency); ++i) connect_next();
    }

    Conn& at(std::size_t i) { return *conns_[i]; }
    std::size_t size() const { return conns_.size(); }

    // Ignored when the connection is not open; otherwise queued, and a write starts only if none
    // runs, since the write handler drains the rest.
    void send(Conn& conn, std::string text) {
        if (!conn.open) return;
        conn.out.push_back(std::move(text));
        if (!conn.writing) write(conn);
    }

    void close_all() {
        for (auto& conn : conns_) {
            boost::system::error_code ec;
            beast::get_lowest_layer(conn->ws).socket().close(ec);
        }
    }

private:
    void connect_next() {
        if (next_ >= conns_.size()) return;
        Conn& conn = *conns_[next_++];
        beast::get_lowest_layer(conn.ws).async_connect(endpoint_, [this, &conn](boost::system::error_code ec) {
            if (ec) return fail(conn);
            // Like a browser's WebSocket: small messages go out at once, not held back by Nagle.
            boost::system::error_code opt_ec;
            beast::get_lowest_layer(conn.ws).socket().set_option(tcp::no_delay(true), opt_ec);
            conn.ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
            conn.ws.async_handshake("127.0.0.1", "/ws", [this, &conn](boost::system::error_code hec) {
                if (hec) return fail(conn);
                conn.open = true;
                ++open_count;
                // Registration goes out right after the handshake with the password "pw" that odd
                // pairs present in step 2; reading starts next, and only then does this chain move
                // on.
                send(conn, boost::json::serialize(boost::json::object{
                               {"type", "register"}, {"id", device_id(conn.index)}, {"password", "pw"}}));
                read(conn);
                connect_next();
            });
        });
    }

    void fail(Conn&) {
        ++failed;
        connect_next();
    }

    // Reads one message at a time; after on_message the buffer is emptied and the next read
    // queued. On error the connection leaves open_count once, guarded by open.
    void read(Conn& conn) {
        conn.ws.async_read(conn.buffer, [this, &conn](boost::system::error_code ec, std::size_t) {
            if (ec) {
                if (conn.open) --open_count;
                conn.open = false;
                return;
            }
            const auto data = conn.buffer.data();
            on_message(conn, std::string_view(static_cast<const char*>(data.data()), data.size()));
            conn.buffer.consume(conn.buffer.size());
            read(conn);
        });
    }

    // The string stays in the vector until the handler runs, so the buffer given to async_write
    // remains valid; on success it is erased and the next one sent.
    void write(Conn& conn) {
        conn.writing = true;
        conn.ws.async_write(net::buffer(conn.out.front()), [this, &conn](boost::system::error_code ec, std::size_t) {
            conn.writing = false;
            if (ec) return;
            conn.out.erase(conn.out.begin());
            if (!conn.out.empty()) write(conn);
        });
    }

    net::io_context& io_;
    tcp::endpoint endpoint_;
    std::vector<std::unique_ptr<Conn>> conns_;
    std::size_t next_ = 0;
};

// Runs handlers one at a time in slices of at most 10 ms, so done is checked at least every 10 ms
// even when idle; restarts io when it had run out of work. False when the deadline passes first.
bool run_until(net::io_context& io, const std::function<bool()>& done, std::chrono::nanoseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        if (io.stopped()) io.restart();
        io.run_one_for(std::min<std::chrono::nanoseconds>(deadline - Clock::now(), 10ms));
    }
    return true;
}

void run_for(net::io_context& io, std::chrono::nanoseconds duration) {
    run_until(io, [] { return false; }, duration);
}

std::unique_ptr<kvn::test::ChildProcess> start_target(const std::string& target, unsigned short& port) {
    std::vector<std::string> args;
    if (target == "kavendel") {
        args = {KVN_SIGNAL_BIN, "--listen", "127.0.0.1:0", "--max-connections-per-address", "1000000",
                "--threads", std::to_string(g_options.server_threads)};
    } else {
        args = {"node", KVN_NODE_RELAY, "0"};
    }
    auto child = std::make_unique<kvn::test::ChildProcess>(args);
    const std::regex line(R"(listening on http://127\.0\.0\.1:(\d+) )");
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
        std::smatch match;
        const std::string out = child->stdout_text();
        if (std::regex_search(out, match, line)) {
            port = static_cast<unsigned short>(std::stoi(match[1].str()));
            return child;
        }
        if (child->wait(0ms)) break;
        std::this_thread::sleep_for(10ms);
    }
    std::fprintf(stderr, "%s did not start: %s\n", target.c_str(), child->stderr_text().c_str());
    return nullptr;
}

// Built by concatenation, so target_id must need no escaping; sent_ns becomes "t", read back by
// on_message, and burst messages pass 0.
std::string relay_message(const std::string& target_id, std::uint64_t sent_ns, std::uint64_t seq) {
    // An input event as the page sends it when no data channel is open, plus the send time.
    return R"({"type":"input_event","targetId":")" + target_id +
           R"(","eventType":"mousemove","nx":0.5123,"ny":0.2875,"x":983,"y":310,"t":)" + std::to_string(sent_ns) +
           ",\"seq\":" + std::to_string(seq) + "}";
}

std::uint64_t now_ns() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

// Runs the four phases on this thread through io; on nullopt, error says whether the start or the
// session setup failed.
std::optional<Result> run_load(const std::string& target, std::string& error) {
    unsigned short port = 0;
    auto server = start_target(target, port);
    if (!server) {
        error = target + " did not start";
        return std::nullopt;
    }
    std::this_thread::sleep_for(300ms);
    Result result;
    result.rss_base_kib = rss_kib(server->pid());

    net::io_context io(1);
    LoadClient client(io, port);
    std::size_t registered = 0;
    std::size_t established = 0;
    std::vector<double> latencies_us;
    // Room for 10% over the expected count: rate 10000 for 10 s reserves 110000.
    latencies_us.reserve(static_cast<std::size_t>(g_options.rate * g_options.relay_secs * 1.1));
    std::size_t received = 0;
    bool burst = false;
    // Pair k uses indexes 2k and 2k+1, so --connections=100 with --pairs=500 gives 50 pairs.
    const std::size_t pairs = std::min(g_options.pairs, g_options.connections / 2);

    // Sorts messages by a substring of their type, so both servers must write "type":"..." with no
    // space after the colon; only incoming_connection is fully parsed.
    client.on_message = [&](Conn& conn, std::string_view text) {
        if (text.find(R"("type":"input_event")") != std::string_view::npos) {
            ++received;
            if (burst) {
                // Bounce it back to keep this pair's window full.
                const std::size_t peer = conn.index % 2 == 0 ? conn.index + 1 : conn.index - 1;
                client.send(conn, relay_message(device_id(peer), 0, 0));
            } else {
                // Arrival time minus the sender's "t": t 5000000000 ns with now 5000300000 ns
                // gives 300 us.
                latencies_us.push_back(static_cast<double>(now_ns() - field_u64(text, R"("t":)")) / 1000.0);
            }
        } else if (text.find(R"("type":"register_ok")") != std::string_view::npos) {
            ++registered;
        } else if (text.find(R"("type":"incoming_connection")") != std::string_view::npos) {
            const auto message = boost::json::parse(text).as_object();
            client.send(conn, boost::json::serialize(boost::json::object{
                                  {"type", "connect_response"}, {"sessionId", message.at("sessionId")}, {"accepted", true}}));
        } else if (text.find(R"("type":"connect_accepted")") != std::string_view::npos) {
            ++established;
        }
    };

    // 1. Fill up: N connections, each registered.
    const auto fill_start = Clock::now();
    client.open(g_options.connections);
    // Ends once every connection has registered or failed, or after 120 s.
    run_until(io, [&] { return registered + client.failed >= g_options.connections; }, kPhaseTimeout);
    result.setup_secs = std::chrono::duration<double>(Clock::now() - fill_start).count();
    run_for(io, 500ms);
    result.held = client.open_count;
    result.rss_loaded_kib = rss_kib(server->pid());

    // 2. Sessions: pair k is host 2k and viewer 2k+1; even pairs ask and are accepted, odd pairs
    // are admitted by the unattended password.
    for (std::size_t k = 0; k < pairs; ++k) {
        // The viewer (odd index) asks its host (even index); even k sends an empty password and
        // relies on the host's accept in on_message, odd k sends "pw", the password every host
        // registered with.
        client.send(client.at(2 * k + 1),
                    boost::json::serialize(boost::json::object{{"type", "connect_request"},
                                                               {"fromId", device_id(2 * k + 1)},
                                                               {"toId", device_id(2 * k)},
                                                               {"password", k % 2 == 0 ? "" : "pw"}}));
    }
    run_until(io, [&] { return established >= pairs; }, kPhaseTimeout);
    if (established < pairs) {
        error = target + ": only " + std::to_string(established) + " of " + std::to_string(pairs) + " sessions came up";
        return std::nullopt;
    }

    // 3. Relay at a fixed rate, alternating direction, round robin over the pairs.
    const auto tick = 1ms;
    // Messages owed per 1 ms tick, fractions carried in owed: rate 10000 gives 10 per tick; rate
    // 2500 gives 2.5, so ticks alternate between 2 and 3.
    const double per_tick = g_options.rate / 1000.0;
    double owed = 0;
    std::uint64_t seq = 0;
    std::size_t sent = 0;
    net::steady_timer pacer(io);
    const auto relay_end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(g_options.relay_secs));
    auto next_tick = Clock::now();
    // Sends every whole message owed, then sets the timer to the previous target plus 1 ms rather
    // than now plus 1 ms, so a late tick does not shift later ones.
    std::function<void()> pace = [&] {
        if (Clock::now() >= relay_end) return;
        owed += per_tick;
        while (owed >= 1.0) {
            owed -= 1.0;
            // Round robin over pairs, flipping direction each full round: with 500 pairs, seq
            // 0–499 go host to viewer; seq 503 goes from index 7 to 6.
            const std::size_t pair = seq % pairs;
            const bool from_host = (seq / pairs) % 2 == 0;
            const std::size_t from = 2 * pair + (from_host ? 0 : 1);
            const std::size_t to = 2 * pair + (from_host ? 1 : 0);
            client.send(client.at(from), relay_message(device_id(to), now_ns(), seq));
            ++seq;
            ++sent;
        }
        next_tick += tick;
        pacer.expires_at(next_tick);
        pacer.async_wait([&](boost::system::error_code ec) {
            if (!ec) pace();
        });
    };
    const auto relay_start = Clock::now();
    pace();
    // Runs until relay_end, then gives messages in flight up to 2 s to arrive.
    run_until(io, [&] { return Clock::now() >= relay_end; }, kPhaseTimeout);
    run_until(io, [&] { return received >= sent; }, 2s);
    // Everything received, including the drain, is divided by the nominal sending window only.
    const double relay_secs = std::chrono::duration<double>(relay_end - relay_start).count();
    result.relay_rate = static_cast<double>(received) / relay_secs;
    result.lost = sent - std::min(sent, received);
    std::sort(latencies_us.begin(), latencies_us.end());
    if (!latencies_us.empty()) {
        // Nearest-rank picks after sorting: 100000 samples give indexes 50000 and 99000; the min
        // caps the index at the last sample.
        result.p50_us = latencies_us[latencies_us.size() / 2];
        result.p99_us = latencies_us[std::min(latencies_us.size() - 1, latencies_us.size() * 99 / 100)];
    }

    // 4. As fast as it goes: every pair keeps a few messages bouncing between its two ends.
    burst = true;
    // Counts burst arrivals only from here; each host sends 4 messages to its viewer and every
    // arrival is answered, so about 4 stay in flight per pair.
    received = 0;
    for (std::size_t k = 0; k < pairs; ++k) {
        for (int w = 0; w < kBurstWindowPerPair; ++w) client.send(client.at(2 * k), relay_message(device_id(2 * k + 1), 0, 0));
    }
    const auto burst_start = Clock::now();
    run_for(io, std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(g_options.burst_secs)));
    result.burst_rate = static_cast<double>(received) / std::chrono::duration<double>(Clock::now() - burst_start).count();
    burst = false;

    // Closes the client sockets, polls once so their handlers run with errors, then stops the
    // server with SIGTERM and a 5 s allowance.
    client.close_all();
    io.restart();
    io.poll();
    server->stop(SIGTERM, 5s);
    return result;
}

// One iteration per target; manual time is relay_secs, so the reported time is the relay window,
// not setup. Memory per connection divides RSS growth by held, at least 1.
void BM_SignalLoad(benchmark::State& state, std::string target) {
    for (auto _ : state) {
        std::string error;
        auto result = run_load(target, error);
        if (!result) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(g_options.relay_secs);
        state.counters["connections_held"] = static_cast<double>(result->held);
        state.counters["rss_per_conn_KiB"] =
            (result->rss_loaded_kib - result->rss_base_kib) / static_cast<double>(std::max<std::size_t>(1, result->held));
        state.counters["relay_p50_us"] = result->p50_us;
        state.counters["relay_p99_us"] = result->p99_us;
        state.counters["relay_msgs_per_s"] = result->relay_rate;
        state.counters["max_msgs_per_s"] = result->burst_rate;
        state.counters["lost"] = static_cast<double>(result->lost);
        state.counters["fill_secs"] = result->setup_secs;
        g_results[target] = *result;
    }
}

// One row per target in name order, and the ratio line, kavendel over node, only when both have
// results.
void print_summary() {
    if (g_results.empty()) return;
    std::printf("\n%-10s %10s %12s %10s %10s %12s %12s %9s\n", "server", "held", "KiB/conn", "p50 us", "p99 us",
                "relay msg/s", "max msg/s", "fill s");
    for (const auto& [name, r] : g_results) {
        const double per_conn = (r.rss_loaded_kib - r.rss_base_kib) / static_cast<double>(std::max<std::size_t>(1, r.held));
        std::printf("%-10s %10zu %12.2f %10.0f %10.0f %12.0f %12.0f %9.2f\n", name.c_str(), r.held, per_conn, r.p50_us,
                    r.p99_us, r.relay_rate, r.burst_rate, r.setup_secs);
    }
    if (g_results.count("kavendel") && g_results.count("node")) {
        const auto& k = g_results["kavendel"];
        const auto& n = g_results["node"];
        auto per_conn = [](const Result& r) {
            return (r.rss_loaded_kib - r.rss_base_kib) / static_cast<double>(std::max<std::size_t>(1, r.held));
        };
        std::printf("\nkavendel / node: memory per connection %.2f, p50 %.2f, p99 %.2f, max msg/s %.2f\n",
                    per_conn(k) / per_conn(n), k.p50_us / n.p50_us, k.p99_us / n.p99_us, k.burst_rate / n.burst_rate);
    }
}

// Runs after benchmark::Initialize has taken out the flags it knows; values are matched by prefix,
// unknown arguments are ignored, and a non-numeric value makes stoul or stod throw.
void parse_options(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        auto value = [&](std::string_view name) -> std::optional<std::string> {
            if (!arg.starts_with(name)) return std::nullopt;
            return std::string(arg.substr(name.size()));
        };
        if (auto v = value("--connections=")) g_options.connections = std::stoul(*v);
        else if (auto v2 = value("--pairs=")) g_options.pairs = std::stoul(*v2);
        else if (auto v3 = value("--rate=")) g_options.rate = std::stod(*v3);
        else if (auto v4 = value("--relay-secs=")) g_options.relay_secs = std::stod(*v4);
        else if (auto v5 = value("--burst-secs=")) g_options.burst_secs = std::stod(*v5);
        else if (auto v7 = value("--server-threads=")) g_options.server_threads = static_cast<unsigned>(std::stoul(*v7));
        else if (auto v6 = value("--targets=")) {
            // Replaces the defaults; any name other than "kavendel", even an empty item from ",,",
            // starts the node relay.
            g_options.targets.clear();
            std::stringstream list(*v6);
            std::string item;
            while (std::getline(list, item, ',')) g_options.targets.push_back(item);
        }
    }
}

// Descriptors besides the connections, in this process and in the server (listener, epoll, timers,
// standard streams, the files of /proc we read).
constexpr std::size_t kSpareDescriptors = 48;

// Each connection is a descriptor here and one in the server (which inherits this limit).
void raise_descriptor_limit(std::size_t connections) {
    // Nothing changes when the soft limit covers connections + 48. Otherwise both limits are asked
    // for at least that; if that is refused, the soft limit goes to the hard one and connections
    // is cut to fit: hard 4096 with 20000 connections gives 4048.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const rlim_t wanted = static_cast<rlim_t>(connections + kSpareDescriptors);
    if (limit.rlim_cur >= wanted) return;
    rlimit raised{std::max(limit.rlim_cur, wanted), std::max(limit.rlim_max, wanted)};
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
        raised = {limit.rlim_max, limit.rlim_max};
        setrlimit(RLIMIT_NOFILE, &raised);
        getrlimit(RLIMIT_NOFILE, &limit);
        g_options.connections = std::min<std::size_t>(g_options.connections, limit.rlim_cur - kSpareDescriptors);
        std::fprintf(stderr, "descriptor limit %lu: holding %zu connections\n",
                     static_cast<unsigned long>(limit.rlim_cur), g_options.connections);
    }
}

}  // namespace

// The limit is raised before any benchmark runs, so servers started later inherit it; ignoring
// SIGPIPE turns writes to a closed socket into errors instead of ending the process.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    parse_options(argc, argv);
    raise_descriptor_limit(g_options.connections);
    signal(SIGPIPE, SIG_IGN);
    for (const auto& target : g_options.targets) {
        benchmark::RegisterBenchmark(("signal_load/" + target).c_str(), BM_SignalLoad, target)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_summary();
    return 0;
}
