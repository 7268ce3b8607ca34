// Runs the WebView2 `ipc` script (argv[2]) in a stand-in window with
// window.chrome.webview, then does what a hostile page could, and prints what
// the engine's postMessage received as JSON.
'use strict';
const fs = require('fs');
const vm = require('vm');

const received = [];
const webview = {
  postMessage(text) { received.push({ text: text, this_is_webview: this === webview }); },
};
const window = { chrome: { webview: webview } };
window.window = window;
const context = vm.createContext(window);
vm.runInContext(fs.readFileSync(process.argv[2], 'utf8'), context);

const report = {};
vm.runInContext('ipc.postMessage("first")', context);
// A page replaces every piece the script looked up when the document started.
vm.runInContext(`
  window.chrome.webview.postMessage = function () { throw new Error('replaced postMessage'); };
  Function.prototype.call = function () { throw new Error('replaced call'); };
  window.chrome = { webview: { postMessage() { throw new Error('replaced webview'); } } };
`, context);
vm.runInContext('ipc.postMessage("second")', context);
report.assign = vm.runInContext(
    '(() => { "use strict"; try { window.ipc = {}; return "allowed"; } catch (e) { return "refused"; } })()',
    context);
report.replace_method = vm.runInContext(
    '(() => { "use strict"; try { ipc.postMessage = null; return "allowed"; } catch (e) { return "refused"; } })()',
    context);
report.frozen = vm.runInContext('Object.isFrozen(ipc)', context);
report.received = received;
process.stdout.write(JSON.stringify(report));
