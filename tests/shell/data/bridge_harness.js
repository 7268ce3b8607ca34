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

// A page that later replaces JSON.stringify does not change what is posted.
const realStringify = JSON.stringify;
JSON.stringify = () => 'tampered';
const resolved = bridge.invoke('plugin:app|name', { a: [1, '</script>'] });
const rejected = bridge.invoke('plugin:window|title');
JSON.stringify = realStringify;
const listening = bridge.listen('greeting', (event) => { report.heard = event; });

// Injected a second time (a new document creation pass), the script leaves
// the first global in place.
run(read('bridge.js'));
report.still_kept = window.__ondrava === bridge;

report.posted = posted.map((text) => JSON.parse(text));
run(read('resolve.js'));
run(read('reject.js'));
run(read('listen_answer.js'));
run(read('deliver.js'));

Promise.allSettled([resolved, rejected, listening]).then((outcomes) => {
  report.resolved = outcomes[0];
  report.rejected = outcomes[1];
  report.unlisten_type = typeof outcomes[2].value;
  process.stdout.write(JSON.stringify(report) + '\n');
});
