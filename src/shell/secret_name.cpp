/*
 * Accepts a secret name only when it has 1 to kMaxSecretNameBytes bytes, each an ASCII letter,
 * digit, '.', '-' or '_'.
 */
#include <algorithm>
#include <cctype>

#include "shell/secret_store.h"

namespace kvn::shell {

bool valid_secret_name(const std::string& name) {
    if (name.empty() || name.size() > kMaxSecretNameBytes) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    });
}

}  // namespace kvn::shell
