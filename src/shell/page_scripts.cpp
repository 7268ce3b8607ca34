#include "shell/page_scripts.hpp"

#include <nlohmann/json.hpp>

#include "shell/bridge_protocol.hpp"

namespace ondrava::shell {
namespace {

// @KEY@ and @GLOBAL@ are replaced with JSON literals. The script runs before
// any page script and takes every built-in it uses then; afterwards it reaches
// nothing a page can replace: no method looked up on a shared prototype, no
// Function.prototype.call, no object with Object.prototype behind it, and the
// key is joined to the message text only after the page's arguments have been
// turned into JSON, so a toJSON or getter a page installs never sees it.
// Each document draws its own token; answers and events carry it, and a
// document ignores those meant for another.
constexpr std::string_view bridge_template = R"JS((function () {
  'use strict';
  var key = @KEY@;
  var globalName = @GLOBAL@;
  var apply = Reflect.apply;
  var hasOwn = Object.prototype.hasOwnProperty;
  var ipc = window.ipc;
  if (!ipc || typeof ipc.postMessage !== 'function' || apply(hasOwn, window, [globalName])) {
    return;
  }
  var post = ipc.postMessage;
  var stringify = JSON.stringify;
  var toText = String;
  var PromiseType = Promise;
  var then = Promise.prototype.then;
  var TypeErrorType = TypeError;
  var freeze = Object.freeze;
  var defineProperty = Object.defineProperty;

  var words = new Uint32Array(4);
  apply(crypto.getRandomValues, crypto, [words]);
  var digits = '0123456789abcdef';
  var token = '';
  for (var word = 0; word < 4; word++) {
    for (var shift = 28; shift >= 0; shift -= 4) token += digits[(words[word] >>> shift) & 15];
  }
  var head = '{"key":' + stringify(key) + ',"doc":' + stringify(token) + ',"id":';

  var pending = { __proto__: null };
  var handlers = { __proto__: null };
  var nextCallback = 1;
  var nextHandler = 1;

  function send(callback, identifier, args) {
    var argsText = args === undefined ? '{}' : stringify(args);
    if (typeof argsText !== 'string') throw new TypeErrorType('bridge arguments must have a JSON form');
    post(head + callback + ',"cmd":' + stringify(toText(identifier)) + ',"args":' + argsText + '}');
  }

  function invoke(identifier, args) {
    return new PromiseType(function (resolve, reject) {
      var callback = nextCallback++;
      pending[callback] = { __proto__: null, resolve: resolve, reject: reject };
      try {
        send(callback, identifier, args);
      } catch (error) {
        delete pending[callback];
        reject(error);
      }
    });
  }

  function answer(document, callback, ok, value) {
    if (document !== token || typeof callback !== 'number') return;
    var entry = pending[callback];
    if (!entry) return;
    delete pending[callback];
    if (ok) entry.resolve(value); else entry.reject(value);
  }

  function deliver(document, handler, event) {
    if (document !== token || typeof handler !== 'number') return;
    var callback = handlers[handler];
    if (typeof callback === 'function') callback(event);
  }

  function unlisten(event, eventId) {
    return invoke('plugin:event|unlisten', { event: event, event_id: eventId });
  }

  function listen(event, callback, options) {
    var handler = nextHandler++;
    handlers[handler] = callback;
    var target = options && options.target !== undefined ? options.target : null;
    return apply(then, invoke('plugin:event|listen', { event: event, target: target, handler: handler }), [
      function (eventId) {
        return function () {
          delete handlers[handler];
          return unlisten(event, eventId);
        };
      },
      function (error) {
        delete handlers[handler];
        throw error;
      }
    ]);
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: event, payload: payload === undefined ? null : payload });
  }

  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to', { target: target, event: event, payload: payload === undefined ? null : payload });
  }

  function fetchChannel(id) {
    return invoke('plugin:__channel|fetch', { id: id });
  }

  defineProperty(window, globalName, {
    __proto__: null,
    value: freeze({
      __proto__: null,
      invoke: invoke,
      listen: listen,
      unlisten: unlisten,
      emit: emit,
      emit_to: emitTo,
      fetch_channel: fetchChannel,
      answer: answer,
      deliver: deliver
    }),
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
)JS";

// The WebView2 `ipc` object. Runs in every frame before any page script and
// takes every built-in it uses then. Each document draws a token, announces it
// with its first message and sends it with every later one, so that the
// backend knows which document a message comes from (shell/document_tokens.hpp);
// a document restored from the back-forward cache draws a new one, as a page
// shown anew. Only a trusted pageshow event counts, and whether it was
// persisted is read through the getter taken at the start.
constexpr std::string_view chrome_webview_ipc_template = R"JS((function () {
  'use strict';
  var apply = Reflect.apply;
  var webview = window.chrome.webview;
  var post = webview.postMessage;
  var toText = String;
  var cryptoObject = window.crypto;
  var random = cryptoObject.getRandomValues;
  var listen = window.addEventListener;
  var persisted = Object.getOwnPropertyDescriptor(PageTransitionEvent.prototype, 'persisted').get;
  var words = new Uint32Array(4);
  var digits = '0123456789abcdef';
  var token = '';
  function begin() {
    apply(random, cryptoObject, [words]);
    var drawn = '';
    for (var word = 0; word < 4; word++) {
      for (var shift = 28; shift >= 0; shift -= 4) drawn += digits[(words[word] >>> shift) & 15];
    }
    token = drawn;
    apply(post, webview, [token]);
  }
  apply(listen, window, ['pageshow', function (event) {
    if (event.isTrusted && apply(persisted, event, [])) begin();
  }]);
  begin();
  Object.defineProperty(window, 'ipc', {
    __proto__: null,
    value: Object.freeze({
      __proto__: null,
      postMessage: function (message) {
        apply(post, webview, [token + ' ' + toText(message)]);
      }
    })
  });
})();
)JS";

void replace_once(std::string& text, std::string_view marker, const std::string& value) {
  auto at = text.find(marker);
  if (at != std::string::npos) text.replace(at, marker.size(), value);
}

}  // namespace

std::string bridge_script(std::string_view invocation_key) {
  std::string script(bridge_template);
  replace_once(script, "@KEY@", script_literal(nlohmann::json(std::string(invocation_key))));
  replace_once(script, "@GLOBAL@", script_literal(nlohmann::json(std::string(bridge_global))));
  return script;
}

std::string chrome_webview_ipc_script() {
  return std::string(chrome_webview_ipc_template);
}

}  // namespace ondrava::shell
