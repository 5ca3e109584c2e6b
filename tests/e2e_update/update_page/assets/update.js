// Checks for an update from inside the real window and, when one is offered,
// installs it, recording every update event. When nothing is installed it
// reports and quits, so the shell ends either way.
const results = { events: [] };
const status = document.getElementById('status');

async function quit(shell) {
  await shell.invoke('test_report', results);
  await shell.invoke('request_quit');
  await shell.invoke('confirmed_close');
}

async function main() {
  const shell = window.__ORVEN__;
  for (const name of ['update-preflight', 'update-progress', 'update-installing', 'update-blocked']) {
    shell.listen(name, (e) => results.events.push({ name, payload: e.payload }));
  }
  // The backend is ready before anything is asked.
  await new Promise((resolve) => {
    shell.listen('backend-ready', () => resolve());
    setTimeout(resolve, 8000);
  });
  results.channel = await shell.invoke('get_update_channel');
  try {
    results.check = await shell.invoke('check_for_update');
  } catch (e) {
    results.checkError = String(e);
  }
  status.textContent = 'check: ' + JSON.stringify(results.check);
  // A successful install ends the shell before it can answer: report first.
  await shell.invoke('test_report', results);
  try {
    results.install = await shell.invoke('install_update');
  } catch (e) {
    results.installError = typeof e === 'string' ? e : String(e);
  }
  await quit(shell);
}

main().catch((e) => window.__ORVEN__?.invoke('test_report', { crashed: String(e), partial: results }));
