/*
 * Shows a desktop notification as a balloon on a tray icon. A message-only window, created lazily,
 * owns one tray icon with id 1. Each call deletes that icon and adds it again with the new tip,
 * title and text. Failures come back as text built from the last Win32 error.
 */
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

#include "shell/notifier.h"
#include "shell/win32_text.h"

namespace kvn::shell {
namespace {

// A message-only window owns the transient tray icon that carries the balloon.
HWND notification_window() {
    // The lambda runs once, on first use. If creating the window fails, the static stays null for
    // the rest of the process and every later call reports the service as unavailable.
    static HWND window = [] {
        WNDCLASSW cls{};
        cls.lpfnWndProc = DefWindowProcW;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.lpszClassName = L"KavendelLiteNotifier";
        RegisterClassW(&cls);
        return CreateWindowExW(0, cls.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, cls.hInstance, nullptr);
    }();
    return window;
}

}  // namespace

std::optional<std::string> show_notification(const std::string& app_name, const std::string& title,
                                             const std::string& message) {
    HWND window = notification_window();
    if (!window) return "notification service unavailable: " + win32::error_text(GetLastError());
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = 1;
    data.uFlags = NIF_INFO | NIF_TIP;
    data.dwInfoFlags = NIIF_NONE | NIIF_NOSOUND;
    // wcsncpy copies at most size-1 characters into the zero-initialised buffers. Longer texts are
    // cut off, and the last element stays the terminator.
    std::wcsncpy(data.szTip, win32::widen(app_name).c_str(), std::size(data.szTip) - 1);
    std::wcsncpy(data.szInfoTitle, win32::widen(title).c_str(), std::size(data.szInfoTitle) - 1);
    std::wcsncpy(data.szInfo, win32::widen(message).c_str(), std::size(data.szInfo) - 1);
    // Removes any icon left by an earlier call so the add starts fresh. The result is ignored
    // because the first call has nothing to remove.
    Shell_NotifyIconW(NIM_DELETE, &data);
    if (!Shell_NotifyIconW(NIM_ADD, &data)) return "notification service error: " + win32::error_text(GetLastError());
    return std::nullopt;
}

}  // namespace kvn::shell
