#include <windows.h>

#include <array>

#include "shell/autostart.h"
#include "shell/win32_text.h"

namespace kvn::shell {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kApprovedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// Explorer's StartupApproved record: first byte 2 = enabled, 3 = disabled; the rest is a timestamp.
constexpr std::array<BYTE, 12> kApprovedEnabled = {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

std::optional<std::string> set_value(const wchar_t* key_path, const std::wstring& name, DWORD type, const void* data,
                                     DWORD size) {
    HKEY key = nullptr;
    LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, key_path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return "could not open the start-at-login key: " + win32::error_text(static_cast<DWORD>(rc));
    rc = RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return "could not write the start-at-login entry: " + win32::error_text(static_cast<DWORD>(rc));
    return std::nullopt;
}

std::optional<std::string> delete_value(const wchar_t* key_path, const std::wstring& name) {
    HKEY key = nullptr;
    LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, key_path, 0, KEY_SET_VALUE, &key);
    if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (rc != ERROR_SUCCESS) return "could not open the start-at-login key: " + win32::error_text(static_cast<DWORD>(rc));
    rc = RegDeleteValueW(key, name.c_str());
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
        return "could not remove the start-at-login entry: " + win32::error_text(static_cast<DWORD>(rc));
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> set_autostart(const AutostartEntry& entry, bool enabled) {
    const std::wstring name = win32::widen(entry.app_name);
    if (!enabled) {
        if (auto e = delete_value(kRunKey, name)) return e;
        return delete_value(kApprovedKey, name);
    }
    // Quoted so a path with spaces starts the executable itself, with no arguments.
    const std::wstring command = L"\"" + win32::widen(entry.executable_path) + L"\"";
    if (auto e = set_value(kRunKey, name, REG_SZ, command.c_str(),
                           static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)))) {
        return e;
    }
    return set_value(kApprovedKey, name, REG_BINARY, kApprovedEnabled.data(), static_cast<DWORD>(kApprovedEnabled.size()));
}

bool autostart_enabled(const AutostartEntry& entry) {
    const std::wstring name = win32::widen(entry.app_name);
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        return false;
    }
    std::array<BYTE, 12> approved{};
    DWORD approved_size = static_cast<DWORD>(approved.size());
    if (RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, name.c_str(), RRF_RT_REG_BINARY, nullptr, approved.data(),
                     &approved_size) != ERROR_SUCCESS) {
        return true;  // no approval record: Explorer treats the entry as enabled
    }
    return approved_size > 0 && (approved[0] & 0x01) == 0;
}

}  // namespace kvn::shell
