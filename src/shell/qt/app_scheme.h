#pragma once
// Serves the page assets compiled into the executable under the secure "app" scheme
// (app://localhost/<path>), with the content security policy placed in every HTML page.

#include <QByteArray>
#include <QString>
#include <QWebEngineUrlSchemeHandler>

namespace kvn::shell {

inline constexpr const char* kAppScheme = "app";
inline constexpr const char* kAppHost = "localhost";

/// Registers the scheme with WebEngine; must run before the QApplication exists.
void register_app_scheme();

/// Maps a request path to a resource path under `root` (":/page"); empty when the path tries to
/// leave the root or names nothing.
QString resource_path_for(const QString& root, const QString& url_path);

/// Inserts the policy as a <meta http-equiv> element at the start of <head>.
QByteArray with_content_security_policy(const QByteArray& html, const QByteArray& policy);

class AppSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    AppSchemeHandler(QString resource_root, QByteArray content_security_policy, QObject* parent);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QString root_;
    QByteArray policy_;
};

}  // namespace kvn::shell
