// Runs the WebView2 `ipc` script (argv[2]) in a stand-in window with
// window.chrome.webview, then does what a hostile page could, and prints what
// the engine's postMessage received as JSON.
'use strict';
const fs = require('fs');
const nodeCrypto = require('crypto');
const vm = require('vm');

const received = [];
const webview = {
  postMessage(text) { received.push({ text: text, this_is_webview: this === webview }); },
};
const listeners = [];
const window = {
  chrome: { webview: webview },
  crypto: { getRandomValues(array) { nodeCrypto.randomFillSync(array); return array; } },
  addEventListener(type, listener) { listeners.push({ type: type, listener: listener }); },
};
window.window = window;
const context = vm.createContext(window);
vm.runInContext(`
  window.PageTransitionEvent = class PageTransitionEvent {
    constructor(persisted, trusted) {
      this.shown_from_cache = persisted;
      Object.defineProperty(this, 'isTrusted', { value: trusted });
    }
    get persisted() { return this.shown_from_cache; }
  };
`, context);
vm.runInContext(fs.readFileSync(process.argv[2], 'utf8'), context);

function pageshow(persisted, trusted) {
  const event = vm.runInContext(`new PageTransitionEvent(${persisted}, ${trusted})`, context);
  for (const entry of listeners) if (entry.type === 'pageshow') entry.listener(event);
}

const report = {};
vm.runInContext('ipc.postMessage("first")', context);
// A page replaces every piece the script looked up when the document started.
vm.runInContext(`
  window.chrome.webview.postMessage = function () { throw new Error('replaced postMessage'); };
  Function.prototype.call = function () { throw new Error('replaced call'); };
  Function.prototype.apply = function () { throw new Error('replaced apply'); };
  Reflect.apply = function () { throw new Error('replaced Reflect.apply'); };
  window.crypto.getRandomValues = function (array) { array.fill(0); return array; };
  String = function () { return 'replaced String'; };
  Object.defineProperty(PageTransitionEvent.prototype, 'persisted', { get() { return false; } });
  window.chrome = { webview: { postMessage() { throw new Error('replaced webview'); } } };
`, context);
vm.runInContext('ipc.postMessage("second")', context);
// Shown again from the back-forward cache: a new token; a page's own event or
// an ordinary pageshow draws none.
pageshow(true, true);
vm.runInContext('ipc.postMessage("third")', context);
pageshow(true, false);
pageshow(false, true);
vm.runInContext('ipc.postMessage("fourth")', context);
report.assign = vm.runInContext(
    '(() => { "use strict"; try { window.ipc = {}; return "allowed"; } catch (e) { return "refused"; } })()',
    context);
report.replace_method = vm.runInContext(
    '(() => { "use strict"; try { ipc.postMessage = null; return "allowed"; } catch (e) { return "refused"; } })()',
    context);
report.frozen = vm.runInContext('Object.isFrozen(ipc)', context);
report.received = received;
process.stdout.write(JSON.stringify(report));
