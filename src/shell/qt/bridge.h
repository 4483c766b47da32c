#pragma once
// The page-side end of the command bridge: one object per window, published to that window's page over
// QWebChannel as "kvnBridge". Calls arrive on the GUI thread; replies go back to the calling page only.

#include <QObject>
#include <QString>

namespace kvn::shell {

class BridgeHost {
public:
    virtual ~BridgeHost() = default;
    virtual void dispatch(class Bridge* bridge, int id, const QString& command, const QString& args_json) = 0;
};

class Bridge : public QObject {
    Q_OBJECT
public:
    Bridge(BridgeHost& host, QString label, QObject* parent);
    const QString& label() const { return label_; }

public slots:
    void invoke(int id, const QString& command, const QString& argsJson);

signals:
    void reply(int id, bool ok, const QString& json);
    void event(const QString& name, const QString& json);

private:
    BridgeHost& host_;
    QString label_;
};

}  // namespace kvn::shell
