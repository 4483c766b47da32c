#pragma once
// Per-user protected storage for a few named secrets (the client's passwords). Linux: the Secret Service
// over D-Bus (libsecret); Windows: DPAPI-protected files in the user's profile. Values never reach a log.
// Thread: any; calls block for at most the service's own D-Bus timeout.

#include <optional>
#include <string>

namespace kvn::shell {

struct SecretResult {
    std::optional<std::string> value;  // get: the secret, or nothing when none is stored
    std::optional<std::string> error;  // set/get/remove: why the store could not be used
};

/// Longest secret accepted, in bytes: passwords are short; a bound keeps the service calls small.
inline constexpr std::size_t kMaxSecretBytes = 4096;
/// Longest secret name, in bytes.
inline constexpr std::size_t kMaxSecretNameBytes = 128;

SecretResult secret_set(const std::string& app_id, const std::string& name, const std::string& value);
SecretResult secret_get(const std::string& app_id, const std::string& name);
SecretResult secret_remove(const std::string& app_id, const std::string& name);

/// Names are short identifiers: letters, digits, '.', '-', '_' (they become parts of file names on Windows).
bool valid_secret_name(const std::string& name);

}  // namespace kvn::shell
