// Walks the quit road from inside the real window: asks to quit, shows the
// work the backend still runs, then confirms. Reports what it saw before it
// confirms, because the shell ends right after.
const results = {};
const status = document.getElementById('status');

function withTimeout(promise, ms, what) {
  return Promise.race([promise, new Promise((resolve) => setTimeout(() => resolve({ timedOut: what }), ms))]);
}

async function main() {
  const shell = window.__ORVEN__;
  const inFlight = new Promise((resolve) => shell.listen('quit-in-flight', (e) => resolve(e.payload)));
  const saving = new Promise((resolve) => shell.listen('saving-state', (e) => resolve(e.payload)));

  results.requestQuit = await shell.invoke('request_quit');
  results.inFlight = await withTimeout(inFlight, 10000, 'quit-in-flight');
  status.textContent = 'Still running: ' + JSON.stringify(results.inFlight);
  results.parked = await shell.invoke('take_pending_quit_prompt');

  // Keep working, then quit for real.
  results.cancelled = await shell.invoke('quit_cancelled');
  const again = new Promise((resolve) => shell.listen('quit-in-flight', (e) => resolve(e.payload)));
  await shell.invoke('request_quit');
  results.inFlightAgain = await withTimeout(again, 10000, 'second quit-in-flight');

  await shell.invoke('test_report', results);
  results.confirmed = await shell.invoke('confirmed_close');
  results.saving = await withTimeout(saving, 5000, 'saving-state');
  await shell.invoke('test_report', results);
}

main().catch((e) => window.__ORVEN__?.invoke('test_report', { crashed: String(e), partial: results }));
