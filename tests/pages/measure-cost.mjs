// Measures, in the page rig, what bursts and hostile messages cost the pages, for the build before this change
// and this one in the same run (not a test: `node measure-cost.mjs`, with VORN_PAGE_SERVER naming this build's
// page server and VORN_PAGE_SERVER_BEFORE the other's). Prints one line per figure.
//   - a burst of 150 and of 300 notifications sent at once: time until every card is formatted;
//   - hostile questions: main-thread time of the page (CDP TaskDuration) and how late a click is answered on
//     another page that shares the renderer process (opened by the first, as the program's windows share one
//     web process);
//   - a question with thousands of options, and a batch with hundreds of steps: the same figures;
//   - room given back: 4,000 or 8,000 one-word notifications and 60 cards just under the costly line in one piece
//     (all but the newest notes collapsed), then the 60 removed in one piece: time until every card is formatted
//     again, the page's main-thread time meanwhile, and how late another page of the process answers a click.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const servers = { before: process.env.VORN_PAGE_SERVER_BEFORE, after: process.env.VORN_PAGE_SERVER };
const only = process.argv.slice(2);

async function startServer(path) {
    const server = spawn(path, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    const port = await new Promise((resolve, reject) => {
        server.once('error', reject);
        createInterface({ input: server.stdout }).once('line', (line) => resolve(Number(line)));
    });
    return { origin: `http://127.0.0.1:${port}`, stop: () => server.kill() };
}

const shellStub = () => {
    window.__SHELL__ = {
        core: { invoke: () => Promise.resolve(null) },
        event: {
            listen(event, handler) {
                (window.__listeners ??= {})[event] = handler;
                return Promise.resolve(() => {});
            },
        },
        window: { getCurrentWindow: () => ({ show: () => Promise.resolve(), setFocus: () => Promise.resolve(), close: () => Promise.resolve() }) },
    };
};

async function openPage(browser, origin, path) {
    const context = await browser.newContext({ viewport: { width: 700, height: 700 } });
    await context.addInitScript(shellStub);
    const page = await context.newPage();
    await page.goto(origin + path);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    page.taskSeconds = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
    return page;
}

// Time from sending `count` notifications at once until every card is on the list with its text formatted.
async function burst(browser, origin, count) {
    const page = await openPage(browser, origin, '/notifications.html');
    await page.waitForFunction(() => window.__listeners?.['add-notification']);
    const started = Date.now();
    await page.evaluate((count) => {
        for (let i = 0; i < count; i += 1) {
            const body = `**Build ${i}** finished: \`main\` passed 120 tests in 3m.\n\n- lint ok\n- deploy queued`;
            window.__listeners['add-notification']({ payload: JSON.stringify({ messageId: `n${i}`, timestamp: Date.now(), title: `CI ${i}`, body }) });
        }
    }, count);
    const formatted = () =>
        page.evaluate(() => [...document.querySelectorAll('.notification-card')].filter((card) => card.querySelector('.notification-body strong')).length);
    let done = 0;
    while (Date.now() - started < 60000) {
        done = await formatted();
        if (done === count) break;
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const elapsed = Date.now() - started;
    await page.context().close();
    return done === count ? `${(elapsed / 1000).toFixed(2)} s` : `not done after 60 s (${done} of ${count} formatted)`;
}

// Clicks the page `other` every 100 ms until `done()` holds (at most `limit` ms); gives the worst click's delay in
// ms, or null when `done` did not come.
async function clickUntil(other, done, limit) {
    const started = Date.now();
    let worst = 0;
    while (Date.now() - started < limit) {
        if (await done()) return worst;
        const clickAt = Date.now();
        await other.mouse.click(5, 5);
        worst = Math.max(worst, Date.now() - clickAt);
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    return null;
}

async function giveBack(browser, origin, notes) {
    const page = await openPage(browser, origin, '/notifications.html');
    const [other] = await Promise.all([page.context().waitForEvent('page'), page.evaluate(() => window.open('/index.html', '_blank', 'popup'))]);
    await other.waitForLoadState();
    await page.waitForFunction(() => window.__listeners?.['add-notification']);
    await page.evaluate((notes) => {
        const add = (messageId, body) => window.__listeners['add-notification']({ payload: JSON.stringify({ messageId, timestamp: Date.now(), title: 'T', body }) });
        for (let i = 0; i < notes; i += 1) add(`w${i}`, `word${i}`);
        for (let i = 0; i < 60; i += 1) add(`near${i}`, Array.from({ length: 180 }, (_, k) => `- item ${k}`).join('\n'));
    }, notes);
    await page.waitForFunction(() => !document.querySelector('[aria-busy="true"]'), null, { timeout: 600000, polling: 500 });
    const collapsed = () => page.evaluate(() => document.querySelectorAll('.md-collapsed').length);
    const before = await collapsed();
    const task = await page.taskSeconds();
    const started = Date.now();
    await page.evaluate(() => {
        for (let i = 0; i < 60; i += 1) window.__listeners['remove-notification']({ payload: `near${i}` });
    });
    const worst = await clickUntil(other, async () => (await collapsed()) === 0, 300000);
    const wall = Date.now() - started;
    const main = (await page.taskSeconds()) - task;
    await page.context().close();
    if (worst === null) return `${before} collapsed: not all formatted again after 300 s`;
    return `${before} collapsed, all formatted again after ${(wall / 1000).toFixed(2)} s, main thread ${main.toFixed(2)} s, another page's click answered after at most ${(worst / 1000).toFixed(2)} s`;
}

const slow = '**a '.repeat(25000);
const HOSTILE = {
    'item 5: 2.1 MB, slow Markdown then a million line feeds': `${slow}${'\n'.repeat(1000000)}`,
    'item 6: 1.9 MB, a table of 100,000 rows': ['| a | b |', '|-|-|', ...Array.from({ length: 100000 }, (_, r) => `| ${r} | ${r * 7} |`)].join('\n'),
    'item 6: 4 KB, 480 columns and 640 one-cell rows': `|${' h |'.repeat(480)}\n|${'-|'.repeat(480)}\n${'| x |\n'.repeat(640)}`,
    'item 7: a 100 KB tooltip': `<abbr title="${'t'.repeat(100000)}">hover</abbr>`,
};

// Just inside the bounds: what the costliest messages still rendered as Markdown cost.
const AT_BOUNDS = {
    'at the bounds: a table of 500 rows and 10 columns': [`|${' h |'.repeat(10)}`, `|${'-|'.repeat(10)}`, ...Array.from({ length: 500 }, (_, r) => `|${` ${r} |`.repeat(10)}`)].join('\n'),
    'at the bounds: 11,000 lines of fenced code (about 550 KB)': `\`\`\`\n${Array.from({ length: 11000 }, (_, i) => `let v${i} = f(${i}, 'x'); // ${'-'.repeat(20)}`).join('\n')}\n\`\`\``,
    'at the bounds: 700 KB of prose in 1 KB paragraphs': Array.from({ length: 700 }, (_, i) => `Paragraph ${i}: ${'lorem ipsum dolor sit amet '.repeat(37)}`).join('\n\n'),
    'at the bounds: 700 KB of prose in one paragraph': 'lorem ipsum dolor sit amet '.repeat(26000),
};

function questionWith(fields) {
    return { type: 'question', messageId: 'q-1', timestamp: 0, repo: null, context: '', question: 'Pick', options: [], allowMultiple: false, allowOther: false, ...fields };
}

const MANY = {
    'a question with 3000 options (label and description)': questionWith({
        options: Array.from({ length: 3000 }, (_, i) => ({ label: `Option **${i}**`, value: `v${i}`, description: `Does thing ${i}` })),
    }),
    'a batch of 300 steps with 10 options each': questionWith({
        questions: Array.from({ length: 300 }, (_, q) => ({
            question: `Step **${q}**?`,
            header: `S${q}`,
            options: Array.from({ length: 10 }, (_, i) => ({ label: `Choice ${i}`, value: `v${i}`, description: `about ${i}` })),
        })),
    }),
};

// Renders the question on one page while clicks are sent to a second page of the same renderer process; gives
// the page's main-thread time and the latest click's delay.
async function hostile(browser, origin, question) {
    const page = await openPage(browser, origin, '/index.html');
    const [other] = await Promise.all([page.context().waitForEvent('page'), page.evaluate(() => window.open('/index.html', '_blank', 'popup'))]);
    await other.waitForLoadState();
    const before = await page.taskSeconds();
    const started = Date.now();
    const rendering = page.evaluate(async (q) => {
        const { renderDialog } = await import('/dialog.js');
        await renderDialog(document.getElementById('dialog-container'), q, { onSubmit() {}, onSkip() {} });
        // Laid out and painted.
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        return document.querySelector('.question, .stepper-body') !== null;
    }, question);
    let settled = false;
    rendering.finally(() => (settled = true));
    let worstClick = 0;
    while (!settled && Date.now() - started < 180000) {
        const clickAt = Date.now();
        await other.mouse.click(5, 5);
        worstClick = Math.max(worstClick, Date.now() - clickAt);
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    if (!settled) return 'not done after 180 s';
    await rendering;
    const wall = Date.now() - started;
    const task = (await page.taskSeconds()) - before;
    const titled = await page.evaluate(() => [...document.querySelectorAll('.question [title]')].map((el) => el.title.length));
    const fellBack = await page.evaluate(() => document.querySelector('.question .md-plain, .question .md-truncated') !== null);
    await page.context().close();
    const tooltip = (titled.length ? `, tooltip of ${titled[0]} characters kept` : '') + (fellBack ? ', shown as plain text' : '');
    return `main thread ${task.toFixed(2)} s, rendered after ${(wall / 1000).toFixed(2)} s, another page's click answered after at most ${(worstClick / 1000).toFixed(2)} s${tooltip}`;
}

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });
const started = Object.fromEntries(await Promise.all(Object.entries(servers).map(async ([name, path]) => [name, await startServer(path)])));
const want = (name) => only.length === 0 || only.some((word) => name.includes(word));
try {
    for (const count of [150, 300]) {
        if (!want(`burst ${count}`)) continue;
        for (const name of ['before', 'after']) console.log(`burst of ${count} notifications, ${name}: ${await burst(browser, started[name].origin, count)}`);
    }
    for (const notes of [4000, 8000]) {
        if (!want(`give-back ${notes}`)) continue;
        for (const name of ['before', 'after']) console.log(`give-back after ${notes} one-word notifications, ${name}: ${await giveBack(browser, started[name].origin, notes)}`);
    }
    // What handing a message of 2.1 MB to the page costs by itself (the text in a field no page shows).
    if (want('control')) {
        const question = { ...questionWith({}), unused: HOSTILE['item 5: 2.1 MB, slow Markdown then a million line feeds'] };
        for (const name of ['before', 'after']) console.log(`control: 2.1 MB in a field not shown, ${name}: ${await hostile(browser, started[name].origin, question)}`);
    }
    for (const [what, text] of Object.entries(HOSTILE)) {
        if (!want(what)) continue;
        for (const name of ['before', 'after']) console.log(`${what}, ${name}: ${await hostile(browser, started[name].origin, questionWith({ question: text }))}`);
    }
    for (const [what, text] of Object.entries(AT_BOUNDS)) {
        if (!want(what)) continue;
        for (const name of ['before', 'after']) console.log(`${what}, ${name}: ${await hostile(browser, started[name].origin, questionWith({ question: text }))}`);
    }
    for (const [what, question] of Object.entries(MANY)) {
        if (!want(what)) continue;
        for (const name of ['before', 'after']) console.log(`${what}, ${name}: ${await hostile(browser, started[name].origin, question)}`);
    }
} finally {
    await browser.close();
    for (const server of Object.values(started)) server.stop();
}
