// Starts the local model engine from inside the real window, reports the
// answers, then (when the scenario says so) walks the quit road: asks to
// quit, is shown the work in flight and confirms. The report goes out before
// the quit, because the shell ends right after.
const results = {};
const status = document.getElementById('status');

function attempt(call) {
  return call().then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));
}

function withTimeout(promise, ms, what) {
  return Promise.race([promise, new Promise((resolve) => setTimeout(() => resolve({ timedOut: what }), ms))]);
}

async function main() {
  const shell = window.__ORVEN__;
  const scenario = await shell.invoke('test_scenario');
  if (!scenario) return; // a rebuilt window's page does nothing
  results.scenario = scenario;

  results.start = await attempt(() => shell.invoke('start_ollama', scenario.args));
  status.textContent = 'start_ollama: ' + JSON.stringify(results.start);
  // Once the engine listens, a second start finds it running.
  results.again = await attempt(() => shell.invoke('start_ollama', scenario.args));
  results.badArgs = await attempt(() => shell.invoke('start_ollama', { numThreads: 1 }));

  if (scenario.quit !== 'gate') {
    await shell.invoke('test_report', results);
    return; // the test ends the shell with a signal
  }
  const inFlight = new Promise((resolve) => shell.listen('quit-in-flight', (e) => resolve(e.payload)));
  results.requestQuit = await shell.invoke('request_quit');
  results.inFlight = await withTimeout(inFlight, 10000, 'quit-in-flight');
  await shell.invoke('test_report', results);
  await shell.invoke('confirmed_close');
}

main().catch((e) => window.__ORVEN__?.invoke('test_report', { crashed: String(e), partial: results }));
