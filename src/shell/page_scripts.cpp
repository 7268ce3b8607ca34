#include "shell/page_scripts.hpp"

#include <nlohmann/json.hpp>

#include "shell/bridge_protocol.hpp"

namespace ondrava::shell {
namespace {

// @KEY@ and @GLOBAL@ are replaced with JSON literals. Everything the script
// relies on is captured before any page script runs, so a page that later
// replaces JSON.stringify or Promise changes nothing here.
constexpr std::string_view bridge_template = R"JS((function () {
  'use strict';
  var key = @KEY@;
  var globalName = @GLOBAL@;
  var ipc = window.ipc;
  if (!ipc || typeof ipc.postMessage !== 'function' || Object.prototype.hasOwnProperty.call(window, globalName)) {
    return;
  }
  var post = ipc.postMessage;
  var stringify = JSON.stringify;
  var PromiseType = Promise;
  var MapType = Map;
  var pending = new MapType();
  var handlers = new MapType();
  var nextCallback = 1;
  var nextHandler = 1;

  function invoke(identifier, args) {
    return new PromiseType(function (resolve, reject) {
      var callback = nextCallback++;
      pending.set(callback, { resolve: resolve, reject: reject });
      try {
        post(stringify({ key: key, id: callback, cmd: String(identifier), args: args === undefined ? {} : args }));
      } catch (error) {
        pending.delete(callback);
        reject(error);
      }
    });
  }

  function answer(callback, ok, value) {
    var entry = pending.get(callback);
    if (!entry) return;
    pending.delete(callback);
    if (ok) entry.resolve(value); else entry.reject(value);
  }

  function deliver(handler, event) {
    var callback = handlers.get(handler);
    if (callback) callback(event);
  }

  function unlisten(event, eventId) {
    return invoke('plugin:event|unlisten', { event: event, event_id: eventId });
  }

  function listen(event, callback, options) {
    var handler = nextHandler++;
    handlers.set(handler, callback);
    var target = options && options.target !== undefined ? options.target : null;
    return invoke('plugin:event|listen', { event: event, target: target, handler: handler })
      .then(function (eventId) {
        return function () {
          handlers.delete(handler);
          return unlisten(event, eventId);
        };
      }, function (error) {
        handlers.delete(handler);
        throw error;
      });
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

  Object.defineProperty(window, globalName, {
    value: Object.freeze({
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

}  // namespace ondrava::shell
