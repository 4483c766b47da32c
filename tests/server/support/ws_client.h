#pragma once
// A real WebSocket client (Boost.Beast) for tests, over ws or wss. It keeps one read outstanding
// and queues what arrives; the test waits for messages with a bounded wait. Single-threaded: the
// test's thread drives its own io_context.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>

namespace kvn::test {

using namespace std::chrono_literals;

enum class Transport { Plain, Tls };
enum class Reading { Automatic, Never };  // Never: a client that stops answering (no pong)

class WsClient {
public:
    WsClient(Transport transport = Transport::Plain, Reading reading = Reading::Automatic);
    ~WsClient();

    /// Opens ws(s)://127.0.0.1:port/ws; the error when the connection or handshake fails.
    boost::system::error_code connect(unsigned short port, std::chrono::milliseconds timeout = 3s);

    void send(const boost::json::object& message);
    void send_text(std::string_view text);
    void send_binary(std::string_view bytes);

    /// The next message, or nullopt when none arrives in time or the connection closed.
    std::optional<boost::json::object> next(std::chrono::milliseconds timeout = 3s);
    /// The next message, which must be of `type` (the test fails otherwise; an empty object then).
    boost::json::object expect(std::string_view type, std::chrono::milliseconds timeout = 3s);
    /// Nothing arrives within `window` (the test fails otherwise).
    void expect_silence(std::chrono::milliseconds window = 300ms);

    /// Registers and waits for "register_ok".
    void register_as(std::string_view id, std::string_view password = "", std::string_view hostname = "",
                     std::string_view platform = "");

    /// Ends the TCP connection abruptly (reset, no close frame).
    void drop();
    /// True once the server closed the connection; `close_code` is its close code (0 if none).
    bool closed() const { return closed_; }
    unsigned close_code() const { return close_code_; }
    /// Waits until the connection is closed by the other side.
    bool wait_closed(std::chrono::milliseconds timeout);

private:
    using PlainWs = boost::beast::websocket::stream<boost::beast::tcp_stream>;
    using TlsWs = boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>>;

    template <class F>
    decltype(auto) with_ws(F&& f) {
        if (tls_ws_) return f(*tls_ws_);
        return f(*plain_ws_);
    }
    void arm_read();
    void write(std::string_view bytes, bool text);
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    boost::asio::io_context io_;
    boost::asio::ssl::context tls_context_{boost::asio::ssl::context::tls_client};
    std::unique_ptr<PlainWs> plain_ws_;
    std::unique_ptr<TlsWs> tls_ws_;
    Reading reading_;
    boost::beast::flat_buffer buffer_;
    std::deque<std::string> inbox_;
    bool reading_now_ = false;
    bool closed_ = false;
    unsigned close_code_ = 0;
};

struct HttpResult {
    int status = 0;  // 0: no response
    std::string body;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string{} : it->second;
    }
};

/// One HTTP(S) request to 127.0.0.1:port with a bounded wait.
HttpResult http_request(unsigned short port, std::string_view method, std::string_view target,
                        const std::map<std::string, std::string>& headers = {}, Transport transport = Transport::Plain);

}  // namespace kvn::test
