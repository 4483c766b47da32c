#pragma once
// What every connection of one server shares: its settings, the hub, the per-address counter and
// the TLS context. Immutable after start, apart from the hub and the counter (both thread-safe).

#include <memory>
#include <optional>

#include <boost/asio/ssl/context.hpp>

#include "signaling/address_limiter.h"
#include "signaling/config.h"
#include "signaling/hub.h"

namespace kvn::signaling {

struct ServerContext {
    Config config;
    std::shared_ptr<Hub> hub;
    std::shared_ptr<AddressLimiter> limiter;
    std::optional<boost::asio::ssl::context> tls;
};

}  // namespace kvn::signaling
