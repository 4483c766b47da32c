/*
 * Sends a desktop notification by calling Notify on the freedesktop notification service over the
 * session bus. The call blocks until the service answers or the timeout passes. A missing bus or
 * an error reply is returned as text.
 */
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

#include "shell/notifier.h"

namespace kvn::shell {
namespace {
// How long we wait for the notification service to answer, in milliseconds.
constexpr int kNotifyTimeoutMs = 5000;
}  // namespace

std::optional<std::string> show_notification(const std::string& app_name, const std::string& title,
                                             const std::string& message) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return "notification service unavailable: no D-Bus session bus (" + bus.lastError().message().toStdString() +
               ")";
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                       "org.freedesktop.Notifications", "Notify");
    // Notify arguments in order: app name, replaces-id 0 for a new notification, no icon, summary,
    // body, no actions, no hints, and expire timeout -1 for the server's default.
    call << QString::fromStdString(app_name) << quint32(0) << QString() << QString::fromStdString(title)
         << QString::fromStdString(message) << QStringList() << QVariantMap() << qint32(-1);
    // Blocks the calling thread for up to kNotifyTimeoutMs. When the service does not answer in
    // time, the reply comes back as an error message and takes the branch below.
    QDBusMessage reply = bus.call(call, QDBus::Block, kNotifyTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        return "notification service error: " + reply.errorName().toStdString() + ": " +
               reply.errorMessage().toStdString();
    }
    return std::nullopt;
}

}  // namespace kvn::shell
