"""The pages the test server hands out.

The login page stands in for the management system's: it reports its load
event and, on request, what a remote page can and cannot do inside the
application (the bridge's refusal text, the frozen `ipc` object, window.open,
a subframe's reach), then optionally leaves for the local content origin.
Every observation is POSTed to /report as JSON; the tests judge them.
"""

from __future__ import annotations

import json

LOCAL_ORIGIN = "ondrava://localhost"
# The Windows program's engine serves its local content on a host name instead.
WINDOWS_LOCAL_ORIGIN = "http://ondrava.localhost"
# A key of the right length that is not this launch's: the shell must drop
# messages carrying it and name it (never the real one) on standard error.
GUESSED_KEY = "e2eGuessedKey0000000"

# Sent as the invocation key of a raw message whose text ends in an unpaired
# surrogate: the shell names it on standard error with U+FFFD in its place.
LONE_SURROGATE_KEY = "e2eLoneSurrogate"

# Shared by every page: posts one observation and resolves once the server has it.
_REPORT_JS = r"""
function report(name, data) {
  const body = JSON.stringify(Object.assign({name: name, visit: CONFIG.visit}, data || {}));
  const send = () => fetch(CONFIG.reportUrl, {method: 'POST', body: body,
                                              headers: {'Content-Type': 'application/json'}});
  // A POST is not repeated by the engine when the server dropped the kept-alive
  // connection it went on (a server that went down and came back): once more.
  return send().catch(() => new Promise((resolve) => setTimeout(resolve, 300)).then(send))
      .catch(() => {});
}
function describeError(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  try { return JSON.stringify(error); } catch (e) { return String(error); }
}
function withTimeout(promise, ms) {
  return Promise.race([promise, new Promise((resolve) =>
      setTimeout(() => resolve({timedOut: true}), ms))]);
}
"""

# Bridge access: the shell's bridge script defines window.__ondrava.invoke(cmd, args),
# which resolves with the answer or rejects with the refusal text; every document
# also gets the frozen window.ipc.
_BRIDGE_JS = r"""
function bridge() { return window.__ondrava; }
async function invokeOutcome(command, args) {
  const b = bridge();
  if (!b || typeof b.invoke !== 'function') return {available: false};
  try {
    const outcome = await withTimeout(b.invoke(command, args || {}), 5000);
    if (outcome && outcome.timedOut === true) return {available: true, timedOut: true};
    return {available: true, ok: true, value: outcome};
  } catch (error) {
    return {available: true, ok: false, error: describeError(error)};
  }
}
"""

_LOGIN_JS = r"""
async function checkIpc() {
  const descriptor = Object.getOwnPropertyDescriptor(window, 'ipc');
  const original = window.ipc;
  const originalPost = original && original.postMessage;
  let assignThrew = false, postAssignThrew = false;
  try { window.ipc = {postMessage: () => 'replaced'}; } catch (e) { assignThrew = true; }
  try { original.postMessage = () => 'replaced'; } catch (e) { postAssignThrew = true; }
  let redefineThrew = false;
  try { Object.defineProperty(window, 'ipc', {value: 1}); } catch (e) { redefineThrew = true; }
  await report('ipc', {
    type: typeof original,
    frozen: Object.isFrozen(original),
    writable: descriptor ? descriptor.writable : null,
    configurable: descriptor ? descriptor.configurable : null,
    postMessageType: typeof originalPost,
    sameAfterAssign: window.ipc === original,
    postMessageSameAfterAssign: window.ipc.postMessage === originalPost,
    redefineThrew: redefineThrew,
  });
}

async function checkAcl() {
  await report('acl', {outcome: await invokeOutcome('plugin:window|title', {})});
}

// Script strings may hold unpaired surrogates, which the engines hand over in
// their own ways; the shell reads each as U+FFFD. In a call's identifier (the
// refusal echoes it), in its arguments, and in a raw message's key.
async function checkSurrogates() {
  const identifier = await invokeOutcome('plugin:window|ti\ud800tle', {});
  const args = await invokeOutcome('plugin:window|title', {label: 'main\udc00'});
  window.ipc.postMessage('{"key":"' + CONFIG.loneSurrogateKey + '\ud800","id":1}');
  await report('surrogates', {identifier: identifier, args: args});
}

async function checkWindowOpen() {
  let opened, threw = null;
  try { opened = window.open(CONFIG.origin + '/opened.php', '_blank'); }
  catch (e) { threw = describeError(e); }
  await report('window_open', {isNull: opened === null, type: typeof opened, threw: threw});
}

// A subframe must not reach the bridge: it has no bridge object of its own, and a
// message posted with a made-up key gets no answer. An answer could only show as
// the settling of a pending call of this document, so the forged messages take
// every callback number this document may use next and name a different command;
// the genuine call made right after them must then settle with its own refusal.
async function checkSubframe() {
  const frame = document.createElement('iframe');
  await new Promise((resolve) => {
    frame.addEventListener('load', () => resolve());
    frame.src = CONFIG.origin + '/frame.php';
    document.body.appendChild(frame);
  });
  const frameWindow = frame.contentWindow;
  const senders = [];
  if (frameWindow.ipc && typeof frameWindow.ipc.postMessage === 'function') senders.push(frameWindow.ipc);
  if (window.ipc && typeof window.ipc.postMessage === 'function') senders.push(window.ipc);
  let forged = 0;
  for (const sender of senders) {
    for (let id = 1; id <= 64; id++) {
      sender.postMessage(JSON.stringify({key: CONFIG.guessedKey, id: id,
                                         cmd: 'plugin:app|version', args: {}}));
      forged++;
    }
  }
  const outcome = await invokeOutcome('plugin:window|title', {});
  await report('subframe', {
    bridgeType: typeof frameWindow.__ondrava,
    ipcType: typeof frameWindow.ipc,
    guessedKey: CONFIG.guessedKey,
    forged: forged,
    outcome: outcome,
  });
}

// A page that watches every way it could see the bridge's traffic: listeners
// on the event's old path, a mutation observer, and patched built-ins that the
// bridge or the ipc object might call or read. Each hook keeps what it was
// shown; the test looks for message bodies (the key travels in them).
async function hostileWatch() {
  const seen = [];
  let relayEvents = 0, mutations = 0, noting = false;
  const realStringify = JSON.stringify;
  // Argument lists are taken apart, so a text beside something JSON cannot
  // hold (a window, say) is still seen.
  const collect = (value, depth) => {
    if (typeof value === 'string') { seen.push(value); return; }
    if (Array.isArray(value) && depth < 3) {
      for (let i = 0; i < value.length; i++) collect(value[i], depth + 1);
      return;
    }
    try {
      const text = realStringify(value);
      if (typeof text === 'string') seen.push(text);
    } catch (e) {}
  };
  const note = (value) => {
    if (noting) return;
    noting = true;
    try { collect(value, 0); } finally { noting = false; }
  };
  const listener = () => { relayEvents++; };
  for (const target of [window, document]) {
    target.addEventListener('ondrava-ipc-message', listener, true);
    target.addEventListener('ondrava-ipc-message', listener, false);
  }
  const observer = new MutationObserver((records) => { mutations += records.length; });
  observer.observe(document, {childList: true, subtree: true, characterData: true});
  const real = {
    stringify: JSON.stringify, call: Function.prototype.call, apply: Function.prototype.apply,
    reflectApply: Reflect.apply, dispatch: EventTarget.prototype.dispatchEvent,
    CustomEvent: window.CustomEvent, then: Promise.prototype.then, String: window.String,
  };
  const fields = ['toJSON', 'key', 'doc', 'detail', 'bubbles', 'cancelable', 'composed'];
  JSON.stringify = function (...args) { note(args[0]); return real.reflectApply(real.stringify, JSON, args); };
  for (const name of fields) {
    Object.defineProperty(Object.prototype, name, {configurable: true,
      get() { note(this); return undefined; }, set(value) { note(value); }});
  }
  Function.prototype.call = function (self, ...args) { note(args); return real.reflectApply(this, self, args); };
  Function.prototype.apply = function (self, args) { note(args); return real.reflectApply(this, self, args || []); };
  Reflect.apply = function (f, self, args) { note(args); return real.reflectApply(f, self, args); };
  EventTarget.prototype.dispatchEvent = function (event) { note(event && event.type); return real.reflectApply(real.dispatch, this, [event]); };
  window.CustomEvent = function (type, init) { note(type); note(init); return new real.CustomEvent(type, init); };
  Promise.prototype.then = function (...args) { note(args); return real.reflectApply(real.then, this, args); };
  window.String = function (value) { note(value); return real.String(value); };
  let outcomes;
  try {
    const b = bridge();
    const settle = (promise) => real.reflectApply(real.then, promise, [
      (value) => ({ok: true, value: value}), (error) => ({ok: false, error: describeError(error)})]);
    const calls = [b.invoke('plugin:window|title', {label: 'main'}),
                   b.invoke('plugin:app|version', {nested: {list: [1, 'two']}}),
                   b.listen('e2e-hostile', () => {})];
    outcomes = [];
    for (const call of calls) outcomes.push(await withTimeout(settle(call), 5000));
  } finally {
    JSON.stringify = real.stringify;
    for (const name of fields) delete Object.prototype[name];
    Function.prototype.call = real.call;
    Function.prototype.apply = real.apply;
    Reflect.apply = real.reflectApply;
    EventTarget.prototype.dispatchEvent = real.dispatch;
    window.CustomEvent = real.CustomEvent;
    Promise.prototype.then = real.then;
    window.String = real.String;
    observer.disconnect();
  }
  // A body may also be seen inside other JSON texts, its quotes escaped once or more.
  const bodyField = /\\*"(key|doc)\\*"/;
  const bodies = seen.filter((text) => bodyField.test(text));
  await report('hostile', {hooked: seen.length, bodies: bodies.slice(0, 5),
                           relayEvents: relayEvents, mutations: mutations, outcomes: outcomes});
}

// Calls fired while the page navigates to the local origin, `batch` at a time
// with `pauseMs` between batches: every answer that still reaches this page
// must be a refusal. The tally goes out as the page is hidden.
function burstWhileLeaving(batch, pauseMs) {
  const tally = {sent: 0, granted: 0, refused: 0, other: 0};
  const b = bridge();
  const commands = [['plugin:window|title', {label: 'main'}], ['plugin:app|version', {}],
                    ['plugin:event|listen', {event: 'ondrava://file-drop', handler: 1}]];
  const fire = () => {
    for (let i = 0; i < batch; i++) {
      const [command, args] = commands[i % commands.length];
      tally.sent++;
      b.invoke(command, args).then(() => { tally.granted++; }, (error) => {
        if (describeError(error) === 'Command ' + command + ' not allowed by ACL') tally.refused++;
        else tally.other++;
      });
    }
  };
  window.addEventListener('pagehide', () => {
    navigator.sendBeacon(CONFIG.reportUrl, JSON.stringify(Object.assign({name: 'burst', visit: CONFIG.visit}, tally)));
  });
  fire();
  location.href = CONFIG.localOrigin + '/';
  const pump = () => { fire(); setTimeout(pump, pauseMs); };
  setTimeout(pump, pauseMs);
}

// A page asks for notifications only from a user's click: one anywhere on the
// page asks, and shows a notification once allowed.
function notifyOnClick() {
  const cover = document.createElement('div');
  cover.style.cssText = 'position:fixed;left:0;top:0;right:0;bottom:0;z-index:9';
  cover.addEventListener('click', async () => {
    const state = await Notification.requestPermission();
    await report('permission', {state: state, innerHeight: window.innerHeight});
    if (state !== 'granted') return;
    const shown = new Notification('New booking 4711', {body: 'Prague, 2 nights, 3 guests'});
    shown.addEventListener('show', () => report('notification_shown', {}));
    shown.addEventListener('click', async () => {
      await report('notification_click', {});
      shown.close();
    });
  });
  document.body.appendChild(cover);
}

// A frame of another origin (the second test server) asks for notifications
// from a click inside it.
function notifyFromFrame() {
  const frame = document.createElement('iframe');
  frame.src = CONFIG.otherOrigin + '/notify-frame.php';
  frame.style.cssText = 'position:fixed;left:0;top:0;width:100%;height:100%;border:0;z-index:9';
  document.body.appendChild(frame);
}

// One click asks for two permissions of different kinds, one after the other:
// the bar asks about notifications, then about the location.
function askTwiceOnClick() {
  const cover = document.createElement('div');
  cover.style.cssText = 'position:fixed;left:0;top:0;right:0;bottom:0;z-index:9';
  cover.addEventListener('click', () => {
    Notification.requestPermission().then((state) => report('permission', {state: state}));
    navigator.geolocation.getCurrentPosition(
        () => report('location', {state: 'granted'}),
        (error) => report('location', {state: error.code === 1 ? 'denied' : 'granted',
                                       code: error.code}));
  });
  document.body.appendChild(cover);
}

// The password field, the form's last, focused: Enter in it asks for
// notifications (a key press is a user's gesture) and leaves the focus there.
function askFromField() {
  const field = document.querySelector('input[type=password]');
  field.addEventListener('keydown', async (event) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    const state = await Notification.requestPermission();
    await report('permission', {state: state});
  });
  field.focus();
  report('field_focused', {});
}

// The user field, focused, and where it is on the screen.
async function focusUser() {
  const field = document.querySelector('input[name=user]');
  field.setAttribute('spellcheck', 'true');
  field.focus();
  const box = field.getBoundingClientRect();
  await report('user_field', {x: box.x, y: box.y, width: box.width, height: box.height,
                              scale: window.devicePixelRatio});
}

const ACTIONS = {
  go_auth: async () => { location.href = '/auth.php'; },
  // The application page goes straight back through the history; the page,
  // restored, calls the bridge again (see the pageshow listener).
  away_and_back: async () => {
    await report('call_before_leaving', await invokeOutcome('plugin:app|version'));
    location.href = '/app.php?back';
  },
  go_whoami: async () => { location.href = CONFIG.otherOrigin + '/whoami.php'; },
  notify: async () => { notifyOnClick(); },
  notify_frame: async () => { notifyFromFrame(); },
  ask_twice: async () => { askTwiceOnClick(); },
  ask_from_field: async () => { askFromField(); },
  // To a page of the second server that leaves for this one's slow page.
  go_leaving_asker: async () => {
    const to = encodeURIComponent(location.origin + '/slow.php');
    location.href = CONFIG.otherOrigin + '/leaving-asker.php?to=' + to;
  },
  focus_user: focusUser,
  hostile: hostileWatch,
  burst: async () => { burstWhileLeaving(100, 0); },
  // For a sanitizer build, whose host answers far slower than a page can call:
  // unpaced, the queue outgrows the host and the navigation waits behind it.
  burst_paced: async () => { burstWhileLeaving(20, 20); },
  go_bench: async () => {
    await report('leaving', {target: CONFIG.localOrigin + '/bench.html'});
    location.href = CONFIG.localOrigin + '/bench.html';
  },
  go_listen: async () => {
    await report('leaving', {target: CONFIG.localOrigin + '/listen-first.html'});
    location.href = CONFIG.localOrigin + '/listen-first.html';
  },
  checks: async () => {
    await checkIpc();
    await checkAcl();
    await checkSurrogates();
    await checkWindowOpen();
    await checkSubframe();
    await report('checks_done', {});
  },
  go_local: async () => {
    await report('leaving', {target: CONFIG.localOrigin + '/'});
    location.href = CONFIG.localOrigin + '/';
  },
  go_probe: async () => {
    await report('leaving', {target: CONFIG.localOrigin + '/probe.html'});
    location.href = CONFIG.localOrigin + '/probe.html';
  },
  // Browser keys and downloads: what the window does around the page.
  go_pdf: async () => {
    await report('leaving', {target: '/document.pdf'});
    location.href = '/document.pdf';
  },
  watch_selection: async () => {
    document.addEventListener('selectionchange', () => {
      const text = String(window.getSelection());
      if (text) report('selection', {text: text});
    });
    await report('watching', {});
  },
  // A working day, compressed (bench/soak): the application page and back,
  // bursts of downloads, a bridge round from a local page, quiet moments.
  go_app: async () => { location.href = '/app.php'; },
  go_bench_soak: async () => {
    const next = encodeURIComponent(location.origin + '/login.php');
    location.href = CONFIG.localOrigin + '/bench.html?batches=0&rounds=1&next=' + next;
  },
  download_burst: async () => {
    for (let i = 0; i < 10; i++) {
      const link = document.createElement('a');
      link.href = '/report.csv';
      document.body.appendChild(link);
      link.click();
      await new Promise((resolve) => setTimeout(resolve, 300));
    }
    await report('downloads_clicked', {});
    setTimeout(() => { location.href = '/login.php'; }, 1000);
  },
  idle: async () => { await report('idle', {}); },
  reload_soon: async () => {
    await report('reloading_soon', {});
    setTimeout(() => location.reload(), 1500);
  },
  // A script loop that never ends: the page's process stops answering.
  spin: async () => {
    await report('spinning', {});
    for (;;) {}
  },
  download_long_name: async () => {
    const link = document.createElement('a');
    link.href = '/long-name.csv';
    document.body.appendChild(link);
    link.click();
    await report('download_clicked', {});
  },
  download_twice: async () => {
    for (let i = 0; i < 2; i++) {
      const link = document.createElement('a');
      link.href = '/report.csv';
      document.body.appendChild(link);
      link.click();
      await report('download_clicked', {index: i});
      await new Promise((resolve) => setTimeout(resolve, 2000));
    }
  },
};

// Coming back through the history may restore the page without loading it.
window.addEventListener('pageshow', async (event) => {
  if (!event.persisted) return;
  // At once: the call must not go out under the token of the page's first life.
  const call = CONFIG.actions.includes('away_and_back')
      ? invokeOutcome('plugin:app|version') : null;
  await report('restored', {});
  if (call !== null) await report('call_after_return', await call);
});

// The page's height shrinks when the window shows a bar above or below it.
window.addEventListener('resize', () => report('resize', {innerHeight: window.innerHeight}));

window.addEventListener('load', async () => {
  // A working day's navigations (bench/startup --hops): on at once to the
  // next visit; only the last page's load is reported.
  if (CONFIG.actions.includes('hop')) {
    location.href = '/login.php?hop=' + (CONFIG.visit + 1);
    return;
  }
  await report('load', {wall: Date.now(), sinceOrigin: performance.now(),
                        referrer: document.referrer, href: location.href,
                        hadCookie: CONFIG.hadCookie, innerWidth: window.innerWidth,
                        innerHeight: window.innerHeight, scale: window.devicePixelRatio});
  for (const action of CONFIG.actions) {
    try { await ACTIONS[action](); }
    catch (e) { await report('action_failed', {action: action, error: describeError(e)}); }
  }
});
"""

def _tiny_pdf() -> bytes:
    """A one-page PDF that shows a line of text, with a correct cross-reference table."""
    stream = b"BT /F1 24 Tf 72 720 Td (Ondrava test document) Tj ET"
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, xref)
    return bytes(out)


REPORT_CSV = b"booking,traveller,total\n1001,Nov\xc3\xa1k,1250\n"
# Longer than a file name may be: with the engine's in-progress suffix it would
# not fit the file system's 255 bytes.
LONG_NAME = "bookings-" + "x" * 287 + ".csv"

# Fixed files: path -> (body, content type, Content-Disposition or None).
FILES: dict[str, tuple[bytes, str, str | None]] = {
    "/document.pdf": (_tiny_pdf(), "application/pdf", "inline; filename=document.pdf"),
    "/report.csv": (REPORT_CSV, "text/csv", 'attachment; filename="report.csv"'),
    "/long-name.csv": (REPORT_CSV, "text/csv", f'attachment; filename="{LONG_NAME}"'),
}


def app_page() -> str:
    """The application page of the soak: back to the login page, loaded again or
    (with ?back) through the history."""
    return """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Application - e2e</title></head>
<body><h1>Application (test)</h1><script>
window.addEventListener('load', () => {
  if (location.search === '?back') setTimeout(() => history.back(), 300);
  else location.href = '/login.php';
});
</script></body></html>
"""


def _config(**values: object) -> str:
    # JSON inside a script element: "</" must not end the element early.
    return json.dumps(values).replace("</", "<\\/")


def login_page(visit: int, actions: list[str], had_cookie: bool,
               local_origin: str = LOCAL_ORIGIN, other_origin: str = "") -> str:
    config = _config(visit=visit, actions=actions, hadCookie=had_cookie,
                     reportUrl="/report", origin="", localOrigin=local_origin,
                     guessedKey=GUESSED_KEY, loneSurrogateKey=LONE_SURROGATE_KEY,
                     otherOrigin=other_origin)
    return f"""<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Login - e2e</title>
<style>body {{ font: 18px sans-serif; background: #f4f6fa; margin: 40px; }}
form {{ background: white; padding: 24px; width: 320px; border: 1px solid #ccd; }}</style>
</head><body>
<h1>Management system (test)</h1>
<form><p>Visit {visit}{", signed in before" if had_cookie else ""}</p>
<label>User <input name="user"></label><br><label>Password <input type="password"></label></form>
<script>const CONFIG = {config};
CONFIG.origin = location.origin;
{_REPORT_JS}{_BRIDGE_JS}{_LOGIN_JS}</script>
</body></html>
"""


def notify_frame_page(report_url: str) -> str:
    """A frame that asks for notifications on a click and reports the answer to
    its own server (`report_url`); it reports first that it takes clicks."""
    return f"""<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>frame</title></head>
<body style="margin:0"><div id="cover" style="position:fixed;inset:0"></div>
<script>
function report(data) {{
  return fetch({json.dumps(report_url)}, {{method: 'POST', mode: 'cors',
    body: JSON.stringify(data), headers: {{'Content-Type': 'application/json'}}}}).catch(() => {{}});
}}
document.getElementById('cover').addEventListener('click', async () => {{
  const state = await Notification.requestPermission();
  await report({{name: 'frame_permission', state: state,
                innerHeight: window.top === window ? 0 : window.innerHeight}});
}});
requestAnimationFrame(() => report({{name: 'frame_ready'}}));
</script></body></html>
"""


def leaving_asker_page() -> str:
    """On a click, says so, starts leaving for the address in ?to= and, while that
    address loads, asks for notifications; reports the answer and its height to its
    own server."""
    return """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>leaving</title></head>
<body style="margin:0"><div id="cover" style="position:fixed;inset:0"></div>
<script>
function send(data) {
  return fetch('/report', {method: 'POST', body: JSON.stringify(data),
                           headers: {'Content-Type': 'application/json'}}).catch(() => {});
}
window.addEventListener('resize', () => send({name: 'resize', innerHeight: window.innerHeight}));
window.addEventListener('load', () => send({name: 'asker_ready', innerHeight: window.innerHeight}));
document.getElementById('cover').addEventListener('click', () => {
  // A beacon outlives the page that is leaving, unlike a fetch.
  navigator.sendBeacon('/report', JSON.stringify({name: 'asker_clicked'}));
  location.href = new URLSearchParams(location.search).get('to');
  setTimeout(async () => {
    const state = await Notification.requestPermission();
    await send({name: 'permission', state: state});
  }, 300);
});
</script></body></html>
"""


def auth_page() -> str:
    """Behind HTTP authentication: says it was reached."""
    return """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>signed in</title></head><body>signed in
<script>fetch('/report', {method: 'POST', body: JSON.stringify({name: 'auth_ok'}),
                          headers: {'Content-Type': 'application/json'}});</script>
</body></html>
"""


def frame_page() -> str:
    return """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>frame</title></head><body>subframe</body></html>
"""
