#include "shell/qt/single_instance.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QPointer>

namespace kvn::shell {
namespace {
// A hand-over is a tiny JSON object; anything longer is not from our own launcher.
constexpr qint64 kMaxHandOverBytes = 64 * 1024;
// How long a second launch waits for the running copy, in milliseconds.
constexpr int kConnectTimeoutMs = 1000;
constexpr int kWriteTimeoutMs = 2000;
}  // namespace

SingleInstance::SingleInstance(QString channel_name, Handler on_second_launch, QObject* parent)
    : QObject(parent), name_(std::move(channel_name)), handler_(std::move(on_second_launch)) {
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

bool SingleInstance::hand_over_to_running_copy(const QStringList& args, const QString& cwd) {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
    QJsonObject message{{"args", QJsonArray::fromStringList(args)}, {"cwd", cwd}};
    socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact));
    socket.write("\n");
    socket.flush();
    socket.waitForBytesWritten(kWriteTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

QString SingleInstance::listen() {
    // A copy that crashed leaves its socket file behind; nobody answered on it, so it is stale.
    QLocalServer::removeServer(name_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(name_)) return server_.errorString();
    return {};
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        QPointer<QLocalSocket> guard(socket);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, guard] {
            if (!guard) return;
            if (guard->bytesAvailable() > kMaxHandOverBytes) {
                guard->abort();
                return;
            }
            if (!guard->canReadLine()) return;
            const QJsonDocument doc = QJsonDocument::fromJson(guard->readLine(kMaxHandOverBytes));
            QStringList args;
            for (const auto& v : doc.object().value("args").toArray()) args << v.toString();
            handler_(args, doc.object().value("cwd").toString());
            guard->disconnectFromServer();
        });
    }
}

}  // namespace kvn::shell
