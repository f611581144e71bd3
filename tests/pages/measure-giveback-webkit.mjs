// Measures room given back in the program's own web engine (WebKitGTK's MiniBrowser, on the display in DISPLAY),
// not a test: `node measure-giveback-webkit.mjs [NOTES]` with VORN_PAGE_SERVER naming a build's page server.
// NOTES one-word notifications (4,000 unless told) and 60 cards just under the costly line go to the list at once;
// once listed, the 60 are removed at once. Prints how long a forced layout takes after a change to the list, how
// long the removal's own task took, how late a timer and the next frames came after it, every gap over 100 ms
// between the ticks of a 20 ms timer (how long the page kept any other task waiting), and when the last
// collapsed card was formatted again. The page is served through a proxy that leaves out the CSP header and
// puts a stand-in for the shell and the driver into the page (EXTRA_CSS, if set, goes after the list's sheet).
import http from 'node:http';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

const MINI_BROWSER = process.env.MINI_BROWSER ?? '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const notes = Number(process.argv[2] ?? 4000);
const server = spawn(process.env.VORN_PAGE_SERVER, [], { stdio: ['pipe', 'pipe', 'inherit'] });
const port = await new Promise((resolve) => createInterface({ input: server.stdout }).once('line', (line) => resolve(Number(line))));

const driver = `<script>
window.__SHELL__ = {
  core: { invoke: () => Promise.resolve(null) },
  event: { listen(e, h) { (window.__l ??= {})[e] = h; return Promise.resolve(() => {}); } },
  window: { getCurrentWindow: () => ({ show: () => Promise.resolve(), setFocus: () => Promise.resolve(), close: () => Promise.resolve(), closeIfSeen: () => Promise.resolve(false) }) },
};
const report = (text) => fetch('/report', { method: 'POST', body: text });
const wait = (ms) => new Promise((r) => setTimeout(r, ms));
(async () => {
  while (!window.__l?.['add-notification']) await wait(50);
  const t0 = performance.now();
  const near = Array.from({ length: 180 }, (_, k) => '- item ' + k).join('\\n');
  const add = (messageId, body) => window.__l['add-notification']({ payload: { messageId, timestamp: Date.now(), title: 'T', body } });
  for (let i = 0; i < ${notes}; i++) add('w' + i, 'word' + i);
  for (let i = 0; i < 60; i++) add('n' + i, near);
  while (document.querySelector('[aria-busy="true"]')) await wait(500);
  await wait(1000);
  const bodies = document.querySelectorAll('.notification-body');
  const layouts = [1, 10, 100].map((k) => {
    for (let i = 0; i < k; i++) bodies[bodies.length - 1 - i * 7].append(document.createElement('span'));
    const t = performance.now();
    document.body.offsetHeight;
    return k + ' changed: ' + Math.round(performance.now() - t) + ' ms';
  });
  const collapsed = () => document.querySelectorAll('.md-collapsed').length;
  report('listed in ' + Math.round(performance.now() - t0) + ' ms, ' + collapsed() + ' collapsed; a forced layout after ' + layouts.join(', '));
  const gaps = [];
  let last = performance.now(), ticking = true;
  const t1 = performance.now();
  (function tick() { const now = performance.now(); if (now - last > 100) gaps.push(Math.round(now - t1) + ':' + Math.round(now - last)); last = now; if (ticking) setTimeout(tick, 20); })();
  for (let i = 0; i < 60; i++) window.__l['remove-notification']({ payload: 'n' + i });
  const removed = performance.now();
  setTimeout(() => report('removal task ' + Math.round(removed - t1) + ' ms; a timer after it ran ' + Math.round(performance.now() - removed) + ' ms later'), 0);
  requestAnimationFrame(() => report('the next frame ' + Math.round(performance.now() - removed) + ' ms after it'));
  while (collapsed() > 0 && performance.now() - t1 < 400000) await wait(200);
  ticking = false;
  const left = collapsed();
  report('gaps over 100 ms (ms from the removal: gap in ms): ' + gaps.join(' '));
  report((left ? left + ' still collapsed after ' : 'every card formatted again after ') + Math.round(performance.now() - t1) + ' ms; worst gap ' + Math.max(0, ...gaps.map((g) => Number(g.split(':')[1]))) + ' ms; DONE');
})();
</script>`;

const proxy = http.createServer(async (request, response) => {
  if (request.url === '/report') {
    let body = '';
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => {
      console.log(body);
      response.end('ok');
      if (body.endsWith('DONE')) setTimeout(finish, 100);
    });
    return;
  }
  const upstream = await fetch(`http://127.0.0.1:${port}${request.url}`);
  let bytes = Buffer.from(await upstream.arrayBuffer());
  const headers = {};
  upstream.headers.forEach((value, key) => {
    if (!/content-security-policy|content-length|content-encoding/i.test(key)) headers[key] = value;
  });
  if (request.url.startsWith('/notifications.css') && process.env.EXTRA_CSS) bytes = Buffer.from(bytes.toString() + process.env.EXTRA_CSS);
  if (request.url.startsWith('/notifications.html')) bytes = Buffer.from(bytes.toString().replace('<head>', '<head>' + driver));
  response.writeHead(upstream.status, headers);
  response.end(bytes);
});
await new Promise((resolve) => proxy.listen(0, '127.0.0.1', resolve));
const browser = spawn(MINI_BROWSER, [`http://127.0.0.1:${proxy.address().port}/notifications.html`], { stdio: 'ignore' });
function finish() {
  browser.kill();
  server.kill();
  proxy.close();
  process.exit(0);
}
setTimeout(() => {
  console.log('not done after 15 minutes');
  finish();
}, 900000);
