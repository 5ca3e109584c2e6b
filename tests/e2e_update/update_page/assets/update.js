// Checks for an update from inside the real window and, when one is offered,
// installs it, recording every update event. When nothing is installed it
// reports and quits, so the shell ends either way; an install that failed
// after the backend was stopped is reported once the restarted backend is
// ready.
const results = { events: [] };
const status = document.getElementById('status');

let readyCount = 0;
let readyWaiters = [];

// True once backend-ready has come more than `seen` times, false after `ms`.
function backendReady(seen, ms) {
  return new Promise((resolve) => {
    const done = () => {
      if (readyCount <= seen) return false;
      resolve(true);
      return true;
    };
    if (done()) return;
    readyWaiters.push(done);
    setTimeout(() => resolve(false), ms);
  });
}

async function quit(shell) {
  await shell.invoke('test_report', results);
  await shell.invoke('request_quit');
  await shell.invoke('confirmed_close');
}

async function main() {
  const shell = window.__ORVEN__;
  let readyBeforeInstalling = null;
  for (const name of ['update-preflight', 'update-progress', 'update-installing', 'update-blocked']) {
    shell.listen(name, (e) => {
      results.events.push({ name, payload: e.payload });
      if (name === 'update-installing') readyBeforeInstalling = readyCount;
    });
  }
  shell.listen('backend-ready', () => {
    readyCount += 1;
    readyWaiters = readyWaiters.filter((done) => !done());
  });
  // The backend is ready before anything is asked.
  await backendReady(0, 8000);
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
    // The backend was stopped for the install and started again.
    if (readyBeforeInstalling !== null) {
      results.readyAfterRestart = await backendReady(readyBeforeInstalling, 30000);
    }
  }
  await quit(shell);
}

main().catch((e) => window.__ORVEN__?.invoke('test_report', { crashed: String(e), partial: results }));
