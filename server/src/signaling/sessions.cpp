/*
 * Turns each accepted socket into a small chain of sessions. start_connection wraps the socket in
 * plain TCP or TLS and starts an HttpSession. That session reads requests one at a time, answers
 * them through route_http, or, for a WebSocket upgrade on "/ws", hands its stream and address slot
 * to a WebSocketSession. The WebSocket session joins the hub, reads whole messages under a size
 * cap and a rate limit, and passes text messages to the hub. Outgoing frames go through a bounded
 * queue with one write in flight. Every handler holds a shared_ptr to its session, so a session
 * ends once its last pending operation completes.
 */
#include "signaling/sessions.h"

#include <chrono>
#include <string>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>

#include "base/log.h"
#include "signaling/backoff.h"
#include "signaling/http_routes.h"
#include "signaling/limits.h"
#include "signaling/protocol.h"
#include "signaling/texts.h"

namespace kvn::signaling {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

std::shared_ptr<spdlog::logger> logger() { return log::get(log::Target::Signal); }

// Largest piece read in one go while a message arrives.
constexpr std::size_t kReadChunkBytes = 64 * 1024;

// The hub reaches this session through the Peer interface. send() and close_going_away() may be
// called from any thread and post onto the stream's executor; every other member runs on that
// executor, so the queue and the flags need no lock.
template <class Stream>
class WebSocketSession final : public Peer, public std::enable_shared_from_this<WebSocketSession<Stream>> {
public:
    WebSocketSession(Stream&& stream, std::shared_ptr<ServerContext> context, AddressLimiter::Slot slot)
        : ws_(std::move(stream)),
          context_(std::move(context)),
          slot_(std::move(slot)),
          bucket_(limits::kMessagesPerSecond, limits::kMessageBurst, std::chrono::steady_clock::now()) {}

    // Covers a session that joined the hub but ends without finish() having run, so its ID is
    // still removed from the hub.
    ~WebSocketSession() override {
        if (id_ != 0 && !left_) context_->hub->leave(id_);
    }

    /// Thread: the connection's strand (called by the HTTP session that read the upgrade request).
    void run(HttpRequest request) {
        // The WebSocket layer keeps its own time: a handshake deadline, then pings when idle.
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout timeout{};
        timeout.handshake_timeout = limits::kHandshakeTimeout;
        timeout.idle_timeout = context_->config.ping_timeout;
        timeout.keep_alive_pings = true;
        ws_.set_option(timeout);
        ws_.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& response) { response.set(http::field::server, "kavendel-signal"); }));
        // This is the hard cap: a message above kMaxMessageBytes but within this cap is read and
        // discarded, while a larger one fails the read with message_too_big and ends the
        // connection.
        ws_.read_message_max(limits::kMaxSkippedMessageBytes);
        // One message, one frame: nothing is gained by cutting an SDP or a chat line into pieces.
        ws_.auto_fragment(false);
        // The handshake answers the request the HttpSession already parsed, so no further bytes
        // are read for it.
        ws_.async_accept(request, beast::bind_front_handler(&WebSocketSession::on_accept, this->shared_from_this()));
    }

    /// Any thread.
    void send(std::shared_ptr<const std::string> frame) override {
        // Posting moves the frame onto the session's executor before it touches the queue; the
        // captured shared_ptr keeps the session alive until then.
        net::post(ws_.get_executor(), [self = this->shared_from_this(), frame = std::move(frame)]() mutable {
            self->enqueue(std::move(frame));
        });
    }

    /// Any thread.
    void close_going_away() override {
        // When a write is in flight, the close waits: on_write starts it once the queue has
        // drained, so frames queued earlier still go out.
        net::post(ws_.get_executor(), [self = this->shared_from_this()] {
            self->close_requested_ = true;
            if (!self->writing_) self->start_close();
        });
    }

private:
    void on_accept(beast::error_code ec) {
        if (ec) {
            logger()->debug("[ws] handshake with {} failed: {}", slot_.address(), ec.message());
            return;
        }
        // The hub gets a weak reference, so the hub alone does not keep the session alive. A
        // nonzero id_ marks the session as joined.
        id_ = context_->hub->join(this->weak_from_this(), slot_.address());
        logger()->debug("[ws] connection {} open from {}", id_, slot_.address());
        do_read();
    }

    void do_read() {
        // Outside skipping, the buffer may grow to at most kMaxMessageBytes + 1 bytes. With
        // kMaxMessageBytes bytes already buffered, room is 1, and the next read brings at most one
        // byte. That byte makes the size exceed the limit, which on_read treats as an oversize
        // message. room is never 0, because on_read clears the buffer whenever it passes the
        // limit.
        const std::size_t room = skipping_ ? kReadChunkBytes : limits::kMaxMessageBytes + 1 - buffer_.size();
        ws_.async_read_some(buffer_, std::min(room, kReadChunkBytes),
                            beast::bind_front_handler(&WebSocketSession::on_read, this->shared_from_this()));
    }

    void on_read(beast::error_code ec, std::size_t) {
        if (ec) {
            if (ec == websocket::error::message_too_big) {
                logger()->info("[ws] closing {}: a message exceeded {} bytes", slot_.address(),
                               limits::kMaxSkippedMessageBytes);
            } else {
                logger()->debug("[ws] connection {} closed: {}", id_, ec.message());
            }
            finish();
            return;
        }
        // While skipping, each chunk is thrown away, yet the message still has to be read to its
        // end before the next one begins.
        if (skipping_) {
            buffer_.clear();
        } else if (buffer_.size() > limits::kMaxMessageBytes) {
            // Too large to handle, but not a reason to drop the client: skip the rest of it.
            skipping_ = true;
            buffer_.clear();
        }
        // Only a complete message is handled; a partial one stays buffered for the next read.
        if (ws_.is_message_done()) handle_message();
        // Once finish() has run, for example after a failed write, the read loop stops, so no new
        // handler keeps the session alive.
        if (!left_) do_read();
    }

    void handle_message() {
        // The rate check comes first, so oversize and binary messages also use up tokens. While
        // the limit is exceeded, the notice is logged and sent at most once per
        // kRateNoticeInterval; other excess messages are dropped without a reply.
        if (!bucket_.take(std::chrono::steady_clock::now())) {
            const auto now = std::chrono::steady_clock::now();
            if (now - last_rate_notice_ >= limits::kRateNoticeInterval) {
                last_rate_notice_ = now;
                logger()->info("[ws] {} exceeds {} messages per second; dropping", slot_.address(),
                               limits::kMessagesPerSecond);
                reply_error(fmt::format(texts::kTooManyMessages, limits::kMessagesPerSecond));
            }
        } else if (skipping_) {
            reply_error(fmt::format(texts::kMessageTooLarge, limits::kMaxMessageBytes));
        } else if (!ws_.got_text()) {
            reply_error(texts::kBinaryFrame);
        } else {
            const auto data = buffer_.data();
            context_->hub->on_frame(id_, std::string_view(static_cast<const char*>(data.data()), data.size()));
        }
        // The buffer is reset for the next message. After a large message its capacity is
        // released, so an idle connection does not keep a big allocation.
        skipping_ = false;
        buffer_.clear();
        if (buffer_.capacity() > limits::kIdleReadBufferBytes) buffer_.shrink_to_fit();
    }

    // The error reply goes through the same bounded queue as hub frames.
    void reply_error(std::string_view message) { enqueue(std::make_shared<const std::string>(out::error(message))); }

    // Thread: strand.
    void enqueue(std::shared_ptr<const std::string> frame) {
        // Once the session has left or its close has started, new frames are dropped.
        if (left_ || closing_) return;
        // The queue is limited both in frame count and in total bytes. When a frame would exceed
        // either limit, the TCP socket is closed at once: the pending read and any write then
        // fail, and their handlers call finish().
        if (queue_.size() >= limits::kMaxQueuedMessages || queued_bytes_ + frame->size() > limits::kMaxQueuedBytes) {
            logger()->warn("[ws] closing {}: it does not read its messages ({} queued, {} bytes)", slot_.address(),
                           queue_.size(), queued_bytes_);
            beast::get_lowest_layer(ws_).close();
            return;
        }
        queued_bytes_ += frame->size();
        queue_.push_back(std::move(frame));
        if (!writing_) do_write();
    }

    // The frame stays at the front of the queue until on_write, because the buffer passed to
    // async_write refers to the string the queue owns.
    void do_write() {
        writing_ = true;
        ws_.text(true);
        ws_.async_write(net::buffer(*queue_.front()),
                        beast::bind_front_handler(&WebSocketSession::on_write, this->shared_from_this()));
    }

    void on_write(beast::error_code ec, std::size_t) {
        writing_ = false;
        if (ec) {
            logger()->debug("[ws] write to connection {} failed: {}", id_, ec.message());
            finish();
            return;
        }
        // The frame is removed only after it was fully written, keeping queued_bytes_ equal to the
        // sum of the queued frame sizes.
        queued_bytes_ -= queue_.front()->size();
        queue_.erase(queue_.begin());
        if (!queue_.empty()) {
            do_write();
        } else if (close_requested_) {
            start_close();
        }
    }

    // The guard ensures async_close is started at most once. Its handler calls finish() whatever
    // the outcome.
    void start_close() {
        if (closing_ || left_) return;
        closing_ = true;
        ws_.async_close(websocket::close_code::going_away,
                        [self = this->shared_from_this()](beast::error_code) { self->finish(); });
    }

    // Leaves the hub once; the object itself ends with the last handler holding it.
    void finish() {
        if (left_) return;
        left_ = true;
        // Dropping the queue releases the frames at once, since the session object may live on
        // until its last handler runs.
        queue_.clear();
        queued_bytes_ = 0;
        if (id_ != 0) context_->hub->leave(id_);
    }

    websocket::stream<Stream> ws_;
    std::shared_ptr<ServerContext> context_;
    AddressLimiter::Slot slot_;
    // Collects the parts of the message being read.
    beast::flat_buffer buffer_;
    // A vector, not a deque: usually empty, and an empty vector costs no allocation.
    std::vector<std::shared_ptr<const std::string>> queue_;
    std::size_t queued_bytes_ = 0;
    TokenBucket bucket_;
    std::chrono::steady_clock::time_point last_rate_notice_{};
    // 0 means the session has not joined the hub.
    ConnectionId id_ = 0;
    // True while the rest of an oversize message is read and discarded.
    bool skipping_ = false;
    // True while an async_write is pending; at most one may be.
    bool writing_ = false;
    // Set by close_going_away; on_write acts on it once the queue is empty.
    bool close_requested_ = false;
    bool closing_ = false;
    bool left_ = false;
};

// Serves HTTP requests one after another on a keep-alive connection, until the client closes it,
// an error occurs or the connection is upgraded.
template <class Stream>
class HttpSession final : public std::enable_shared_from_this<HttpSession<Stream>> {
public:
    HttpSession(Stream&& stream, std::shared_ptr<ServerContext> context, AddressLimiter::Slot slot)
        : stream_(std::move(stream)), context_(std::move(context)), slot_(std::move(slot)) {}

    void run() {
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            // The deadline also covers the TLS handshake, so a client that never completes it is
            // dropped.
            beast::get_lowest_layer(stream_).expires_after(limits::kHttpReadTimeout);
            stream_.async_handshake(net::ssl::stream_base::server,
                                    beast::bind_front_handler(&HttpSession::on_handshake, this->shared_from_this()));
        } else {
            do_read();
        }
    }

private:
    void on_handshake(beast::error_code ec) {
        if (ec) {
            logger()->debug("[http] TLS handshake with {} failed: {}", slot_.address(), ec.message());
            return;
        }
        do_read();
    }

    void do_read() {
        // A fresh parser is needed for each request, because a Beast parser cannot be reused after
        // one message; the limits are set again on each one.
        parser_.emplace();
        parser_->header_limit(limits::kMaxHttpHeaderBytes);
        parser_->body_limit(limits::kMaxHttpBodyBytes);
        // Each request gets its own deadline; a timeout fails the read and ends the session.
        beast::get_lowest_layer(stream_).expires_after(limits::kHttpReadTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         beast::bind_front_handler(&HttpSession::on_read, this->shared_from_this()));
    }

    void on_read(beast::error_code ec, std::size_t) {
        // The client closed its side cleanly, so this side is shut down too.
        if (ec == http::error::end_of_stream) return do_shutdown();
        // Returning without starting a new operation releases the last reference, which destroys
        // the session and closes its socket.
        if (ec) {
            logger()->debug("[http] reading a request from {} failed: {}", slot_.address(), ec.message());
            return;
        }
        // Only an upgrade whose target path is "/ws" becomes a WebSocket; other upgrade requests
        // are answered by route_http like ordinary requests.
        if (websocket::is_upgrade(parser_->get())) {
            if (target_path(parser_->get().target()) == "/ws") {
                // stream_ and slot_ now belong to the WebSocket session; this HttpSession must not
                // touch them again, and it ends when this handler returns.
                std::make_shared<WebSocketSession<Stream>>(std::move(stream_), context_, std::move(slot_))
                    ->run(parser_->release());
                return;
            }
        }
        auto response = route_http(context_->config, parser_->release());
        // keep_alive is read before the response is moved into the write.
        const bool keep_alive = response.keep_alive();
        beast::async_write(stream_, std::move(response),
                           beast::bind_front_handler(&HttpSession::on_write, this->shared_from_this(), keep_alive));
    }

    void on_write(bool keep_alive, beast::error_code ec, std::size_t) {
        if (ec) {
            logger()->debug("[http] writing to {} failed: {}", slot_.address(), ec.message());
            return;
        }
        if (!keep_alive) return do_shutdown();
        do_read();
    }

    // Over TLS a close_notify is sent under a deadline, and its result is ignored; over plain TCP
    // only the sending side is shut down.
    void do_shutdown() {
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            beast::get_lowest_layer(stream_).expires_after(limits::kHttpReadTimeout);
            stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {});
        } else {
            beast::error_code ec;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        }
    }

    Stream stream_;
    std::shared_ptr<ServerContext> context_;
    AddressLimiter::Slot slot_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

// The error from setting no_delay is ignored, so the connection is served either way. The TLS
// stream refers to the ssl context inside ServerContext, which stays alive through the session's
// context_ pointer.
void start_connection(tcp::socket socket, std::shared_ptr<ServerContext> context, AddressLimiter::Slot slot) {
    beast::error_code ec;
    // Signaling messages are small and latency matters more than packing them.
    socket.set_option(tcp::no_delay(true), ec);
    if (context->tls) {
        auto& tls = *context->tls;
        std::make_shared<HttpSession<TlsStream>>(TlsStream(std::move(socket), tls), std::move(context),
                                                 std::move(slot))
            ->run();
    } else {
        std::make_shared<HttpSession<PlainStream>>(PlainStream(std::move(socket)), std::move(context),
                                                   std::move(slot))
            ->run();
    }
}

}  // namespace kvn::signaling
