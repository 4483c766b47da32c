/*
 * Serves files from a Qt resource root over the app scheme. requestStarted checks the host and
 * maps the URL path through resource_path_for. It then reads the whole file, picks a MIME type
 * from the file's suffix and, for HTML, inserts the content security policy before replying.
 * register_app_scheme only declares the scheme to WebEngine; the handler object serves the
 * requests once it is installed on a profile.
 */
#include "shell/qt/app_scheme.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "base/log.h"

namespace kvn::shell {
namespace {

// Only the lower-cased suffix counts, so "page.HTML" is served as HTML. A missing or unknown
// suffix, as in "README", falls back to octet-stream.
QByteArray mime_for(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == "html" || ext == "htm") return "text/html;charset=utf-8";
    if (ext == "js" || ext == "mjs") return "text/javascript;charset=utf-8";
    if (ext == "css") return "text/css;charset=utf-8";
    if (ext == "json") return "application/json";
    if (ext == "webmanifest") return "application/manifest+json";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "png") return "image/png";
    if (ext == "ico") return "image/x-icon";
    if (ext == "woff2") return "font/woff2";
    if (ext == "woff") return "font/woff";
    if (ext == "wasm") return "application/wasm";
    return "application/octet-stream";
}

}  // namespace

void register_app_scheme() {
    QWebEngineUrlScheme scheme(kAppScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QString resource_path_for(const QString& root, const QString& url_path) {
    QString path = url_path;
    if (path.isEmpty() || path == "/") path = "/index.html";
    // Resolve "." and ".." before comparing, so nothing outside the root can be named.
    const QString clean = QDir::cleanPath(path);
    // Refuses a cleaned path that is not absolute, still contains a ".." step, or names only the
    // root. Otherwise the root is prefixed, e.g. "/css/../app.js" cleans to "/app.js" and becomes
    // ":/page/app.js".
    if (!clean.startsWith('/') || clean.contains("/../") || clean.endsWith("/..") || clean == "/") return {};
    return root + clean;
}

QByteArray with_content_security_policy(const QByteArray& html, const QByteArray& policy) {
    // The policy is HTML-escaped so quotes inside it cannot end the content attribute.
    QByteArray meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + QString::fromUtf8(policy).toHtmlEscaped().toUtf8() + "\">";
    // Matches only the first literal "<head>", which is 6 bytes long. A head tag with attributes
    // or other casing is not found, and the meta element is then put in front of the whole
    // document.
    const qsizetype head = html.indexOf("<head>");
    if (head < 0) return meta + html;
    QByteArray out = html;
    out.insert(head + 6, meta);
    return out;
}

AppSchemeHandler::AppSchemeHandler(QString resource_root, QByteArray content_security_policy, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), root_(std::move(resource_root)), policy_(std::move(content_security_policy)) {}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (url.host() != kAppHost) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const QString path = resource_path_for(root_, url.path(QUrl::FullyDecoded));
    QFile file(path);
    kvn::log::get(kvn::log::Target::Lib)->trace("[assets] {} {}", job->requestMethod().toStdString(), url.toString().toStdString());
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    QByteArray data = file.readAll();
    const QByteArray mime = mime_for(path);
    if (mime.startsWith("text/html")) data = with_content_security_policy(data, policy_);
    // The buffer is parented to the job, so it is freed together with the job.
    auto* buffer = new QBuffer(job);
    buffer->setData(data);
    job->reply(mime, buffer);
}

}  // namespace kvn::shell
