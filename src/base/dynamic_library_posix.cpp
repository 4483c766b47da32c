/*
 * POSIX half of DynamicLibrary, built on dlopen, dlsym and dlclose. open makes the path absolute,
 * loads it and keeps that absolute path for error texts. The moves hand the handle over and leave
 * the source null, so exactly one object ever calls dlclose on a handle.
 */
#include "base/dynamic_library.h"

#include <dlfcn.h>

#include <utility>

namespace kvn {
namespace {

// dlerror returns null when nothing has failed since its last call, so the caller's fallback text
// is used instead.
std::string last_dl_error(const char* fallback) {
    const char* text = dlerror();
    return text != nullptr ? std::string(text) : std::string(fallback);
}

}  // namespace

std::optional<DynamicLibrary> DynamicLibrary::open(const std::filesystem::path& path, std::string* error) {
    std::error_code ec;
    // The non-throwing overload lets a bad path come back as nullopt with the message "<path>:
    // <reason>".
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) {
        if (error) *error = path.string() + ": " + ec.message();
        return std::nullopt;
    }
    dlerror();  // clear a stale message so the one we report belongs to this call
    // RTLD_NOW: an unresolvable dependency fails here rather than in the middle of an encode.
    void* handle = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (error) *error = last_dl_error("dlopen failed");
        return std::nullopt;
    }
    // The stored path is the absolute one, which is what later symbol errors print.
    return DynamicLibrary(handle, std::move(absolute));
}

// Nulling the source's handle keeps its destructor from unloading the library that this object now
// owns.
DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        // The library this object already holds is unloaded before it takes over the other
        // object's handle.
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary() { close(); }

void DynamicLibrary::close() noexcept {
    // The handle is nulled before dlclose, so a second close, or the destructor running after
    // close, does nothing.
    if (handle_ != nullptr) dlclose(std::exchange(handle_, nullptr));
}

void* DynamicLibrary::raw_symbol(const char* name, std::string* error) const {
    if (handle_ == nullptr) {
        if (error) *error = std::string("symbol ") + name + " requested from an unloaded library";
        return nullptr;
    }
    // Clearing here means the dlerror text read after a null result describes this dlsym call.
    dlerror();
    void* address = dlsym(handle_, name);
    // The message is built only when a caller asked for one and the lookup failed.
    if (address == nullptr && error) {
        *error = "symbol " + std::string(name) + " not found in " + path_.string() + " (" +
                 last_dl_error("no such symbol") + ")";
    }
    return address;
}

}  // namespace kvn
