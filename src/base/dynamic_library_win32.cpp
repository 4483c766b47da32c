/*
 * Windows half of DynamicLibrary, built on LoadLibraryExW, GetProcAddress and FreeLibrary. Paths
 * are wide strings here, so to_utf8 converts them and the system's error messages into the narrow
 * strings that the shared header promises. describe_error pairs the system's message with the
 * numeric code. Ownership of the module handle follows the same move-and-null rule as the POSIX
 * half.
 */
#include "base/dynamic_library.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <utility>

namespace kvn {
namespace {

// Two passes: the first call with a null buffer returns the byte count, and the second fills a
// string of exactly that size.
std::string to_utf8(const wchar_t* text, int length) {
    // A zero or negative length, or a size query that fails, gives an empty string rather than an
    // error.
    if (length <= 0) return {};
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
    return out;
}

// The system's text for an error code, e.g. "The specified module could not be found. (126)".
std::string describe_error(DWORD code) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and writes its address
    // through the pointer-to-pointer cast; LocalFree below releases it.
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) {
        // System messages end in a line break, which the loop below removes so the code can follow
        // on the same line.
        text = to_utf8(buffer, static_cast<int>(length));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    }
    // The buffer is freed even when the conversion produced nothing.
    if (buffer != nullptr) LocalFree(buffer);
    // An unknown code still yields "error (<code>)", never an empty message.
    if (text.empty()) text = "error";
    return text + " (" + std::to_string(code) + ")";
}

// On Windows path::native() is the wide form, so the whole of it is converted.
std::string utf8_path(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    return to_utf8(wide.c_str(), static_cast<int>(wide.size()));
}

}  // namespace

// As on POSIX, the path is made absolute first; the load flag below relies on that.
std::optional<DynamicLibrary> DynamicLibrary::open(const std::filesystem::path& path, std::string* error) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) {
        if (error) *error = utf8_path(path) + ": " + ec.message();
        return std::nullopt;
    }
    // With an absolute path, LOAD_WITH_ALTERED_SEARCH_PATH resolves the library's own dependencies
    // from its folder rather than from the process's current directory.
    HMODULE module = LoadLibraryExW(absolute.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        // GetLastError is read right after the failed load, before any other call can overwrite
        // it.
        if (error) *error = utf8_path(absolute) + ": " + describe_error(GetLastError());
        return std::nullopt;
    }
    // The HMODULE is kept as an untyped pointer, so the shared header needs no Windows types.
    return DynamicLibrary(reinterpret_cast<void*>(module), std::move(absolute));
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary() { close(); }

void DynamicLibrary::close() noexcept {
    // The handle is nulled before FreeLibrary, so repeated close or destruction releases the
    // module only once.
    if (handle_ != nullptr) FreeLibrary(reinterpret_cast<HMODULE>(std::exchange(handle_, nullptr)));
}

void* DynamicLibrary::raw_symbol(const char* name, std::string* error) const {
    if (handle_ == nullptr) {
        if (error) *error = std::string("symbol ") + name + " requested from an unloaded library";
        return nullptr;
    }
    // GetProcAddress looks up by the narrow name as given.
    FARPROC address = GetProcAddress(reinterpret_cast<HMODULE>(handle_), name);
    if (address == nullptr) {
        // GetLastError is only read when the lookup failed and a caller wants the reason.
        if (error) {
            *error = "symbol " + std::string(name) + " not found in " + utf8_path(path_) + " (" +
                     describe_error(GetLastError()) + ")";
        }
        return nullptr;
    }
    return reinterpret_cast<void*>(address);
}

}  // namespace kvn
