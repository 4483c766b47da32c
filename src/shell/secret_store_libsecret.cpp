/*
 * Implements the secret store on the Secret Service through libsecret's synchronous calls. Each
 * secret is stored as an item whose attributes are the app id and the secret name, so set, get and
 * remove all find the same item by that pair. Every call checks the name first, and each GError is
 * turned into a single error text.
 */
#include <libsecret/secret.h>

#include "shell/secret_store.h"

namespace kvn::shell {
namespace {

// Attributes identify our items; the secret itself is the item's value, never an attribute.
const SecretSchema* schema() {
    // Built once on first use and returned by address, so every call passes the same schema; the
    // trailing nullptr entry ends the attribute list.
    static const SecretSchema kSchema = {
        "com.kavendel-lite.Secret",
        SECRET_SCHEMA_NONE,
        {{"app", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &kSchema;
}

// Takes ownership of `error` and frees it, so callers must not use it afterwards; a null error
// still yields a text.
std::string take_error(GError* error) {
    std::string text = "protected storage unavailable: ";
    text += error && error->message ? error->message : "unknown Secret Service error";
    if (error) g_error_free(error);
    return text;
}

}  // namespace

SecretResult secret_set(const std::string& app_id, const std::string& name, const std::string& value) {
    if (!valid_secret_name(name)) return {std::nullopt, "invalid secret name"};
    // The limit in the message matches kMaxSecretBytes.
    if (value.size() > kMaxSecretBytes) return {std::nullopt, "secret too long (limit 4096 bytes)"};
    GError* error = nullptr;
    const std::string label = app_id + " " + name;
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                             nullptr, &error, "app", app_id.c_str(), "name", name.c_str(), nullptr);
    // Either signal counts as failure: a false result or a set GError.
    if (!ok || error) return {std::nullopt, take_error(error)};
    return {};
}

SecretResult secret_get(const std::string& app_id, const std::string& name) {
    if (!valid_secret_name(name)) return {std::nullopt, "invalid secret name"};
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "app", app_id.c_str(), "name",
                                               name.c_str(), nullptr);
    if (error) return {std::nullopt, take_error(error)};
    // A null result with no error means no item matched, which is returned as an empty result
    // rather than an error.
    if (!found) return {};
    SecretResult result{std::string(found), std::nullopt};
    // The copy is made first because the returned string must be released with libsecret's own
    // free call.
    secret_password_free(found);
    return result;
}

SecretResult secret_remove(const std::string& app_id, const std::string& name) {
    if (!valid_secret_name(name)) return {std::nullopt, "invalid secret name"};
    GError* error = nullptr;
    // Clearing when no item matches leaves `error` unset, so removing a missing secret succeeds.
    secret_password_clear_sync(schema(), nullptr, &error, "app", app_id.c_str(), "name", name.c_str(), nullptr);
    if (error) return {std::nullopt, take_error(error)};
    return {};
}

}  // namespace kvn::shell
