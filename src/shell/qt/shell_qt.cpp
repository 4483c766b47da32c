// Qt WebEngine backend of the window shell.

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <map>

#include "base/json_util.h"
#include "base/log.h"
#include "shell/notifier.h"
#include "shell/privileges.h"
#include "shell/qt/app_scheme.h"
#include "shell/qt/bridge.h"
#include "shell/qt/single_instance.h"
#include "shell/secret_store.h"
#include "shell/shell.h"

namespace kvn::shell {
namespace {

// Async commands run here; a few threads suffice because each command is short or blocks on one call.
constexpr std::size_t kAsyncCommandThreads = 4;
// Largest argument object a page may send, in bytes: a file handed over as base64 stays well below it.
constexpr qsizetype kMaxCommandArgsBytes = 64 * 1024 * 1024;
// Resource prefix that page assets are read from, e.g. the URL path /index.html becomes
// :/page/index.html.
constexpr const char* kPageResourceRoot = ":/page";

// A page of our own origin may navigate within it; anything else is opened by the system instead.
bool is_own_origin(const QUrl& url) { return url.scheme() == kAppScheme && url.host() == kAppHost; }

// Only valid http and https URLs qualify. Every place in this file that hands a URL to the system
// checks it with this first.
bool is_web_link(const QUrl& url) {
    return url.isValid() && (url.scheme() == "http" || url.scheme() == "https");
}

// Page type used for every shell window. It keeps navigation inside the app origin, hands web
// links to the system browser and sends the page console to the log.
class ShellPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) override {
        // The app origin and about, data and blob URLs load in place. Every other target is
        // refused; a main-frame http(s) link is opened externally, while a subframe web link is
        // simply blocked.
        if (is_own_origin(url) || url.scheme() == "about" || url.scheme() == "data" || url.scheme() == "blob") {
            return true;
        }
        if (is_main_frame && is_web_link(url)) QDesktopServices::openUrl(url);
        return false;
    }

    // window.open and target=_blank links: open web links in the system browser, never in a new shell window.
    QWebEnginePage* createWindow(WebWindowType) override {
        // A hidden throwaway page parented to this one. On its first URL change it opens the URL
        // externally if it is a web link, then deletes itself, so no new shell window ever
        // appears.
        auto* catcher = new QWebEnginePage(profile(), this);
        connect(catcher, &QWebEnginePage::urlChanged, catcher, [catcher](const QUrl& url) {
            if (is_web_link(url)) QDesktopServices::openUrl(url);
            catcher->deleteLater();
        });
        return catcher;
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override {
        // Page console lines are useful when debugging a session; they stay at debug level.
        kvn::log::get(kvn::log::Target::Lib)
            ->debug("[page] {}:{} {} {}", source.toStdString(), line, static_cast<int>(level), message.toStdString());
    }
};

}  // namespace

// Backend state behind Shell, and the BridgeHost that every window's bridge calls into. windows
// and bridges are keyed by label and hold QPointers, so entries of closed windows read as null
// instead of dangling. Nothing in this file erases them.
struct Shell::Impl final : BridgeHost {
    ShellConfig config;
    CommandRegistry registry;
    std::function<void()> setup_hook;
    std::unique_ptr<QApplication> app;
    QWebEngineProfile* profile = nullptr;
    std::unique_ptr<SingleInstance> single_instance;
    std::map<std::string, QPointer<QWebEngineView>, std::less<>> windows;
    std::map<std::string, QPointer<Bridge>, std::less<>> bridges;
    // Runs the handlers of Async commands. Their results return to the GUI thread through the
    // application's event queue.
    boost::asio::thread_pool pool{kAsyncCommandThreads};
    std::shared_ptr<spdlog::logger> log = kvn::log::get(kvn::log::Target::Lib);

    // Stops the pool and waits for running handlers before the registry and other members they use
    // are destroyed.
    ~Impl() override {
        pool.stop();
        pool.join();
    }

    void dispatch(Bridge* bridge, int id, const QString& command, const QString& args_json) override;
    void send_reply(Bridge* bridge, int id, const CommandResult& result);
    QWebEngineView* open_window(const WindowConfig& window);
    QWebEngineView* find_window(std::string_view label);
    void emit_event_gui(std::optional<std::string> label, const std::string& event, const std::string& json);
    void register_feature_commands();
    void register_test_commands();
    void raise_main_window();
};

// On success the page receives the JSON value itself, which is null for "nothing". On failure it
// receives the error text as a JSON string, e.g. fail("x") sends ok=false with "\"x\"".
void Shell::Impl::send_reply(Bridge* bridge, int id, const CommandResult& result) {
    if (result.is_ok()) {
        emit bridge->reply(id, true, QString::fromStdString(boost::json::serialize(result.value)));
    } else {
        emit bridge->reply(id, false, QString::fromStdString(boost::json::serialize(boost::json::value(*result.error))));
    }
}

// Checks run in this order: command name, size, JSON syntax, schema. The first failure replies at
// once and no handler runs. Gui commands reply before dispatch returns; Async ones reply later in
// completion order, so the page matches replies by id.
void Shell::Impl::dispatch(Bridge* bridge, int id, const QString& command, const QString& args_json) {
    const std::string name = command.toStdString();
    const CommandSpec* spec = registry.find(name);
    if (!spec) {
        send_reply(bridge, id, CommandResult::fail("command " + name + " not found"));
        return;
    }
    // The size limit is checked on the QString length, counted in UTF-16 units, before any
    // conversion or parsing.
    if (args_json.size() > kMaxCommandArgsBytes) {
        send_reply(bridge, id, CommandResult::fail("invalid args for command `" + name + "`: larger than 64 MiB"));
        return;
    }
    std::string parse_error;
    auto raw = kvn::json::parse(args_json.toStdString(), &parse_error);
    if (!raw) {
        send_reply(bridge, id, CommandResult::fail("invalid args for command `" + name + "`: " + parse_error));
        return;
    }
    std::string error;
    auto args = CommandRegistry::read_args(*spec, *raw, &error);
    if (!args) {
        log->debug("command {} rejected: {}", name, error);
        send_reply(bridge, id, CommandResult::fail(std::move(error)));
        return;
    }
    log->debug("command {} from window {}", name, bridge->label().toStdString());
    if (spec->thread == CommandThread::Gui) {
        send_reply(bridge, id, spec->handler(*args));
        return;
    }
    // The bridge is a child of its view. If the window closes while the handler runs, this pointer
    // becomes null and the reply is dropped.
    QPointer<Bridge> target(bridge);
    // The handler runs on a pool thread with its own moved copy of the Args. spec stays valid
    // because std::map nodes do not move when other commands are added.
    boost::asio::post(pool, [this, spec, target, id, args = std::move(*args)] {
        CommandResult result = spec->handler(args);
        // Queued to the application object, so send_reply and the signal to the page run on the
        // GUI thread.
        QMetaObject::invokeMethod(
            app.get(), [this, target, id, result = std::move(result)] {
                if (target) send_reply(target, id, result);
            },
            Qt::QueuedConnection);
    });
}

// Returns null both for an unknown label and for a window that has been closed, since the QPointer
// clears itself.
QWebEngineView* Shell::Impl::find_window(std::string_view label) {
    auto it = windows.find(label);
    if (it == windows.end() || !it->second) return nullptr;
    return it->second.data();
}

QWebEngineView* Shell::Impl::open_window(const WindowConfig& window) {
    // A label that is already open returns its existing window rather than a second one.
    if (auto* existing = find_window(window.label)) return existing;
    auto* view = new QWebEngineView();
    // Deleted on close, together with its child page, bridge and channel. That deletion is what
    // clears the QPointers in windows and bridges.
    view->setAttribute(Qt::WA_DeleteOnClose);
    // The page owns right-clicks (they go to the remote machine in a session); no browser menu.
    view->setContextMenuPolicy(Qt::NoContextMenu);
    auto* page = new ShellPage(profile, view);
    view->setPage(page);
    const QString label = QString::fromStdString(window.label);
    auto* bridge = new Bridge(*this, label, view);
    auto* channel = new QWebChannel(page);
    // Each window gets its own bridge carrying its label, reachable from the page script as
    // kvnBridge.
    channel->registerObject("kvnBridge", bridge);
    page->setWebChannel(channel);

    QObject::connect(page, &QWebEnginePage::featurePermissionRequested, page,
                     [page](const QUrl& origin, QWebEnginePage::Feature feature) {
                         // Screen capture for sharing is granted without a prompt, to our own origin only.
                         const bool capture = feature == QWebEnginePage::DesktopVideoCapture ||
                                              feature == QWebEnginePage::DesktopAudioVideoCapture;
                         // Camera, microphone, location and every other feature are denied, and so
                         // is screen capture asked for by any other origin.
                         page->setFeaturePermission(origin, feature,
                                                    capture && is_own_origin(origin)
                                                        ? QWebEnginePage::PermissionGrantedByUser
                                                        : QWebEnginePage::PermissionDeniedByUser);
                     });

    view->setWindowTitle(QString::fromStdString(window.title));
    view->setMinimumSize(window.min_width, window.min_height);
    view->resize(window.width, window.height);
    QUrl url;
    url.setScheme(kAppScheme);
    url.setHost(kAppHost);
    url.setPath("/" + QString::fromStdString(window.page));
    view->load(url);
    // Overwrites any stale entry left by a closed window with the same label.
    windows[window.label] = view;
    bridges[window.label] = bridge;
    view->show();
    return view;
}

// With no label the event goes to every live bridge; with a label only to that window, and an
// unknown label reaches no one. It must run on the GUI thread, which emit_all and emit_to ensure
// by posting.
void Shell::Impl::emit_event_gui(std::optional<std::string> label, const std::string& event, const std::string& json) {
    const QString name = QString::fromStdString(event);
    const QString payload = QString::fromStdString(json);
    for (auto& [window_label, bridge] : bridges) {
        if (!bridge) continue;
        if (label && *label != window_label) continue;
        emit bridge->event(name, payload);
    }
}

// Runs when a later launch hands over. It un-minimises, shows and focuses the main window, and
// does nothing if that window is closed.
void Shell::Impl::raise_main_window() {
    QWebEngineView* main = find_window(config.main_window.label);
    if (!main) return;
    main->setWindowState(main->windowState() & ~Qt::WindowMinimized);
    main->show();
    main->raise();
    main->activateWindow();
    log->info("second launch: main window brought to the front");
}

void Shell::Impl::register_feature_commands() {
    // Clipboard commands use QClipboard, so they run on the GUI thread.
    registry.add({"plugin:clipboard|read_text", {}, CommandThread::Gui, [](const Args&) {
                      return CommandResult::ok(boost::json::string(QApplication::clipboard()->text().toStdString()));
                  }});
    registry.add({"plugin:clipboard|write_text", {{"text", ArgKind::Text}}, CommandThread::Gui, [](const Args& a) {
                      QApplication::clipboard()->setText(QString::fromStdString(a.text("text")));
                      return CommandResult::ok();
                  }});
    registry.add({"plugin:shell|open", {{"url", ArgKind::Text}}, CommandThread::Gui, [](const Args& a) {
                      // StrictMode leaves malformed text as an invalid URL, which is_web_link then
                      // refuses.
                      const QUrl url(QString::fromStdString(a.text("url")), QUrl::StrictMode);
                      if (!is_web_link(url)) {
                          return CommandResult::fail("refused to open \"" + a.text("url") +
                                                     "\": only http and https links are opened");
                      }
                      if (!QDesktopServices::openUrl(url)) {
                          return CommandResult::fail("could not open " + a.text("url") + ": no program handles it");
                      }
                      return CommandResult::ok();
                  }});
    // Secret Service calls block on D-Bus, so they run on the pool.
    const std::string app_id = config.identifier;
    registry.add({"plugin:secret|set",
                  {{"name", ArgKind::Text}, {"value", ArgKind::Text}},
                  CommandThread::Async,
                  [app_id](const Args& a) {
                      auto r = secret_set(app_id, a.text("name"), a.text("value"));
                      return r.error ? CommandResult::fail(*r.error) : CommandResult::ok();
                  }});
    registry.add({"plugin:secret|get", {{"name", ArgKind::Text}}, CommandThread::Async, [app_id](const Args& a) {
                      auto r = secret_get(app_id, a.text("name"));
                      if (r.error) return CommandResult::fail(*r.error);
                      // A missing secret, with no error and no value, reaches the page as null
                      // rather than as an error.
                      return r.value ? CommandResult::ok(boost::json::string(*r.value)) : CommandResult::ok();
                  }});
    registry.add({"plugin:secret|delete", {{"name", ArgKind::Text}}, CommandThread::Async, [app_id](const Args& a) {
                      auto r = secret_remove(app_id, a.text("name"));
                      return r.error ? CommandResult::fail(*r.error) : CommandResult::ok();
                  }});
}

// Hooks for the end-to-end suites only (a second window, events on demand, closing a window);
// registered when the shell is built with test_hooks, which only the test fixture asks for.
void Shell::Impl::register_test_commands() {
    registry.add({"test:emit",
                  {{"event", ArgKind::Text}, {"payload", ArgKind::Json}, {"label", ArgKind::OptionalText}},
                  CommandThread::Gui,
                  [this](const Args& a) {
                      // The payload may be any JSON, read as null when absent, and is
                      // re-serialised. Without a label the event goes to every window.
                      emit_event_gui(a.optional_text("label"), a.text("event"), boost::json::serialize(a.json("payload")));
                      return CommandResult::ok();
                  }});
    registry.add({"test:open_window", {{"label", ArgKind::Text}}, CommandThread::Gui, [this](const Args& a) {
                      // Starts from a copy of the main window's settings, so size and page match
                      // it; only the label and title differ.
                      WindowConfig w = config.main_window;
                      w.label = a.text("label");
                      w.title = config.main_window.title + " (" + w.label + ")";
                      open_window(w);
                      return CommandResult::ok();
                  }});
    registry.add({"test:close_window", {{"label", ArgKind::Text}}, CommandThread::Gui, [this](const Args& a) {
                      QWebEngineView* view = find_window(a.text("label"));
                      if (!view) return CommandResult::fail("window " + a.text("label") + " not found");
                      // Closed later so this reply still reaches a page that closes its own window.
                      QMetaObject::invokeMethod(view, &QWidget::close, Qt::QueuedConnection);
                      return CommandResult::ok();
                  }});
    registry.add({"test:hide_window", {{"label", ArgKind::Text}}, CommandThread::Gui, [this](const Args& a) {
                      QWebEngineView* view = find_window(a.text("label"));
                      if (!view) return CommandResult::fail("window " + a.text("label") + " not found");
                      // A hidden window stays in the map, so find_window still returns it and it
                      // keeps receiving events.
                      view->hide();
                      return CommandResult::ok();
                  }});
}

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Shell::~Shell() = default;

// Order matters here. The sandbox variable, scheme registration, names and GL attribute are set
// before QApplication is constructed. The desktop file name and commands are set up after it.
std::unique_ptr<Shell> Shell::create(int& argc, char** argv, ShellConfig config) {
    auto impl = std::make_unique<Impl>();
    impl->config = std::move(config);
    if (running_as_root()) {
        // Chromium's sandbox refuses to start as root; without this the page never loads.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        impl->log->warn("running as root: the web page sandbox is turned off");
    }
    register_app_scheme();
    QCoreApplication::setOrganizationName(QString::fromStdString(impl->config.identifier));
    QCoreApplication::setApplicationName(QString::fromStdString(impl->config.product_name));
    // Qt WebEngine needs shared OpenGL contexts to be requested before the application object
    // exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    impl->app = std::make_unique<QApplication>(argc, argv);
    QGuiApplication::setDesktopFileName(QString::fromStdString(impl->config.identifier));
    impl->register_feature_commands();
    // Test commands exist only when the config turns test_hooks on.
    if (impl->config.test_hooks) impl->register_test_commands();
    return std::unique_ptr<Shell>(new Shell(std::move(impl)));
}

CommandRegistry& Shell::commands() { return impl_->registry; }

void Shell::set_setup_hook(std::function<void()> hook) { impl_->setup_hook = std::move(hook); }

// The single-instance check comes first: a second copy hands over its arguments and working
// directory and returns 0 before any profile or window exists. Then the setup hook, profile,
// scripts and main window follow, and exec blocks until the application quits.
int Shell::run() {
    Impl& s = *impl_;
    // Channel name is per identifier and per user, e.g. identifier "app.id" with uid 1000 gives
    // "app.id-1000", so each user runs their own copy.
    const QString channel = QString::fromStdString(s.config.identifier) + "-" + user_key();
    s.single_instance = std::make_unique<SingleInstance>(
        channel, [&s](const QStringList&, const QString&) { s.raise_main_window(); }, nullptr);
    if (s.single_instance->hand_over_to_running_copy(QCoreApplication::arguments(), QDir::currentPath())) {
        s.log->info("another copy is running: handed over to it");
        return 0;
    }
    // A failure to listen is only logged. This copy keeps running, though it cannot receive later
    // launches.
    if (QString error = s.single_instance->listen(); !error.isEmpty()) {
        s.log->warn("single-instance guard not listening: {}", error.toStdString());
    }

    // The hook runs before the profile and first window exist.
    if (s.setup_hook) s.setup_hook();

    s.profile = new QWebEngineProfile(QString::fromStdString(s.config.identifier), s.app.get());
    // Persistent web storage lives in a webview folder under the application data directory.
    s.profile->setPersistentStoragePath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/webview");
    s.profile->installUrlSchemeHandler(
        kAppScheme, new AppSchemeHandler(kPageResourceRoot,
                                         QByteArray::fromStdString(s.config.content_security_policy), s.profile));
    auto* settings = s.profile->settings();
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, true);
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);

    QFile channel_js(":/qtwebchannel/qwebchannel.js");
    QFile bootstrap_js(":/kvn/bridge_bootstrap.js");
    // Without these scripts no page could reach the bridge, so run stops with exit code 1 before
    // any window opens.
    if (!channel_js.open(QIODevice::ReadOnly) || !bootstrap_js.open(QIODevice::ReadOnly)) {
        s.log->error("bridge scripts missing from the executable's resources");
        return 1;
    }
    QWebEngineScript script;
    script.setName("kvn-bridge");
    // Injected at document creation, in the main world, into top frames only. The channel and
    // bridge are therefore set up before page scripts run, and subframes never get them.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(QString::fromUtf8(channel_js.readAll() + "\n" + bootstrap_js.readAll()));
    s.profile->scripts()->insert(script);

    s.open_window(s.config.main_window);
    s.log->info("main window opened");
    const int code = QApplication::exec();
    // Windows must go before the profile they use.
    for (auto& [label, view] : s.windows) delete view.data();
    return code;
}

// Callable from any thread. The payload is serialised now, and the send is posted to the GUI
// thread.
void Shell::emit_all(std::string_view event, boost::json::value payload) {
    post_to_gui([this, event = std::string(event), json = boost::json::serialize(payload)] {
        impl_->emit_event_gui(std::nullopt, event, json);
    });
}

void Shell::emit_to(std::string_view label, std::string_view event, boost::json::value payload) {
    post_to_gui([this, label = std::string(label), event = std::string(event), json = boost::json::serialize(payload)] {
        impl_->emit_event_gui(label, event, json);
    });
}

// Opens a separate DevTools window attached to the labelled window's page. Returns false when no
// window with that label is open.
bool Shell::open_devtools(std::string_view label) {
    QWebEngineView* view = impl_->find_window(label);
    if (!view) return false;
    auto* tools = new QWebEngineView();
    tools->setAttribute(Qt::WA_DeleteOnClose);
    tools->setWindowTitle(view->windowTitle() + " - DevTools");
    tools->resize(1000, 700);
    view->page()->setDevToolsPage(tools->page());
    tools->show();
    return true;
}

// Always queued, so the task runs later on the GUI thread, even when called from it.
void Shell::post_to_gui(std::function<void()> task) {
    QMetaObject::invokeMethod(impl_->app.get(), std::move(task), Qt::QueuedConnection);
}

}  // namespace kvn::shell
