#pragma once

namespace kvn::shell {
/// True when the process runs with administrator rights (root on Linux).
bool running_as_root();
/// A stable per-user name part (the numeric user id on Linux, the user name on Windows).
const char* user_key();
}  // namespace kvn::shell

#include <string>
namespace kvn::shell {
/// Absolute path of the running executable (empty when the system cannot tell).
std::string executable_path();
}  // namespace kvn::shell
