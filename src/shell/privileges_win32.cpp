/*
 * Windows versions of the privilege and path queries. They use the shell's administrator check,
 * the account name and the module file name, each converted to UTF-8.
 */
#include <windows.h>
#include <shlobj.h>

#include "shell/privileges.h"
#include "shell/win32_text.h"

namespace kvn::shell {

bool running_as_root() { return IsUserAnAdmin() != FALSE; }

const char* user_key() {
    static const std::string key = [] {
        wchar_t name[256] = {};
        DWORD size = 256;
        // Falls back to "user" when the account name cannot be read.
        return GetUserNameW(name, &size) ? win32::narrow(name) : std::string("user");
    }();
    return key.c_str();
}

std::string executable_path() {
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // n is the number of characters copied. On failure it is 0, which yields an empty path.
    path.resize(n);
    return win32::narrow(path);
}

}  // namespace kvn::shell
