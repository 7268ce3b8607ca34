// Runs the shell's bridge script in a bare global object that plays a page,
// then prints what the page saw as one JSON line.
'use strict';
const fs = require('fs');
const dir = process.argv[2];
const read = (name) => fs.readFileSync(dir + '/' + name, 'utf8');

globalThis.window = globalThis;
const posted = [];
window.ipc = Object.freeze({ postMessage: (s) => posted.push(s) });
const run = (0, eval);  // global scope, as a document script

run(read('bridge.js'));
const bridge = window.__ondrava;
const report = { posted: [] };

// A page cannot replace or reconfigure the global.
try { window.__ondrava = 'replaced'; report.assign = 'allowed'; } catch (error) { report.assign = 'refused'; }
try { Object.defineProperty(window, '__ondrava', { value: 1 }); report.redefine = 'allowed'; }
catch (error) { report.redefine = 'refused'; }
try { delete window.__ondrava; } catch (error) { /* strict mode throws */ }
report.kept = window.__ondrava === bridge;
report.frozen = Object.isFrozen(bridge);
report.enumerable = Object.keys(window).includes('__ondrava');

// A page that patches built-ins after the bridge script ran: every hook records
// what it was shown, as text, so that the test can look for the key in it.
const seen = [];
const realStringify = JSON.stringify;
let noting = false;
const note = (value) => {
  if (noting) return;
  noting = true;
  try { seen.push(typeof value === 'string' ? value : realStringify(value)); }
  catch (error) { seen.push('unprintable'); }
  noting = false;
};
const realCall = Function.prototype.call;
const realApply = Function.prototype.apply;
const realReflectApply = Reflect.apply;
const realThen = Promise.prototype.then;
const realMap = { get: Map.prototype.get, set: Map.prototype.set, delete: Map.prototype.delete };
const realString = String;
const hostile = () => {
  JSON.stringify = function (value) { note(value); return realStringify(value); };
  Object.defineProperty(Object.prototype, 'toJSON', {
    configurable: true, get() { note(this); return undefined; } });
  for (const name of ['key', 'doc', 'detail', 'bubbles', 'resolve', 'reject', 'value']) {
    Object.defineProperty(Object.prototype, name, {
      configurable: true, get() { note(this); return undefined; }, set(v) { note(v); } });
  }
  Function.prototype.call = function (self, ...args) { note(args); return realReflectApply(this, self, args); };
  Function.prototype.apply = function (self, args) { note(args); return realReflectApply(this, self, args || []); };
  Reflect.apply = function (f, self, args) { note(args); return realReflectApply(f, self, args); };
  Promise.prototype.then = function (...args) { note(args); return realReflectApply(realThen, this, args); };
  Map.prototype.get = function (k) { note(k); return realReflectApply(realMap.get, this, [k]); };
  Map.prototype.set = function (k, v) { note([k, v]); return realReflectApply(realMap.set, this, [k, v]); };
  window.String = function (value) { note(value); return realString(value); };
};
const calm = () => {
  JSON.stringify = realStringify;
  for (const name of ['toJSON', 'key', 'doc', 'detail', 'bubbles', 'resolve', 'reject', 'value']) {
    delete Object.prototype[name];
  }
  Function.prototype.call = realCall;
  Function.prototype.apply = realApply;
  Reflect.apply = realReflectApply;
  Promise.prototype.then = realThen;
  Object.assign(Map.prototype, realMap);
  window.String = realString;
};

hostile();
const resolved = bridge.invoke('plugin:app|name', { a: [1, '</script>'] });
const rejected = bridge.invoke('plugin:window|title');
const listening = bridge.listen('greeting', (event) => { report.heard = event; });
const unserialisable = bridge.invoke('plugin:app|name', () => 1);
calm();
report.seen = seen.filter((text) => typeof text === 'string');

// Injected a second time (a new document creation pass), the script leaves
// the first global in place.
run(read('bridge.js'));
report.still_kept = window.__ondrava === bridge;

report.posted = posted.map((text) => JSON.parse(text));
// The answers were written for the token "PAGETOKEN"; this document drew its
// own, so "OTHERTOKEN" stays the token of another document.
const token = report.posted.length > 0 ? report.posted[0].doc : '';
const forThisDocument = (name) => run(read(name).split('"PAGETOKEN"').join(JSON.stringify(token)));
run(read('resolve_other.js'));
run(read('deliver_other.js'));
forThisDocument('resolve.js');
forThisDocument('reject.js');
forThisDocument('listen_answer.js');
forThisDocument('deliver.js');

Promise.allSettled([resolved, rejected, listening, unserialisable]).then((outcomes) => {
  report.resolved = outcomes[0];
  report.rejected = outcomes[1];
  report.unlisten_type = typeof outcomes[2].value;
  report.unserialisable = outcomes[3].status;
  process.stdout.write(JSON.stringify(report) + '\n');
});
