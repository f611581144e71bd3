// Shared pieces of the page tests: the page server, the browser, a recording stand-in for the shell's page API
// and the addresses the native side builds.
import { spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

export const FIXED_NOW = Date.UTC(2026, 5, 15, 12, 0, 0);

const serverPath = process.env.VORN_PAGE_SERVER;
const screenshotDir = process.env.VORN_SCREENSHOT_DIR || path.resolve(import.meta.dirname, '../../build/page-screenshots');

// Starts the page server and the browser for one test file; `close` stops both.
export async function startSuite() {
    if (!serverPath) throw new Error('VORN_PAGE_SERVER must name the vorn-page-server binary');
    const server = spawn(serverPath, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    const port = await new Promise((resolve, reject) => {
        server.once('error', reject);
        server.once('exit', (code) => reject(new Error(`vorn-page-server exited with ${code}`)));
        createInterface({ input: server.stdout }).once('line', (line) => resolve(Number(line)));
    });
    // A new, empty profile every launch: playwright gives each launched browser a fresh user-data-dir.
    const browser = await chromium.launch({
        executablePath: '/usr/bin/chromium',
        headless: true,
        args: [
            '--no-sandbox',
            '--disable-gpu',
            '--disable-quic',
            '--no-first-run',
            '--disable-background-networking',
            '--disable-component-update',
            '--disable-sync',
        ],
    });
    return {
        origin: `http://127.0.0.1:${port}`,
        browser,
        async close() {
            await browser.close();
            server.stdin.end();
            server.kill();
        },
    };
}

// Installed before any page script: records every call the page makes into the shell and lets the test emit
// events. `options.omit` names a part of the API to leave out; `options.failInvoke` makes every invoke reject
// with that text until `__mock.failInvoke` is cleared; `options.holdInvoke` keeps every invoke pending until
// `__mock.release()` resolves them all; `options.refuseClose` makes that many closes on what the page has seen
// refused, as when an event reached the page as it asked.
function installShellMock(options) {
    const calls = [];
    const listeners = {};
    const held = [];
    const mock = { calls, listeners, failInvoke: options.failInvoke ?? null, refuseClose: options.refuseClose ?? 0 };
    const record = (entry) => calls.push({ ...entry, at: Date.now() });
    const shell = {
        core: {
            invoke(command, args) {
                record({ kind: 'invoke', command, args: JSON.parse(JSON.stringify(args)) });
                if (options.holdInvoke) return new Promise((resolve) => held.push(resolve));
                return mock.failInvoke === null ? Promise.resolve(null) : Promise.reject(mock.failInvoke);
            },
        },
        event: {
            listen(event, handler) {
                record({ kind: 'listen', event });
                (listeners[event] ??= []).push(handler);
                return Promise.resolve(() => {});
            },
        },
        window: {
            getCurrentWindow() {
                const windowCall = (op) => () => {
                    record({ kind: 'window', op });
                    return Promise.resolve();
                };
                // The close on what the page has seen is recorded as a close; `options.refuseClose` refuses that many.
                const closeIfSeen = () => {
                    record({ kind: 'window', op: 'close' });
                    if (mock.refuseClose > 0) {
                        mock.refuseClose -= 1;
                        return Promise.resolve(false);
                    }
                    return Promise.resolve(true);
                };
                return { show: windowCall('show'), setFocus: windowCall('setFocus'), close: windowCall('close'), closeIfSeen };
            },
        },
    };
    if (options.omit) delete shell[options.omit];
    if (!options.noShell) window.__SHELL__ = shell;
    mock.release = () => held.splice(0).forEach((resolve) => resolve(null));
    mock.emit = (event, payload) => (listeners[event] ?? []).forEach((handler) => handler({ event, payload }));
    window.__mock = mock;
}

// A fresh context and page with the shell stand-in and, unless `clock: false`, a fake clock at FIXED_NOW.
export async function openPage(suite, address, options = {}) {
    const context = await suite.browser.newContext({
        viewport: options.viewport ?? { width: 768, height: 768 },
        locale: 'en-US',
        timezoneId: 'UTC',
    });
    const page = await context.newPage();
    if (!options.noMock) await page.addInitScript(installShellMock, options);
    if (options.blockRenderer) await page.route('**/marked.umd.min.js', (route) => route.abort());
    if (options.holdWorker) {
        // The Markdown worker's script is held back until the test calls `page.releaseWorker()`: every text stays
        // to be rendered meanwhile.
        let release;
        const held = new Promise((resolve) => (release = resolve));
        page.releaseWorker = release;
        await page.route('**/markdown-worker.js', async (route) => {
            await held;
            await route.continue();
        });
    }
    if (options.countWorkers) {
        await page.addInitScript(() => {
            const Original = window.Worker;
            window.__workersStarted = 0;
            window.__workersEnded = 0;
            window.__workerPosts = 0;
            window.Worker = class extends Original {
                constructor(...args) {
                    super(...args);
                    window.__workersStarted += 1;
                }

                postMessage(...args) {
                    window.__workerPosts += 1;
                    super.postMessage(...args);
                }

                terminate() {
                    window.__workersEnded += 1;
                    super.terminate();
                }
            };
        });
    }
    if (options.init) await page.addInitScript(options.init);
    if (options.focusHeld) {
        // The page has not the focus (its window is not yet the active one) until `window.__takeFocus()`.
        await page.addInitScript(() => {
            let focused = false;
            Document.prototype.hasFocus = () => focused;
            // The browser's own focus events (the test's page is the active one) do not count until then.
            window.addEventListener(
                'focus',
                (event) => {
                    if (!focused && event.target === window) event.stopImmediatePropagation();
                },
                true,
            );
            window.__takeFocus = () => {
                focused = true;
                window.dispatchEvent(new FocusEvent('focus'));
            };
        });
    }
    if (options.longAddress) {
        // The page server reads request heads of up to 64 KiB; the page comes from the address without its query,
        // which the page still reads from its own location.
        await page.route(
            (url) => url.search !== '' && url.pathname.endsWith('.html'),
            async (route) => {
                const url = new URL(route.request().url());
                await route.fulfill({ response: await route.fetch({ url: url.origin + url.pathname }) });
            },
        );
    }
    if (options.clock !== false) {
        // Paused: no timer and no animation frame runs unless the test lets the clock run. The installed clock
        // runs in real time until it is paused, so it starts well before `now`: a slow machine must not carry
        // it past `now` (pausing cannot go back).
        const now = options.time ?? FIXED_NOW;
        await page.clock.install({ time: now - 10 * 60_000 });
        await page.clock.pauseAt(now);
    }
    // Console lines at error level, and exceptions nothing caught.
    page.errors = [];
    page.on('console', (message) => {
        if (message.type() === 'error') page.errors.push(message.text());
    });
    page.on('pageerror', (error) => page.errors.push(`uncaught: ${error.message}`));
    await page.goto(suite.origin + address);
    return page;
}

export const shellCalls = (page, kind) =>
    page.evaluate((wanted) => window.__mock.calls.filter((call) => !wanted || call.kind === wanted), kind);
export const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__mock.emit(e, p), [event, payload]);

// Percent-encodes every byte but ASCII letters, digits, "-", ".", "_" and "~", as the native side does.
export function percentEncode(text) {
    let out = '';
    for (const byte of Buffer.from(text, 'utf8')) {
        const c = String.fromCharCode(byte);
        out += /[A-Za-z0-9\-._~]/.test(c) ? c : '%' + byte.toString(16).toUpperCase().padStart(2, '0');
    }
    return out;
}

export const dialogAddress = (question, encrypted = 'false') =>
    `/index.html?question=${percentEncode(JSON.stringify(question))}&encrypted=${encrypted}`;

export const notificationsAddress = (payload) =>
    payload === undefined ? '/notifications.html' : `/notifications.html?notification=${percentEncode(JSON.stringify(payload))}`;

export function question(fields = {}) {
    return {
        type: 'question',
        messageId: 'q-1111-2222',
        timestamp: FIXED_NOW,
        repo: null,
        context: '',
        question: 'Pick one',
        options: [
            { label: 'Alpha', value: 'a' },
            { label: 'Beta', value: 'b' },
        ],
        allowMultiple: false,
        allowOther: false,
        ...fields,
    };
}

export function notification(fields = {}) {
    return {
        type: 'notification',
        messageId: 'n-1',
        timestamp: FIXED_NOW,
        title: 'Title',
        body: 'Body',
        _wasEncrypted: false,
        ...fields,
    };
}

// Waits (real time: the Markdown is rendered in a worker) until no rendered text is pending, reporting what is
// still busy when the wait runs out.
export async function rendered(page, timeout = 60000) {
    try {
        // Through the prototype: content under test may name elements after document methods.
        await page.waitForFunction(() => !Document.prototype.querySelector.call(document, '[aria-busy="true"]'), null, {
            timeout,
            polling: 20,
        });
    } catch (error) {
        const busy = await page.evaluate(() =>
            [...Document.prototype.querySelectorAll.call(document, '[aria-busy="true"]')].map((el) => el.className),
        );
        throw new Error(`rendering still pending after ${timeout} ms in: ${JSON.stringify(busy)}`, { cause: error });
    }
}

// Lets the rendering finish, then the fake clock run past the two animation frames after which the pages show
// themselves.
export async function settle(page) {
    await rendered(page);
    await page.clock.runFor(100);
}

export async function screenshot(page, name) {
    mkdirSync(screenshotDir, { recursive: true });
    await page.screenshot({ path: path.join(screenshotDir, `${name}.png`) });
}

// How a text shown as plain text stands in `selector`: the classes of its blocks, whether the text is one
// pre-wrapped text node, and the text.
export const plainShown = (page, selector) =>
    page.$eval(selector, (root) => {
        const block = root.querySelector('.md-plain');
        return {
            blocks: [...root.children].map((child) => child.className),
            preWrapped: block !== null && getComputedStyle(block).whiteSpace === 'pre-wrap' && block.childNodes.length === 1,
            text: block ? block.textContent : '',
            truncated: root.querySelector('.md-truncated')?.textContent ?? null,
        };
    });
