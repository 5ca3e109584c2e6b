// Drives the shell from inside the real window and reports what it saw.
const results = { bridge: typeof window.__ORVEN__ === 'object', inlineScriptRan: window.__inlineRan === true };

// The backend supervision's events go to test_backend_event, which only the
// supervision test's shell takes; other shells reject it quietly.
for (const name of ['backend-ready', 'backend-error', 'backend-foreign-owner', 'backend-boot-progress', 'backend-exited']) {
  window.__ORVEN__?.listen(name, (e) => window.__ORVEN__.invoke('test_backend_event', { event: name, payload: e.payload }).catch(() => {}));
}
// As the application's page does: what the shell told of the backend before
// this page listened is told again.
window.__ORVEN__?.invoke('repeat_backend_events').catch(() => {});

async function attempt(fn) {
  try {
    return { ok: true, value: await fn() };
  } catch (e) {
    return { ok: false, error: String(e) };
  }
}

async function main() {
  const shell = window.__ORVEN__;
  shell.listen('orven://drag-drop', (e) => shell.invoke('test_report_drop', e.payload));
  window.__assetPath = (await shell.invoke('test_asset_path').catch(() => null)) || '/nonexistent';
  results.echo = await attempt(() => shell.invoke('test_echo', { hello: 'world', n: 3 }, { headers: { 'x-orven-probe': 'json' } }));
  results.raw = await attempt(() => shell.invoke('test_echo', new Uint8Array([0, 1, 2, 255]), { headers: { 'x-orven-size': '4' } }));
  results.blob = await attempt(() => shell.invoke('test_echo', new Blob(['blob body'])));
  results.unknown = await attempt(() => shell.invoke('no_such_command'));
  results.aclRefused = await attempt(() => shell.invoke('plugin:window|set_size', { value: { width: 10, height: 10 } }));
  results.pluginRuns = await attempt(() => shell.invoke('plugin:window|is_decorated'));
  results.pluginUnknown = await attempt(() => shell.invoke('plugin:image|rgba'));
  results.identity = await attempt(() => shell.invoke('app_identity'));
  // An event payload nested far too deep is refused, and the shell lives on
  // to answer the calls below. Sent as text: the page's own JSON writer would
  // run out of stack first.
  results.deepEmit = await attempt(async () => {
    const deep = '['.repeat(100000) + ']'.repeat(100000);
    const reply = await fetch('ipc://localhost/' + encodeURIComponent('plugin:event|emit'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: '{"event":"test-deep","payload":' + deep + '}',
    });
    return { status: reply.status, text: await reply.text() };
  });
  results.notificationPermission = await attempt(() => shell.invoke('plugin:notification|request_permission'));

  const event = new Promise((resolve) => {
    shell.listen('test-ping', (e) => resolve(e.payload));
  });
  results.emit = await attempt(() => shell.invoke('test_emit', { event: 'test-ping', payload: { n: 1, text: 'hello </script>' } }));
  results.event = await Promise.race([event, new Promise((r) => setTimeout(() => r('no event within 5 s'), 5000))]);

  const page = await fetch('/index.html');
  results.pageType = page.headers.get('content-type');
  results.csp = page.headers.get('content-security-policy');
  const script = await fetch('/assets/app.js');
  results.scriptType = script.headers.get('content-type');
  const route = await fetch('/settings');
  results.routeType = route.headers.get('content-type');

  // A local file is readable through the asset scheme only once admitted.
  const assetUrl = shell.convertFileSrc(window.__assetPath);
  results.assetBefore = await attempt(async () => (await fetch(assetUrl)).status);
  await shell.invoke('test_allow_asset', { path: window.__assetPath });
  results.assetAfter = await attempt(async () => {
    const r = await fetch(assetUrl);
    return { status: r.status, text: await r.text() };
  });

  // The dialog plugin's script: alert shows nothing, confirm rejects.
  results.alert = window.alert('never shown') === undefined;
  results.confirm = await attempt(() => window.confirm('sure?'));
  // The opener plugin's script cancels a link that would open a new window.
  const link = document.createElement('a');
  link.href = 'https://example.org/';
  link.target = '_blank';
  document.body.appendChild(link);
  const click = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 });
  link.dispatchEvent(click);
  results.linkCancelled = click.defaultPrevented;
  link.remove();

  // Navigation away from the app's origin is refused by the shell.
  window.location.assign('http://127.0.0.1:9/elsewhere');
  await new Promise((r) => setTimeout(r, 700));
  results.stayedOnApp = window.location.href.startsWith('orven://localhost/');

  const passed = results.bridge && !results.inlineScriptRan && results.echo.ok && !results.unknown.ok && results.event?.n === 1;
  const status = document.getElementById('status');
  status.textContent = passed ? 'bridge checks passed' : 'bridge checks FAILED';
  status.className = passed ? 'pass' : 'fail';
  document.getElementById('results').textContent = JSON.stringify(results, null, 2);
  await shell.invoke('test_report', results);
  // "close": the page closes its window, as the title bar's close button does.
  const scenario = await shell.invoke('test_scenario');
  if (scenario === 'close') await shell.window.close();
  // "desktop": the desktop commands, reported once the save dialog is answered.
  if (scenario === 'desktop') {
    const bytes = new TextEncoder().encode('region,total\nnorth,12\n');
    results.desktop = {
      progress: await attempt(() => shell.invoke('set_progress', { progress: 0.42 })),
      notify: await attempt(() => shell.invoke('notify', { title: 'Export ready', body: 'sales <Q1> & costs' })),
      refused: await attempt(() => shell.invoke('open_external', { url: 'https://example.org/' })),
      badSize: await attempt(() => shell.invoke('save_bytes_as', bytes, { headers: { 'x-orven-size': '7' } })),
    };
    await shell.invoke('test_report', results);
    results.desktop.save = await attempt(() =>
      shell.invoke('save_bytes_as', bytes, { headers: { 'x-orven-size': String(bytes.length), 'x-orven-name': 'report%20Q1.csv' } }),
    );
    results.desktop.copyUnchosen = await attempt(() => shell.invoke('save_copy_to', { src: '/etc/hostname', dest: '/tmp/orven-copy' }));
    await shell.invoke('test_report', results);
    // The launcher's progress goes away with the window.
    await shell.window.close();
  }
}

main().catch((e) => {
  document.getElementById('status').textContent = 'error: ' + e;
  window.__ORVEN__?.invoke('test_report', { crashed: String(e), partial: results });
});
