/*
 * Builds TURN REST credentials and the ICE server list handed to clients. The user name is the
 * expiry time in Unix seconds, a colon and a label; the password is the base64 of HMAC-SHA1 keyed
 * with the shared secret over that user name. random_label supplies a label from 8 random bytes.
 * ice_servers_response adds a STUN entry when STUN URLs are set, and a TURN entry with fresh
 * credentials only when both TURN URLs and a secret are set.
 */
#include "signaling/turn_credentials.h"

#include <array>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace kvn::signaling {

std::string turn_password(std::string_view secret, std::string_view username) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_len = 0;
    HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(username.data()), username.size(), digest.data(), &digest_len);
    // Base64 grows 3 bytes into 4 characters, plus the terminating zero EVP_EncodeBlock writes.
    std::string encoded(4 * ((digest_len + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), digest.data(),
                                        static_cast<int>(digest_len));
    // EVP_EncodeBlock returns the length without the terminating zero. For a 20-byte SHA-1 digest
    // the buffer holds 4 * 7 + 1 = 29 bytes and 28 are written, so the resize trims the zero.
    encoded.resize(static_cast<std::size_t>(written));
    return encoded;
}

TurnCredential make_turn_credential(std::string_view secret, std::int64_t now_unix_secs, std::uint32_t ttl_secs,
                                    std::string_view label) {
    TurnCredential result;
    // With now_unix_secs 1000, ttl_secs 86400 and label "abc", the user name is "87400:abc".
    result.username = fmt::format("{}:{}", now_unix_secs + ttl_secs, label);
    result.credential = turn_password(secret, result.username);
    return result;
}

std::string random_label() {
    std::array<unsigned char, 8> bytes{};
    // RAND_bytes returns 1 only on success.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // Not a secret, only a label: a clock-derived value still keeps user names apart.
        const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
        // 16 hex digits, the same length as the random path produces.
        return fmt::format("{:016x}", static_cast<std::uint64_t>(ticks));
    }
    std::string hex;
    for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
    return hex;
}

boost::json::object ice_servers_response(const IceConfig& config, std::int64_t now_unix_secs,
                                         std::string_view label) {
    boost::json::array servers;
    if (!config.stun_urls.empty()) {
        boost::json::array urls;
        for (const auto& url : config.stun_urls) urls.emplace_back(url);
        servers.push_back(boost::json::object{{"urls", std::move(urls)}});
    }
    // A TURN entry is emitted only with both URLs and a secret, matching IceConfig::empty.
    if (!config.turn_urls.empty() && !config.turn_secret.empty()) {
        const TurnCredential credential = make_turn_credential(config.turn_secret, now_unix_secs, config.ttl_secs, label);
        boost::json::array urls;
        for (const auto& url : config.turn_urls) urls.emplace_back(url);
        servers.push_back(boost::json::object{
            {"urls", std::move(urls)}, {"username", credential.username}, {"credential", credential.credential}});
    }
    // The ttl tells the client how long the TURN credential stays valid.
    return boost::json::object{{"iceServers", std::move(servers)}, {"ttl", config.ttl_secs}};
}

}  // namespace kvn::signaling
