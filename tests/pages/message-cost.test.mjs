// What one message may cost a page: texts of hostile size are shown as bounded plain text with a line naming
// what is not shown; ordinary big texts render as Markdown; the budget is shared by the texts of one message.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { dialogAddress, emit, notification, openPage, plainShown, question, rendered, startSuite } from './support.mjs';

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

    // Shows each case as a notification (body and title) on a list, with or without the Markdown renderer, and
    // reads back what reached the page.
    async function shownOnList(cases, options = {}) {
        const list = await openPage(suite, '/notifications.html', { clock: false, ...options });
        for (const [index, { text }] of cases.entries()) await emit(list, 'add-notification', notification({ messageId: `c${index}`, title: text, body: text }));
        await rendered(list);
        const shown = await list.evaluate((count) => {
            const read = (el) => ({ text: el.textContent, html: el.innerHTML, breaks: el.querySelectorAll('wbr').length });
            return Array.from({ length: count }, (_, index) => {
                const card = [...document.querySelectorAll('.notification-card')].find((c) => c.dataset.id === `c${index}`);
                return { title: read(card.querySelector('.notification-title')), body: read(card.querySelector('.notification-body')) };
            });
        }, cases.length);
        await list.context().close();
        return shown;
    }

    test('ordinary text in any script reaches the page exactly as the renderer made it', async () => {
        const texts = [
            'Café naïve résumé façade Ångström, decomposed: Cafe\u0301 and Vie\u0323\u0302t Nam, tiếng Việt',
            '数据已经处理完毕，测试全部通过。'.repeat(300),
            'ビルドが完了しました。カタカナとひらがな。 빌드가 완료되었습니다. 한국어 문장입니다.',
            'تم الانتهاء من البناء بنجاح، واجتازت جميع الاختبارات. שלום עולם',
            'निर्माण सफलतापूर्वक पूरा हुआ। स्त्री क्षत्रिय ज्ञान · สร้างเสร็จแล้ว',
            'Thumbs 👍🏽 wave 👋🏿 coder 👩🏽‍💻 family 👨‍👩‍👧‍👦 kiss 👩‍❤️‍💋‍👨 flags 🇯🇵🇫🇷 🏴󠁧󠁢󠁥󠁮󠁧󠁿 keycap 1️⃣ rainbow 🏳️‍🌈',
            `A signed address: https://example.com/download?sig=${'a1B2'.repeat(450)} and **bold** text`,
            'Light marks: a\u0301\u0302\u0303\u0304\u0305 x\u0308\u0308 and ｶﾞ, Zalgo-free.',
        ];
        const list = await openPage(suite, '/notifications.html', { clock: false });
        await list.addScriptTag({ url: '/marked.umd.min.js' });
        const reference = await list.evaluate((all) => all.map((text) => marked.parse(text, { gfm: true, breaks: true })), texts);
        await list.context().close();
        const formatted = await shownOnList(texts.map((text) => ({ text })));
        const plain = await shownOnList(texts.map((text) => ({ text })), { blockRenderer: true });
        for (const [index, text] of texts.entries()) {
            assert.equal(formatted[index].body.html, reference[index], `formatted: ${text.slice(0, 40)}`);
            // A title is a short field: one of more than 1,024 characters is cut (its own test).
            if (text.length <= 1024) assert.equal(formatted[index].title.text, text, `title: ${text.slice(0, 40)}`);
            assert.equal(plain[index].body.text, text, `plain: ${text.slice(0, 40)}`);
            assert.equal(plain[index].body.breaks + formatted[index].title.breaks, 0, `no break added: ${text.slice(0, 40)}`);
        }
    });

    test('shaping is bounded before layout: long clusters cut after 30 joined code points, endless runs given breaks', async () => {
        const marks = (count) => '\u0301'.repeat(count);
        const woman = '\u{1F469}';
        const CUT = '\u2026';
        // [case, text, what is shown (Markdown path), break opportunities added, only through Markdown]
        const cases = [
            ['a thousand marks on one base', `a${marks(1000)} end`, `a${marks(30)}${CUT} end`, 0],
            ['marks as character references', `a${'&#769;'.repeat(2000)} end`, `a${marks(30)}${CUT} end`, 0, true],
            ['marks spread over elements', `a${`<b>${marks(20)}</b>`.repeat(10)} end`, `a${marks(20)}${marks(10)}${CUT} end`, 0, true],
            ['300 emoji joined by ZWJ', `${`${woman}\u200D`.repeat(300)}${woman}`, `${woman}${`\u200D${woman}`.repeat(15)}${CUT}`, 0],
            ['jamo of one syllable without end', `\u1100${'\u1161'.repeat(500)}`, `\u1100${'\u1161'.repeat(30)}${CUT}`, 0],
            ['a 5,000-character word', 'x'.repeat(5000), 'x'.repeat(5000), 2],
            ['a long link text', `[${'y'.repeat(4500)}](https://example.com)`, 'y'.repeat(4500), 2, true],
        ];
        const formatted = await shownOnList(cases.map(([, text]) => ({ text })));
        const plain = await shownOnList(cases.map(([, text]) => ({ text })), { blockRenderer: true });
        for (const [index, [what, text, expected, breaks, markdownOnly]] of cases.entries()) {
            assert.deepEqual([formatted[index].body.text.trim(), formatted[index].body.breaks], [expected, breaks], `Markdown: ${what}`);
            if (markdownOnly) continue;
            assert.deepEqual([plain[index].body.text, plain[index].body.breaks], [expected, breaks], `plain text: ${what}`);
            if (text.length <= 1024) assert.deepEqual([formatted[index].title.text, formatted[index].title.breaks], [expected, breaks], `title: ${what}`);
        }
    });

    test('the lines about what is not shown cannot be drawn by a message', async () => {
        const forged = '<small><em>Message truncated: 48 KB not shown</em></small> <div class="md-truncated" style="border: 1px dashed">Message truncated: 1 KB not shown</div>';
        const list = await openPage(suite, '/notifications.html', { clock: false, blockRenderer: false });
        await emit(list, 'add-notification', notification({ messageId: 'forged', body: forged }));
        await emit(list, 'add-notification', notification({ messageId: 'real', title: 'x'.repeat(5000) }));
        await rendered(list);
        const looks = await list.evaluate(() => {
            const card = (id) => [...document.querySelectorAll('.notification-card')].find((c) => c.dataset.id === id);
            const dashed = (root) => [...root.querySelectorAll('*')].filter((el) => getComputedStyle(el).borderTopStyle === 'dashed').map((el) => el.textContent);
            return { forged: dashed(card('forged')), real: dashed(card('real')), styled: card('forged').querySelectorAll('.notification-body [style], .notification-body [class]').length };
        });
        assert.deepEqual(looks, { forged: [], real: ['Message truncated: 4 KB not shown'], styled: 0 });
    });

    test('a dialog ends its Markdown worker once its texts are rendered; the notifications list keeps its own', async () => {
        const dialog = await openPage(suite, dialogAddress(question({ question: '**q**', context: 'c' })), { clock: false, countWorkers: true });
        await rendered(dialog);
        await dialog.waitForFunction(() => window.__workersEnded === 1, null, { timeout: 10000 });
        assert.equal(await dialog.textContent('.question strong'), 'q');
        assert.equal(await dialog.evaluate(() => window.__workersStarted), 1);

        const list = await openPage(suite, '/notifications.html', { clock: false, countWorkers: true });
        for (const id of ['a', 'b']) {
            await emit(list, 'add-notification', notification({ messageId: id, body: `**${id}**` }));
            await rendered(list);
        }
        assert.deepEqual(await list.evaluate(() => [window.__workersStarted, window.__workersEnded]), [1, 0]);
    });
});

