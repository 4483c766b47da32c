/*
 * POSIX versions of the privilege and path queries. Root is judged by the effective user id, the
 * per-user key is the real user id, and the executable path is read from the /proc/self/exe link.
 */
#include <unistd.h>

#include <string>

#include "shell/privileges.h"

namespace kvn::shell {
bool running_as_root() { return geteuid() == 0; }
const char* user_key() {
    // Built once, so the returned pointer stays valid for the life of the process.
    static const std::string key = std::to_string(getuid());
    return key.c_str();
}
}  // namespace kvn::shell

#include <filesystem>
#include <system_error>
namespace kvn::shell {
std::string executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}
}  // namespace kvn::shell
