// Injected into the page by the benchmarks' build of the shell. It changes
// nothing on the page: it notes, in wall-clock milliseconds, when the page
// first painted and when the application's frame (anything but the boot
// splash in the content area) was first painted, and reports both once with
// test_report.
(function () {
  'use strict';
  if (window.top !== window || window.__orvenMarks) return;
  window.__orvenMarks = true;
  const wall = () => performance.timeOrigin + performance.now();
  const marks = { origin: performance.timeOrigin };

  function firstPaint() {
    const entries = performance.getEntriesByType ? performance.getEntriesByType('paint') : [];
    const fcp = entries.find((e) => e.name === 'first-contentful-paint') || entries[0];
    return fcp ? performance.timeOrigin + fcp.startTime : null;
  }

  function frameShown() {
    const area = document.querySelector('.content-area');
    if (!area || document.querySelector('[data-testid="boot-splash"]')) return false;
    return area.childElementCount > 0;
  }

  function report() {
    marks.first_paint = marks.first_paint || firstPaint();
    window.__ORVEN__.invoke('test_report', marks).catch(() => {});
  }

  // The frame counts as painted at the second animation frame after it entered
  // the page: the first runs before that paint, the second after it.
  let waiting = false;
  function check() {
    if (waiting || marks.frame || !frameShown()) return;
    waiting = true;
    marks.frame_in_dom = wall();
    marks.path = location.pathname;
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        marks.frame = wall();
        observer.disconnect();
        report();
      }),
    );
  }
  const observer = new MutationObserver(check);
  function begin() {
    observer.observe(document.documentElement, { childList: true, subtree: true });
    requestAnimationFrame(() => requestAnimationFrame(() => {
      marks.first_frame = wall();
      check();
    }));
  }
  if (document.documentElement) begin();
  else document.addEventListener('DOMContentLoaded', begin);
})();
