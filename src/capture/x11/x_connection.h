#pragma once
// RAII connection to an X server that never ends the process: a lost connection is only flagged (Xlib's
// default would exit), and protocol errors are caught by XErrorTrap instead of the default handler.
// Thread: one owner at a time; Xlib serialises calls on one connection internally.

#include <X11/Xlib.h>

#include <atomic>
#include <memory>
#include <shared_mutex>
#include <string>

#include "capture/capture_error.h"

namespace kvn::capture::x11 {

class XConnection {
public:
    /// Connects to `name` (an X display name such as ":0"), or to $DISPLAY when `name` is empty.
    static CaptureResult<XConnection> open(const std::string& name);

    ~XConnection();
    XConnection(XConnection&& other) noexcept;
    XConnection& operator=(XConnection&& other) noexcept;
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    ::Display* get() const { return display_; }
    /// The connection's display name, to open another connection to the same server.
    const std::string& name() const { return name_; }
    /// True once the server went away; nothing more may be sent on this connection.
    bool lost() const { return lost_ && lost_->load(); }

private:
    XConnection(::Display* display, std::string name, std::unique_ptr<std::atomic<bool>> lost)
        : display_(display), name_(std::move(name)), lost_(std::move(lost)) {}
    void close();

    ::Display* display_ = nullptr;
    std::string name_;
    std::unique_ptr<std::atomic<bool>> lost_;  // stable address handed to Xlib's exit handler
};

/// Catches X protocol errors raised on `display` by the calling thread while it lives; other errors go to the
/// handler that was installed before. sync() flushes the requests and reports the first error code (0: none).
class XErrorTrap {
public:
    explicit XErrorTrap(::Display* display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    int sync();
    int error_code() const { return error_code_; }

    /// Called by the process-wide handler; not for other use.
    bool take(::Display* display, int code);

private:
    ::Display* display_;
    int error_code_ = 0;
    XErrorTrap* outer_;
};

/// Held (shared) around calls into X extension libraries (RandR, XShm, Damage, XFixes, XTest). Those libraries
/// keep per-connection records in process-wide lists and read a cached record without a lock, so a
/// connection closing on one thread could free a record another thread is reading. Closing a connection
/// takes the same lock exclusively. Never close a connection while holding it.
class ExtensionUse {
public:
    ExtensionUse();

private:
    std::shared_lock<std::shared_mutex> lock_;
};

/// "BadMatch (request 73)" for log texts.
std::string describe_x_error(::Display* display, int code);

}  // namespace kvn::capture::x11
