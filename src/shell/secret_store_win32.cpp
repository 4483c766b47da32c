/*
 * Implements the secret store on Windows with DPAPI. secret_set encrypts the value for the current
 * user and writes the blob to a file named after the secret under the app's folder in the roaming
 * profile; secret_get reads that file back and decrypts it; secret_remove deletes it. All three
 * build the path with secret_file, so the name check must pass first, because the name becomes
 * part of a file name.
 */
#include <windows.h>
#include <dpapi.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "shell/secret_store.h"
#include "shell/win32_text.h"

namespace kvn::shell {
namespace {

// Secrets are DPAPI blobs bound to the current user, one file per name under the roaming profile.
std::filesystem::path secret_file(const std::string& app_id, const std::string& name) {
    // CoTaskMemFree accepts null, so the buffer is released whether or not the lookup succeeded.
    PWSTR appdata = nullptr;
    std::filesystem::path base;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &appdata))) base = appdata;
    CoTaskMemFree(appdata);
    return base / win32::widen(app_id) / L"secrets" / (win32::widen(name) + L".bin");
}

}  // namespace

SecretResult secret_set(const std::string& app_id, const std::string& name, const std::string& value) {
    if (!valid_secret_name(name)) return {std::nullopt, "invalid secret name"};
    if (value.size() > kMaxSecretBytes) return {std::nullopt, "secret too long (limit 4096 bytes)"};
    // DATA_BLOB takes a non-const pointer; CryptProtectData only reads the input.
    DATA_BLOB in{static_cast<DWORD>(value.size()), reinterpret_cast<BYTE*>(const_cast<char*>(value.data()))};
    DATA_BLOB out{};
    // CRYPTPROTECT_UI_FORBIDDEN makes the call fail instead of showing a prompt.
    if (!CryptProtectData(&in, L"Kavendel Lite", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return {std::nullopt, "protected storage unavailable: " + win32::error_text(GetLastError())};
    }
    const auto path = secret_file(app_id, name);
    std::error_code ec;
    // A failure here is not reported on its own; it shows up when the file below cannot be opened
    // or written.
    std::filesystem::create_directories(path.parent_path(), ec);
    // trunc replaces any earlier blob for this name.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.pbData), static_cast<std::streamsize>(out.cbData));
    // The DPAPI output buffer is freed on both paths, before the write result is checked.
    LocalFree(out.pbData);
    if (!file) return {std::nullopt, "protected storage unavailable: could not write " + path.string()};
    return {};
}

SecretResult secret_get(const std::string& app_id, const std::string& name) {
    if (!valid_secret_name(name)) return {std::nullopt, "invalid secret name"};
    std::ifstream file(secret_file(app_id, name), std::ios::binary);
    // A file that cannot be opened, including one that does not exist, is treated as no stored
    // secret.
    if (!file) return {};
    // Reads the whole file as raw bytes; the extra parentheses keep this from parsing as a
    // function declaration.
    std::vector<char> blob((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    DATA_BLOB in{static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(blob.data())};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return {std::nullopt, "protected storage unavailable: " + win32::error_text(GetLastError())};
    }
    SecretResult result{std::string(reinterpret_cast<const char*>(out.pbData), out.cbData), std::nullopt};
    // Clears the decrypted bytes before freeing them, once the copy in `result` has been taken.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return result;
}

SecretResult secret_remove(const std::string& app_id, const std::string& name) {
    if (!valid_secret_name(name)) return {std::nullopt, "invalid secret name"};
    std::error_code ec;
    // Removing a file that does not exist sets no error code, so removing an absent secret
    // succeeds.
    std::filesystem::remove(secret_file(app_id, name), ec);
    if (ec) return {std::nullopt, "protected storage unavailable: " + ec.message()};
    return {};
}

}  // namespace kvn::shell
