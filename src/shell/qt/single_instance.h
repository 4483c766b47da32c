#pragma once
// One running copy per user: the first copy listens on a per-user local socket; a later launch connects,
// hands over its arguments and working directory, and ends.

#include <functional>

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

namespace kvn::shell {

class SingleInstance : public QObject {
public:
    using Handler = std::function<void(const QStringList& args, const QString& cwd)>;

    SingleInstance(QString channel_name, Handler on_second_launch, QObject* parent);

    /// True when another copy answered and took the hand-over: this process should end.
    bool hand_over_to_running_copy(const QStringList& args, const QString& cwd);

    /// Starts listening for later launches. Returns an error text on failure (logged by the caller).
    QString listen();

private:
    void accept();

    QString name_;
    Handler handler_;
    QLocalServer server_;
};

}  // namespace kvn::shell
