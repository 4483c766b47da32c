// Injected into every page of the shell after qwebchannel.js. Publishes window.__KVN__ with
// invoke(command, args) -> Promise and listen(event, handler) -> unlisten. Only pages of the
// application's own origin get it: a page from anywhere else must not reach native commands.
(function () {
  'use strict';
  if (location.protocol !== 'app:' || window.__KVN__ || typeof qt === 'undefined') return;
  var pending = new Map();
  var listeners = new Map();
  var nextId = 1;
  var bridgeReady = new Promise(function (resolve) {
    new QWebChannel(qt.webChannelTransport, function (channel) {
      var bridge = channel.objects.kvnBridge;
      bridge.reply.connect(function (id, ok, json) {
        var call = pending.get(id);
        if (!call) return;
        pending.delete(id);
        var value = null;
        try { value = JSON.parse(json); } catch (e) { value = json; }
        if (ok) call.resolve(value); else call.reject(typeof value === 'string' ? value : String(json));
      });
      bridge.event.connect(function (name, json) {
        var set = listeners.get(name);
        if (!set) return;
        var payload = null;
        try { payload = JSON.parse(json); } catch (e) { payload = null; }
        Array.from(set).forEach(function (handler) {
          try { handler(payload); } catch (e) { console.error('[platform] event handler failed:', e); }
        });
      });
      resolve(bridge);
    });
  });
  Object.defineProperty(window, '__KVN__', {
    configurable: false,
    enumerable: false,
    writable: false,
    value: Object.freeze({
      invoke: function (command, args) {
        return bridgeReady.then(function (bridge) {
          return new Promise(function (resolve, reject) {
            var id = nextId++;
            pending.set(id, { resolve: resolve, reject: reject });
            var json;
            try { json = JSON.stringify(args === undefined ? {} : args); } catch (e) {
              pending.delete(id);
              reject('arguments are not serialisable: ' + e);
              return;
            }
            bridge.invoke(id, String(command), json);
          });
        });
      },
      listen: function (event, handler) {
        var set = listeners.get(event);
        if (!set) { set = new Set(); listeners.set(event, set); }
        set.add(handler);
        return function () { set.delete(handler); };
      },
    }),
  });
})();
