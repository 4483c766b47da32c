/*
 * Converts between UTF-8 and UTF-16 with the Win32 code-page calls and turns Windows error codes
 * into readable text.
 */
#pragma once
// UTF-8 <-> UTF-16 for the Windows feature files.

#include <windows.h>

#include <string>

namespace kvn::shell::win32 {

inline std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    // With a null output buffer the call returns the UTF-16 length needed; the explicit length
    // means no terminator is counted or written.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

inline std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    // Same two-pass pattern as widen: measure the UTF-8 byte count, then convert into a buffer of
    // exactly that size.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

inline std::string error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // Falls back to "Windows error <code>" when the system has no message; after this, trailing CR
    // and LF are trimmed, because system messages end with a line break.
    std::string text = n ? narrow(std::wstring(buffer, n)) : "Windows error " + std::to_string(code);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace kvn::shell::win32
