#pragma once
// A loaded shared library (dlopen / LoadLibraryW) with typed symbol lookup. Move-only: the library is
// unloaded when the owning object goes away, so function pointers taken from it must not outlive it.
// Thread: any; one object is used by one thread at a time. The platform halves live in
// dynamic_library_posix.cpp and dynamic_library_win32.cpp.

#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>

namespace kvn {

class DynamicLibrary {
public:
    /// Loads the library at `path`. A relative path is made absolute first so the loader never falls
    /// back to its own search order. On failure returns nullopt and, when `error` is given, stores the
    /// loader's reason (e.g. "/tmp/x.so: invalid ELF header").
    static std::optional<DynamicLibrary> open(const std::filesystem::path& path, std::string* error = nullptr);

    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    ~DynamicLibrary();

    /// The exported function `name` with the signature `Fn` (a function type such as
    /// `decltype(some_c_function)`), or nullptr when the library does not export it; `error` then names
    /// the missing symbol and the file.
    template <typename Fn>
        requires std::is_function_v<Fn>
    Fn* function(const char* name, std::string* error = nullptr) const {
        // Converting an object pointer to a function pointer is how every loader API hands out code.
        return reinterpret_cast<Fn*>(raw_symbol(name, error));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    }

    /// The untyped address of `name`, or nullptr when absent.
    void* raw_symbol(const char* name, std::string* error = nullptr) const;

    const std::filesystem::path& path() const { return path_; }

    /// Unloads now (the destructor does the same); afterwards every lookup fails.
    void close() noexcept;

private:
    DynamicLibrary(void* handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}

    void* handle_ = nullptr;
    std::filesystem::path path_;
};

}  // namespace kvn
