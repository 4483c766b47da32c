#pragma once
// One accepted TCP connection becomes an HTTP session (requests, then perhaps the WebSocket
// upgrade on "/ws"), and a WebSocket session serves one signaling client: one strand, one read
// loop, one write in flight with a bounded queue behind it.

#include <memory>

#include <boost/asio/ip/tcp.hpp>

#include "signaling/address_limiter.h"
#include "signaling/server_context.h"

namespace kvn::signaling {

/// Starts serving `socket` (whose executor is its own strand), with TLS when the context has it.
void start_connection(boost::asio::ip::tcp::socket socket, std::shared_ptr<ServerContext> context,
                      AddressLimiter::Slot slot);

}  // namespace kvn::signaling
