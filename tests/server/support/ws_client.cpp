/*
 * A WebSocket and HTTP client for the server tests, driven on one thread by stepping its own
 * io_context. Each operation starts asynchronous work and then calls run_until, which runs
 * handlers one at a time until a condition holds or time runs out. Handlers only set flags and
 * fill members such as inbox_, closed_ and close_code_. with_ws applies one generic lambda to the
 * current stream, TLS or plain. In automatic mode a read is re-armed after every message, queuing
 * text that next, expect and expect_silence take in order; http_request is separate and opens a
 * fresh connection per call.
 */
#include "support/ws_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

namespace kvn::test {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

}  // namespace

// The reading mode is fixed here. Peer verification is switched off on the context whether or not
// TLS is chosen.
WsClient::WsClient(Transport transport, Reading reading) : reading_(reading) {
    // Tests talk to their own server with a throwaway certificate: no verification here.
    tls_context_.set_verify_mode(net::ssl::verify_none);
    if (transport == Transport::Tls) {
        tls_ws_ = std::make_unique<TlsWs>(io_, tls_context_);
    } else {
        plain_ws_ = std::make_unique<PlainWs>(io_);
    }
}

// Dropping a client that is still open closes its socket and lets its pending handlers run.
WsClient::~WsClient() {
    if (!closed_) drop();
}

// A condition already true returns at once without running anything. restart is needed because
// run_one_for leaves the context stopped whenever it runs out of work.
bool WsClient::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        if (io_.stopped()) io_.restart();
        io_.run_one_for(deadline - now);
    }
    return true;
}

// Stages run in order: TCP connect, a TLS handshake for TLS streams only, then the WebSocket
// handshake to /ws. Whichever stage fails first stores its error and sets finished. The handlers
// write to locals of this call, so the call does not return before finished is set or the socket
// has been dropped.
boost::system::error_code WsClient::connect(unsigned short port, std::chrono::milliseconds timeout) {
    boost::system::error_code result;
    bool finished = false;
    const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), port);
    with_ws([&](auto& ws) {
        auto& lowest = beast::get_lowest_layer(ws);
        // This deadline covers the connect only. It is cleared before the WebSocket handshake,
        // which then relies on the stream's suggested client timeouts.
        lowest.expires_after(timeout);
        lowest.async_connect(endpoint, [&, this](boost::system::error_code ec) {
            if (ec) {
                result = ec;
                finished = true;
                return;
            }
            auto handshake = [&, this] {
                with_ws([&](auto& inner) {
                    beast::get_lowest_layer(inner).expires_never();
                    inner.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
                    inner.async_handshake("127.0.0.1", "/ws", [&](boost::system::error_code hec) {
                        result = hec;
                        finished = true;
                    });
                });
            };
            // A compile-time branch: only the TLS stream type has a TLS handshake before the
            // WebSocket one.
            if constexpr (std::is_same_v<std::decay_t<decltype(ws)>, TlsWs>) {
                // handshake is captured by copy because the local lambda is gone by the time this
                // handler runs.
                ws.next_layer().async_handshake(net::ssl::stream_base::client, [&, handshake](boost::system::error_code tec) {
                    if (tec) {
                        result = tec;
                        finished = true;
                        return;
                    }
                    handshake();
                });
            } else {
                handshake();
            }
        });
    });
    // The extra second lets the stream's own expiry fire first. A full timeout drops the socket
    // and reports timed_out.
    if (!run_until([&] { return finished; }, timeout + 1s)) {
        drop();
        return net::error::timed_out;
    }
    // A failed connection is marked closed, so the destructor does not drop it again and next
    // stops waiting at once.
    if (result) {
        closed_ = true;
        return result;
    }
    // In manual mode nothing is read until wait_closed turns reading on.
    if (reading_ == Reading::Automatic) arm_read();
    return {};
}

// At most one read is outstanding at a time, guarded by reading_now_. Nothing new is started after
// the connection closed.
void WsClient::arm_read() {
    if (reading_now_ || closed_) return;
    reading_now_ = true;
    with_ws([&](auto& ws) {
        ws.async_read(buffer_, [this, &ws](boost::system::error_code ec, std::size_t) {
            reading_now_ = false;
            if (ec) {
                closed_ = true;
                // The close code comes from the server's close frame, when one arrived before the
                // error.
                close_code_ = ws.reason().code;
                return;
            }
            // Each whole message becomes one string in the inbox. The buffer is emptied so the
            // next read starts clean.
            inbox_.push_back(beast::buffers_to_string(buffer_.data()));
            buffer_.consume(buffer_.size());
            arm_read();
        });
    });
}

// Blocks for up to 5 s. The text flag sets the frame type for this write and for any later one
// until changed, and bytes stays valid because the call waits for the handler.
void WsClient::write(std::string_view bytes, bool text) {
    bool finished = false;
    boost::system::error_code result;
    with_ws([&](auto& ws) {
        ws.text(text);
        ws.async_write(net::buffer(bytes.data(), bytes.size()), [&](boost::system::error_code ec, std::size_t) {
            result = ec;
            finished = true;
        });
    });
    if (!run_until([&] { return finished; }, 5s)) ADD_FAILURE() << "a write did not finish in 5 s";
    if (result) ADD_FAILURE() << "write failed: " << result.message();
}

void WsClient::send(const boost::json::object& message) { write(boost::json::serialize(message), true); }
void WsClient::send_text(std::string_view text) { write(text, true); }
void WsClient::send_binary(std::string_view bytes) { write(bytes, false); }

// Waits for a message or a close. Messages queued before a close are still returned. A non-object
// records a failure and yields an empty object instead of nullopt.
std::optional<boost::json::object> WsClient::next(std::chrono::milliseconds timeout) {
    run_until([&] { return !inbox_.empty() || closed_; }, timeout);
    if (inbox_.empty()) return std::nullopt;
    std::string text = std::move(inbox_.front());
    inbox_.pop_front();
    boost::system::error_code ec;
    auto value = boost::json::parse(text, ec);
    if (ec || !value.is_object()) {
        ADD_FAILURE() << "the server sent something that is not a JSON object: " << text;
        return boost::json::object{};
    }
    return std::move(value.as_object());
}

// The message is consumed even when its type is wrong. Both a missing message and a wrong one
// record a failure and return an empty object.
boost::json::object WsClient::expect(std::string_view type, std::chrono::milliseconds timeout) {
    auto message = next(timeout);
    if (!message) {
        ADD_FAILURE() << "expected \"" << type << "\" but " << (closed_ ? "the connection closed" : "nothing came");
        return {};
    }
    const auto* got = message->if_contains("type");
    if (!got || !got->is_string() || got->get_string() != type) {
        ADD_FAILURE() << "expected \"" << type << "\" but got " << boost::json::serialize(*message);
        return {};
    }
    return *message;
}

// A close within the window counts as silence. Only a message fails.
void WsClient::expect_silence(std::chrono::milliseconds window) {
    auto message = next(window);
    if (message) ADD_FAILURE() << "expected nothing but got " << boost::json::serialize(*message);
}

// hostname and platform are left out of the message when empty. The reply must be register_ok
// carrying the same id.
void WsClient::register_as(std::string_view id, std::string_view password, std::string_view hostname,
                           std::string_view platform) {
    boost::json::object message{{"type", "register"}, {"id", id}, {"password", password}};
    if (!hostname.empty()) message["hostname"] = hostname;
    if (!platform.empty()) message["platform"] = platform;
    send(message);
    auto ok = expect("register_ok");
    EXPECT_EQ(ok["id"], boost::json::value(id));
}

// A zero linger makes the close abort the connection instead of ending it normally. restart and
// poll then run the handlers that became ready, so their flags are up to date.
void WsClient::drop() {
    with_ws([&](auto& ws) {
        auto& socket = beast::get_lowest_layer(ws).socket();
        boost::system::error_code ec;
        socket.set_option(net::socket_base::linger(true, 0), ec);
        socket.close(ec);
    });
    closed_ = true;
    io_.restart();
    io_.poll();
}

bool WsClient::wait_closed(std::chrono::milliseconds timeout) {
    // Turning on automatic reading is the only way a close can be noticed. Any messages that come
    // in meanwhile go to the inbox.
    if (reading_ == Reading::Never) {
        reading_ = Reading::Automatic;
        arm_read();
    }
    // Messages still queued before the close are skipped.
    return run_until([&] { return closed_; }, timeout);
}

// Sends one request with an empty body and Connection: close over a new connection. Caller headers
// are set after Host, so they can replace it.
HttpResult http_request(unsigned short port, std::string_view method, std::string_view target,
                        const std::map<std::string, std::string>& headers, Transport transport) {
    net::io_context io;
    net::ssl::context tls_context(net::ssl::context::tls_client);
    tls_context.set_verify_mode(net::ssl::verify_none);
    http::request<http::empty_body> request{http::string_to_verb(method), target, 11};
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::connection, "close");
    for (const auto& [name, value] : headers) request.set(name, value);
    http::response_parser<http::string_body> parser;
    // A response to HEAD announces a length but carries no body.
    parser.skip(request.method() == http::verb::head);
    beast::flat_buffer buffer;
    bool finished = false;
    bool answered = false;
    const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), port);
    // The request is written first, and a write error ends the exchange without a response.
    auto read_response = [&](auto& stream) {
        http::async_write(stream, request, [&](boost::system::error_code ec, std::size_t) {
            if (ec) {
                finished = true;
                return;
            }
            http::async_read(stream, buffer, parser, [&](boost::system::error_code rec, std::size_t) {
                answered = !rec;
                finished = true;
            });
        });
    };
    HttpResult result;
    std::optional<beast::tcp_stream> plain;
    std::optional<beast::ssl_stream<beast::tcp_stream>> secure;
    // TLS connects, handshakes, then sends; plain connects and sends. Each failure sets finished
    // without answered.
    if (transport == Transport::Tls) {
        secure.emplace(io, tls_context);
        beast::get_lowest_layer(*secure).expires_after(5s);
        beast::get_lowest_layer(*secure).async_connect(endpoint, [&](boost::system::error_code ec) {
            if (ec) {
                finished = true;
                return;
            }
            secure->async_handshake(net::ssl::stream_base::client, [&](boost::system::error_code hec) {
                if (hec) {
                    finished = true;
                    return;
                }
                read_response(*secure);
            });
        });
    } else {
        plain.emplace(io);
        plain->expires_after(5s);
        plain->async_connect(endpoint, [&](boost::system::error_code ec) {
            if (ec) {
                finished = true;
                return;
            }
            read_response(*plain);
        });
    }
    // The stream's 5 s expiry and this 6 s run bound the whole exchange.
    io.run_for(6s);
    // On any failure the default-constructed result is returned.
    if (!finished || !answered) return result;
    const auto& response = parser.get();
    result.status = static_cast<int>(response.result_int());
    result.body = response.body();
    for (const auto& field : response) {
        std::string name(field.name_string());
        // Header names are stored in lower case so lookups do not depend on the server's spelling.
        // A repeated field keeps its last value.
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        result.headers[name] = std::string(field.value());
    }
    return result;
}

}  // namespace kvn::test
