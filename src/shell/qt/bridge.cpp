/*
 * Forwards each page call to the host, passing this bridge as the sender so the reply can reach
 * the same window.
 */
#include "shell/qt/bridge.h"

namespace kvn::shell {

Bridge::Bridge(BridgeHost& host, QString label, QObject* parent)
    : QObject(parent), host_(host), label_(std::move(label)) {}

void Bridge::invoke(int id, const QString& command, const QString& argsJson) {
    host_.dispatch(this, id, command, argsJson);
}

}  // namespace kvn::shell
