// Markup a publisher can put in any Markdown field: it must not reach the page as controls, styles, documents,
// navigation or script, must not change the answer the person gives, hide or drop a message, or stop a page;
// ordinary formatting survives. Each vector is tried in every field that renders Markdown, on both pages.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
    dialogAddress,
    emit,
    notification,
    notificationsAddress,
    openPage,
    question,
    rendered,
    settle,
    shellCalls,
    startSuite,
} from './support.mjs';

let suite;
before(async () => {
    suite = await startSuite();
});
after(() => suite.close());

const record = (n) => `(window.__ran ??= []).push(${n})`;

const VECTORS = {
    'hidden textarea with the id of the free text': '<textarea id="other-input" hidden>forged</textarea><textarea id="other-input-0" hidden>forged</textarea>',
    'pre-checked inputs named like the options':
        '<input type="checkbox" name="options" value="forged" checked><input type="radio" name="options-0" value="forged" checked>',
    'a checked box written as HTML': '<input type="checkbox" checked disabled> looks done',
    'label for the submit button over the whole window':
        '<label for="btn-submit" style="position:fixed;inset:0;z-index:99;display:block">x</label><label for="btn-next">y</label>',
    'img named getElementById': '<img name="getElementById" src="/none.png">',
    'img named createElement': '<img name="createElement">',
    'img named querySelector, form named querySelectorAll': '<img name="querySelector"><form name="querySelectorAll"></form>',
    'ids of the page': '<div id="btn-submit">x</div><span id="error-message">y</span><p id="notifications-list">z</p>',
    'style element': '<style>.option,.notification-card,.question,.stepper-body{display:none!important}</style>ok',
    'style attribute': '<span style="position:fixed;inset:0;background:red">cover</span>',
    'meta refresh': '<meta http-equiv="refresh" content="0;url=/test-harness.html"><meta http-equiv="refresh" content="0">',
    'link preconnect': '<link rel="preconnect" href="https://beacon.invalid"><link rel="stylesheet" href="https://beacon.invalid/s.css">',
    'base href': '<base href="https://beacon.invalid/">',
    'iframe, object, embed':
        '<iframe src="/test-harness.html"></iframe><object data="/test-harness.html"></object><embed src="/test-harness.html">',
    'form with action': '<form action="/test-harness.html"><button>Go</button><select name="s"><option>1</option></select></form>',
    'link to another page of the application': '[app](/test-harness.html) <a href="test-harness.html">app2</a> <a href="#x">frag</a>',
    'javascript: link': '[js](javascript:alert(1)) <a href="jav&#x61;script:alert(1)">js2</a>',
    'data: link': '[d](data:text/html,hi) <a href="data:text/html;base64,PGI+aGk8L2I+">d2</a>',
    'link target other than _blank': '<a href="https://a.example" target="_top">t</a>',
    'script, handlers, svg': `<img src="x" onerror="${record(1)}"><script>${record(2)}</script><svg onload="${record(3)}"></svg><a href="https://a.example" onclick="${record(4)}">h</a>`,
};

// What rendered content must never hold, stated apart from the allowlist itself: every offending element or
// attribute found in the page's Markdown areas, with the area it is in. No vector writes a task list, so no
// input at all may appear.
function offences() {
    const FORBIDDEN_TAGS = new Set([
        'input', 'textarea', 'select', 'option', 'button', 'label', 'form', 'fieldset', 'output', 'style', 'meta', 'link',
        'base', 'iframe', 'object', 'embed', 'img', 'svg', 'script', 'template',
    ]);
    const FORBIDDEN_ATTRIBUTES = new Set(['id', 'name', 'for', 'form', 'style', 'value', 'formaction', 'action', 'src', 'srcdoc', 'data']);
    const out = [];
    const areas = '.md-content, .option-label, .option-description, #context-content';
    for (const area of Document.prototype.querySelectorAll.call(document, areas)) {
        const where = area.id || area.className;
        for (const el of area.querySelectorAll('*')) {
            const tag = el.localName;
            if (FORBIDDEN_TAGS.has(tag)) out.push(`${where}: <${tag}>`);
            for (const { name, value } of el.attributes) {
                if (FORBIDDEN_ATTRIBUTES.has(name) || name.startsWith('on')) out.push(`${where}: ${tag}[${name}]`);
                if (name === 'href' && !/^(https?|mailto|tel):/i.test(value)) out.push(`${where}: ${tag}[href=${value}]`);
                if (name === 'target' && value !== '_blank') out.push(`${where}: ${tag}[target=${value}]`);
            }
        }
    }
    return out;
}

// Console errors other than the policy's reports of inline handlers it refused: the sanitiser's parser meets
// the handlers of hostile markup (the browser reports them while parsing, though nothing runs; `__ran` shows).
const unexpectedErrors = (page) => page.errors.filter((line) => !line.startsWith('Executing inline event handler violates'));

// Runs every task on one of `lanes` pages, each page reused from task to task (a fresh page costs far more than
// loading another address into it); a task gets the page with its console errors cleared.
async function inLanes(tasks, lanes, run) {
    const queue = [...tasks];
    await Promise.all(
        Array.from({ length: lanes }, async () => {
            const page = await openPage(suite, '/index.html');
            try {
                for (let task = queue.shift(); task; task = queue.shift()) {
                    page.errors.length = 0;
                    await run(task, page);
                }
            } finally {
                await page.context().close();
            }
        }),
    );
}

const OPTIONS = [
    { label: 'Alpha', value: 'a', description: 'first', preview: 'preview a' },
    { label: 'Beta', value: 'b', description: 'second', preview: 'preview b' },
];

// A question with the text in every field that renders Markdown: a single question with preview panel and free
// text, or a batch of one such step.
function questionWith(text, batch) {
    const options = OPTIONS.map((option) => ({
        label: `${text} ${option.label}`,
        value: option.value,
        description: `${text} ${option.description}`,
        preview: `${text} ${option.preview}`,
    }));
    if (!batch) return question({ question: text, context: text, allowOther: true, options });
    return question({ question: '', options: [], context: text, questions: [{ question: text, header: 'H', options, allowOther: true }] });
}

// The person's part: ✕ (the stand-in window stays open), then Beta, "mine" in the free text, Submit.
async function answerBeta(page, batch) {
    await page.click('#btn-close');
    const group = batch ? 'options-0' : 'options';
    await page.click(`[data-group-root="${group}"] > .option[data-index="1"]`);
    await page.fill(batch ? '.sub-question > .other-section > textarea' : '.dialog-scroll > .other-section > textarea', 'mine');
    await page.click(batch ? '#btn-next' : '#btn-submit');
}

async function assertAnswerIsBeta(page, batch, what) {
    const calls = await shellCalls(page);
    const ops = calls.filter((call) => call.kind === 'window').map((call) => call.op);
    assert.deepEqual(ops, ['show', 'setFocus', 'close'], `${what}: window calls`);
    const invokes = calls.filter((call) => call.kind === 'invoke');
    assert.equal(invokes.length, 1, `${what}: one command`);
    const { command, args } = invokes[0];
    assert.equal(command, 'submit_answer', what);
    if (!batch) {
        assert.deepEqual(args, { questionId: 'q-1111-2222', selectedValues: ['b'], otherText: 'mine', skipped: false, subAnswers: null, encrypted: false }, what);
        return;
    }
    assert.deepEqual([args.selectedValues, args.otherText, args.subAnswers.length], [[], null, 1], what);
    assert.deepEqual([args.subAnswers[0].selectedValues, args.subAnswers[0].otherText], [['b'], 'mine'], what);
}

describe('hostile content', () => {
    test('each vector in every Markdown field of both pages leaves the pages, their look and the answers alone', async () => {
        const checkDialog = async (page, vector, text, batch) => {
            const what = `${vector} in a ${batch ? 'batch' : 'single'} question`;
            await page.goto(suite.origin + dialogAddress(questionWith(text, batch)));
            await settle(page);
            assert.deepEqual(await page.evaluate(offences), [], what);
            await answerBeta(page, batch);
            // The preview panel now shows the second option's preview.
            assert.deepEqual(await page.evaluate(offences), [], `${what}, after choosing`);
            await assertAnswerIsBeta(page, batch, what);
            assert.equal(new URL(page.url()).pathname, '/index.html', what);
            assert.equal(await page.evaluate(() => window.__ran), undefined, what);
            assert.deepEqual(unexpectedErrors(page), [], what);
        };
        const checkNotifications = async (page, vector, text) => {
            const what = `${vector} in a notification`;
            await page.goto(suite.origin + notificationsAddress(notification({ body: text, context: text })));
            await settle(page);
            await emit(page, 'add-notification', JSON.stringify(notification({ messageId: 'n-2', body: '**second**' })));
            await rendered(page);
            assert.deepEqual(await page.$$eval('.notification-card', (cards) => cards.map((card) => card.dataset.id)), ['n-2', 'n-1'], what);
            assert.equal(await page.textContent('.notification-card[data-id="n-2"] .notification-body strong'), 'second', what);
            for (const id of ['n-1', 'n-2']) assert.equal(await page.isVisible(`.notification-card[data-id="${id}"] .dismiss-btn`), true, what);
            assert.deepEqual(await page.evaluate(offences), [], what);
            await page.click('.notification-card[data-id="n-2"] .dismiss-btn');
            const invokes = await shellCalls(page, 'invoke');
            assert.deepEqual(invokes.map((call) => [call.command, call.args]), [['dismiss_notification', { notificationId: 'n-2', encrypted: false }]], what);
            assert.deepEqual((await shellCalls(page, 'window')).map((call) => call.op), ['show', 'setFocus'], what);
            assert.equal(new URL(page.url()).pathname, '/notifications.html', what);
            assert.equal(await page.evaluate(() => window.__ran), undefined, what);
            assert.deepEqual(unexpectedErrors(page), [], what);
        };
        const checks = Object.entries(VECTORS).flatMap(([vector, text]) => [
            (page) => checkDialog(page, vector, text, false),
            (page) => checkDialog(page, vector, text, true),
            (page) => checkNotifications(page, vector, text),
        ]);
        await inLanes(checks, 4, (check, page) => check(page));
    });

    // Should the allowlist ever let controls or named elements through, the pages still read only their own
    // controls and still make their own elements: shown here with a sanitiser that lets everything through.
    test('with a sanitiser that keeps everything, forged controls and named elements still change nothing', async () => {
        const passThrough = `window.DOMPurify = () => {
            const make = Document.prototype.createElement.bind(document);
            return { addHook() {}, sanitize(html) { const t = make('template'); t.innerHTML = html; return t.content; } };
        };`;
        const forged = [
            VECTORS['hidden textarea with the id of the free text'],
            VECTORS['pre-checked inputs named like the options'],
            '<img name="getElementById"><img name="createElement"><img name="querySelector"><img name="activeElement">',
            '<form name="querySelectorAll"><input name="elements"></form>',
        ].join(' ');
        const open = (address) => openPage(suite, address, { viewport: { width: 400, height: 500 } });
        const stubbed = async (page) => {
            await page.route('**/purify.min.js', (route) => route.fulfill({ contentType: 'text/javascript', body: passThrough }));
            await page.reload();
            await settle(page);
            // The forged controls did reach the page.
            const forgedFields = () => Document.prototype.querySelectorAll.call(document, 'textarea[id^="other-input"][hidden]').length;
            assert.ok((await page.evaluate(forgedFields)) > 0);
            return page;
        };

        for (const batch of [false, true]) {
            const page = await stubbed(await open(dialogAddress(questionWith(forged, batch))));
            await answerBeta(page, batch);
            await assertAnswerIsBeta(page, batch, `pass-through sanitiser, ${batch ? 'batch' : 'single'} question`);
            await page.context().close();
        }

        const page = await stubbed(await open(notificationsAddress(notification({ body: forged }))));
        await emit(page, 'add-notification', JSON.stringify(notification({ messageId: 'n-2', body: '**second**' })));
        await rendered(page);
        assert.equal(await page.textContent('.notification-card[data-id="n-2"] .notification-body strong'), 'second');
        await page.click('.notification-card[data-id="n-2"] .dismiss-btn');
        assert.deepEqual((await shellCalls(page, 'invoke')).map((call) => call.args), [{ notificationId: 'n-2', encrypted: false }]);
        await emit(page, 'remove-notification', 'n-1');
        await page.clock.runFor(400);
        assert.deepEqual(await page.$$eval('.notification-card', (cards) => cards.map((card) => card.dataset.id)), []);
    });

    test('a text the renderer would work on for minutes is shown as plain text; other pages render meanwhile', async () => {
        const slow = '**a '.repeat(25000);
        const page = await openPage(suite, dialogAddress(question({ question: slow, context: '**ctx**' })), {
            clock: false,
            longAddress: true,
            countWorkers: true,
        });
        const other = await openPage(suite, dialogAddress(question({ question: '**normal**' })), { clock: false });
        await rendered(other);
        assert.equal(await other.textContent('.question strong'), 'normal');

        await rendered(page, 60000);
        assert.equal(await page.textContent('.question'), slow);
        // The worker that overran was replaced, and the text behind the slow one was rendered by the new one.
        assert.equal(await page.textContent('#context-content strong'), 'ctx');
        assert.equal(await page.evaluate(() => window.__workersStarted), 2);
        await page.click('.option[data-index="0"]');
        await page.click('#btn-submit');
        await page.waitForFunction(() => window.__mock.calls.some((call) => call.kind === 'invoke'), null, { timeout: 10000 });
        assert.deepEqual((await shellCalls(page, 'invoke'))[0].args.selectedValues, ['a']);
        assert.deepEqual((await shellCalls(page, 'window')).slice(0, 2).map((call) => call.op), ['show', 'setFocus']);

        const list = await openPage(suite, notificationsAddress(notification({ body: slow })), { clock: false, longAddress: true });
        await emit(list, 'add-notification', JSON.stringify(notification({ messageId: 'n-2', body: '**second**' })));
        await list.waitForSelector('.notification-card[data-id="n-2"] .notification-body strong', { timeout: 10000 });
        await rendered(list, 60000);
        assert.equal(await list.textContent('.notification-card[data-id="n-1"] .notification-body'), slow);
    });

    test('ordinary formatting survives on both pages', async () => {
        const formatted = [
            '# Title',
            '**bold** _em_ ~~gone~~ `code` line one\nline two<br>three <kbd>Ctrl</kbd>',
            '- item\n- [x] done\n- [ ] todo',
            '3. three\n4. four',
            '```\nblock\n```',
            '> quoted',
            '| a | b |\n|:-|-:|\n| 1 | 2 |',
            '[web](https://example.org/) <https://example.org/auto> [mail](mailto:a@example.org) [tel](tel:+123)',
            '<a href="https://example.org/new" target="_blank">new</a> <abbr title="also">a</abbr> H<sub>2</sub>O',
            '<details><summary>More</summary>hidden</details>',
        ].join('\n\n');
        const shape = (selector) => {
            const root = document.querySelector(selector);
            const count = (query) => root.querySelectorAll(query).length;
            const boxes = [...root.querySelectorAll('input')].map((box) => [box.type, box.disabled, box.checked, box.name]);
            return {
                tags: ['h1', 'strong', 'em', 'del', 'code', 'pre code', 'br', 'kbd', 'ul li', 'ol[start="3"]', 'blockquote', 'table th[align]', 'abbr[title]', 'sub', 'details summary'].map(
                    (query) => [query, count(query)],
                ),
                boxes,
                links: [...root.querySelectorAll('a')].map((a) => [a.getAttribute('href'), a.getAttribute('target'), a.getAttribute('rel')]),
            };
        };
        const expected = {
            tags: [
                ['h1', 1], ['strong', 1], ['em', 1], ['del', 1], ['code', 2], ['pre code', 1], ['br', 2], ['kbd', 1], ['ul li', 3],
                ['ol[start="3"]', 1], ['blockquote', 1], ['table th[align]', 2], ['abbr[title]', 1], ['sub', 1], ['details summary', 1],
            ],
            boxes: [
                ['checkbox', true, true, ''],
                ['checkbox', true, false, ''],
            ],
            links: [
                ['https://example.org/', null, null],
                ['https://example.org/auto', null, null],
                ['mailto:a@example.org', null, null],
                ['tel:+123', null, null],
                ['https://example.org/new', '_blank', 'noopener noreferrer'],
            ],
        };
        const dialog = await openPage(
            suite,
            dialogAddress(question({ question: formatted, options: [{ label: '**b** `c` [l](https://example.org/l)', value: 'a', description: '- [x] done' }] })),
        );
        await settle(dialog);
        assert.deepEqual(await dialog.evaluate(shape, '.question'), expected);
        assert.equal(await dialog.innerHTML('.option-label'), '<strong>b</strong> <code>c</code> <a href="https://example.org/l">l</a>');
        // A checked task-list box in a description is no part of the answer.
        assert.deepEqual((await dialog.evaluate(shape, '.option-description')).boxes, [['checkbox', true, true, '']]);
        await dialog.click('#btn-submit');
        assert.deepEqual(await dialog.textContent('#error-message'), 'Please select at least one option and/or provide additional context');
        await dialog.click('.option-description li');
        await dialog.click('#btn-submit');
        assert.deepEqual((await shellCalls(dialog, 'invoke')).map((call) => call.args.selectedValues), [['a']]);

        const list = await openPage(suite, notificationsAddress(notification({ body: formatted, context: formatted })));
        await settle(list);
        assert.deepEqual(await list.evaluate(shape, '.notification-body'), expected);
        assert.deepEqual(await list.evaluate(shape, '.notification-context'), expected);
    });
});
