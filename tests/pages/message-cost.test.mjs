// What one message may cost a page: texts of hostile size are shown as bounded plain text with a line naming
// what is not shown; ordinary big texts render as Markdown; the budget is shared by the texts of one message.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { emit, notification, openPage, plainShown, question, rendered, startSuite } from './support.mjs';

let suite;
before(async () => {
    suite = await startSuite();
});
after(() => suite.close());

// Renders a question into the dialog page's container, as the page does with the question of its address (an
// address cannot carry texts of these sizes).
const renderQuestion = (page, fields) =>
    page.evaluate(async (q) => {
        const { renderDialog } = await import('/dialog.js');
        await renderDialog(document.getElementById('dialog-container'), q, { onSubmit() {}, onSkip() {} });
    }, question(fields));

const lines = (count, make) => Array.from({ length: count }, (_, i) => make(i)).join('\n');
const table = (rows, columns) =>
    [`|${' h |'.repeat(columns)}`, `|${'-|'.repeat(columns)}`, ...Array.from({ length: rows }, (_, r) => `|${` r${r} |`.repeat(columns)}`)].join('\n');
const fenced = (body, language = '') => `\`\`\`${language}\n${body}\n\`\`\``;
const code = lines(8000, (i) => `    const value${i} = compute(${i}, "argument number ${i}");`); // about 480 KB
const log = lines(4000, (i) => `2026-06-15T12:00:00Z INFO worker-${i % 8} finished step ${i} in ${i % 97} ms`);
const diff = lines(3000, (i) => `${['+', '-', ' '][i % 3]} line ${i} of the changed file`);

// Where the shown part of a text ends: before the line feed that would start line `maxLines` + 1, or after
// `maxChars` characters, whichever comes first; and the KB of UTF-8 not shown.
function notShownKB(text, maxChars, maxLines) {
    let end = Math.min(text.length, maxChars);
    let at = -1;
    for (let n = 0; n <= maxLines; n += 1) {
        at = text.indexOf('\n', at + 1);
        if (at === -1) break;
    }
    if (at !== -1 && at < end) end = at;
    return { shown: text.slice(0, end), truncated: `Message truncated: ${Math.ceil(Buffer.byteLength(text.slice(end)) / 1024)} KB not shown` };
}

const slow = '**a '.repeat(25000);
const PLAIN = { chars: 131072, lines: 2000 };

// [case, question text, what the question shows]
const CASES = [
    ['ordinary: a table of 400 rows', table(400, 8), { count: ['.question tbody tr', 400] }],
    ['ordinary: fenced code of about 480 KB', fenced(code, 'js'), { code: `${code}\n` }],
    ['ordinary: a log of 4000 lines', fenced(log), { code: `${log}\n` }],
    ['ordinary: a diff of 3000 lines', fenced(diff, 'diff'), { code: `${diff}\n` }],
    ['ordinary: 3000 lines of text', lines(3000, (i) => `line ${i}`), { count: ['.question br', 2999] }],
    ['an image: its alternative text in its place', 'Coverage: ![87%](badge.svg) and <img src="/x.png" alt="logo">.', { text: 'Coverage: 87% and logo.' }],
    ['tooltips: a 100 KB title dropped, a short one kept', `<abbr title="${'t'.repeat(100000)}">x</abbr> <abbr title="short">y</abbr>`, { titles: [null, 'short'] }],
    ['a 480-column table of 640 one-cell rows', `|${' h |'.repeat(480)}\n|${'-|'.repeat(480)}\n${'| x |\n'.repeat(640)}`, { plain: 'whole' }],
    ['a table of 100,000 rows', table(100000, 2), { plain: 'cut' }],
    ['a million line feeds after a text the renderer works on for minutes', `${slow}${'\n'.repeat(1000000)}end`, { plain: 'cut' }],
    ['1.2 MB of text in one paragraph', 'word '.repeat(240000), { plain: 'cut' }],
];

describe('message cost', () => {
    test('hostile sizes fall back to bounded plain text; ordinary big texts render as Markdown', async () => {
        const page = await openPage(suite, '/index.html', { clock: false });
        for (const [what, text, expected] of CASES) {
            await renderQuestion(page, { question: text, context: '**ctx**' });
            const shown = await page.evaluate(() => {
                const root = document.querySelector('.question');
                return {
                    elements: root.querySelectorAll('*').length,
                    plain: root.querySelectorAll('.md-plain').length,
                    images: root.querySelectorAll('img').length,
                    code: root.querySelector('pre code')?.textContent ?? null,
                    text: root.textContent,
                    titles: [...root.querySelectorAll('abbr')].map((abbr) => abbr.getAttribute('title')),
                };
            });
            // The other text of the message renders all the same.
            assert.equal(await page.textContent('#context-content strong'), 'ctx', what);
            if (expected.plain) {
                const { shown: part, truncated } =
                    expected.plain === 'whole' ? { shown: text, truncated: null } : notShownKB(text, PLAIN.chars, PLAIN.lines);
                const plain = await plainShown(page, '.question');
                assert.deepEqual(plain, { blocks: truncated ? ['md-plain', 'md-truncated'] : ['md-plain'], preWrapped: true, text: part, truncated }, what);
                continue;
            }
            assert.equal(shown.plain, 0, what);
            assert.equal(shown.images, 0, what);
            if (expected.count) assert.equal(await page.$$eval(expected.count[0], (els) => els.length), expected.count[1], what);
            if (expected.code) assert.equal(shown.code, expected.code, what);
            if (expected.text) assert.equal(shown.text.trim(), expected.text, what);
            if (expected.titles) assert.deepEqual(shown.titles, expected.titles, what);
        }
        assert.deepEqual(page.errors, []);
    });

    test('the texts of one message share its budget, in reading order; another message has its own', async () => {
        const block = fenced(lines(4000, (i) => `row ${i}`));
        const options = ['a', 'b', 'c'].map((value) => ({ label: value, value, description: block }));
        const page = await openPage(suite, '/index.html', { clock: false });
        await renderQuestion(page, { question: block, context: '**ctx**', options });
        // The question and its context come first and keep their formatting; past the budget, the last options'
        // descriptions are plain text, each option still listed.
        assert.equal(await page.$$eval('.question pre code', (els) => els.length), 1);
        assert.equal(await page.textContent('#context-content strong'), 'ctx');
        const descriptions = await page.$$eval('.option-description', (els) =>
            els.map((el) => [el.querySelectorAll('pre code').length, el.querySelectorAll('.md-plain').length, el.querySelector('.md-truncated')?.textContent ?? null]),
        );
        const { shown, truncated } = notShownKB(block, PLAIN.chars, PLAIN.lines);
        const last = notShownKB(block, PLAIN.chars - shown.length, 0);
        assert.deepEqual(descriptions, [
            [1, 0, null],
            [0, 1, truncated],
            [0, 1, last.truncated],
        ]);
        assert.deepEqual(await page.$$eval('.option-label', (els) => els.map((el) => el.textContent)), ['a', 'b', 'c']);

        const list = await openPage(suite, '/notifications.html', { clock: false });
        for (const id of ['n-1', 'n-2', 'n-3']) await emit(list, 'add-notification', notification({ messageId: id, body: block }));
        await rendered(list);
        assert.equal(await list.$$eval('.notification-body pre code', (els) => els.length), 3);
        assert.equal(await list.$$eval('.md-plain', (els) => els.length), 0);
    });

    test('short fields of hostile length show their first KB and the line naming the rest', async () => {
        const long = 'x'.repeat(100000);
        const { shown, truncated } = notShownKB(long, 1024, 1024);
        const cut = { blocks: ['md-plain', 'md-truncated'], preWrapped: true, text: shown, truncated };

        const list = await openPage(suite, '/notifications.html', { clock: false });
        await emit(list, 'add-notification', notification({ title: long }));
        await rendered(list);
        assert.deepEqual(await plainShown(list, '.notification-title'), cut);

        const page = await openPage(suite, '/index.html', { clock: false });
        const batch = { question: '', options: [], questions: [{ question: 'Q', header: long, options: [] }] };
        await renderQuestion(page, { repo: { name: long, branch: 'main' }, ...batch });
        for (const selector of ['.meta-row .badge:first-child', '.sub-question-chip', '.stepper-tab']) {
            const { blocks, text, truncated: line } = await plainShown(page, selector);
            assert.deepEqual({ blocks: blocks.filter((name) => name.startsWith('md-')), text, truncated: line }, { blocks: cut.blocks, text: shown, truncated }, selector);
        }
        assert.equal(await page.textContent('.meta-row .badge:last-child'), '🌿 main');
    });
});
