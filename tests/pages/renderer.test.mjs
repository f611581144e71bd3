// The question renderer as the dialog page uses it: markup, Markdown, options, preview panel, free text,
// validation, keyboard rules.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { dialogAddress, openPage, plainShown, question, rendered, settle, shellCalls, startSuite } from './support.mjs';

let suite;
before(async () => {
    suite = await startSuite();
});
after(() => suite.close());

async function render(fields, options) {
    const page = await openPage(suite, dialogAddress(question(fields)), options);
    await settle(page);
    return page;
}

const submitted = async (page) => (await shellCalls(page, 'invoke')).map((call) => call.args);
const selectedCards = (page) =>
    page.$$eval('[data-group-root="options"] .option', (cards) => cards.map((card) => card.classList.contains('selected')));
const checkedInputs = (page) =>
    page.$$eval('input[name="options"]', (inputs) => inputs.map((input) => input.checked));

describe('question renderer', () => {
    test('frame: title bar, badges by repository and branch, question, footer', async () => {
        const cases = [
            { repo: null, badges: [] },
            { repo: { name: 'web', branch: '' }, badges: ['📁 web'] },
            { repo: { name: 'a<b>&"c', branch: 'feat/<x>' }, badges: ['📁 a<b>&"c', '🌿 feat/<x>'] },
        ];
        for (const { repo, badges } of cases) {
            const page = await render({ repo });
            assert.deepEqual(await page.$$eval('.meta-row .badge', (els) => els.map((el) => el.textContent)), badges);
            assert.equal(await page.$$eval('.meta-row', (els) => els.length), badges.length ? 1 : 0);
            await page.context().close();
        }
        const page = await render({});
        assert.equal(await page.textContent('.dialog-titlebar-label'), 'Human Input Required');
        assert.equal(await page.getAttribute('#btn-close', 'title'), 'Close');
        assert.equal(await page.textContent('#btn-close'), '✕');
        assert.deepEqual(await page.$$eval('.dialog-footer button', (els) => els.map((el) => [el.id, el.className, el.textContent])), [
            ['btn-skip', 'button button-secondary', 'Skip'],
            ['btn-submit', 'button button-primary', 'Submit Response'],
        ]);
        assert.equal(await page.$$eval('.other-section', (els) => els.length), 0);
        // No element has the focus after rendering.
        assert.equal(await page.evaluate(() => document.activeElement === document.body), true);
        // The close button closes the window and sends nothing.
        await page.click('#btn-close');
        assert.deepEqual((await shellCalls(page, 'window')).map((call) => call.op), ['show', 'setFocus', 'close']);
        assert.deepEqual(await submitted(page), []);
    });

    test('context: absent when empty; shown at first, the toggle hides and shows it again', async () => {
        let page = await render({ context: '' });
        assert.equal(await page.$$eval('.context-section', (els) => els.length), 0);
        await page.context().close();

        page = await render({ context: 'Working on **auth**' });
        assert.equal(await page.textContent('#context-content strong'), 'auth');
        const state = () =>
            page.evaluate(() => [
                getComputedStyle(document.getElementById('context-body')).display,
                document.getElementById('context-arrow').classList.contains('open'),
            ]);
        assert.deepEqual(await state(), ['block', true]);
        await page.click('#context-toggle');
        assert.deepEqual(await state(), ['none', false]);
        await page.click('#context-toggle');
        assert.deepEqual(await state(), ['block', true]);
    });

    test('single choice: any click on a card chooses it once; the chosen option stays chosen', async () => {
        const page = await render({
            options: [
                { label: 'Alpha', value: 'a', description: 'first' },
                { label: 'Beta', value: 'b', description: 'second' },
                { label: 'Gamma', value: 'c' },
            ],
        });
        assert.deepEqual(await checkedInputs(page), [false, false, false]);
        const steps = [
            ['#options-1', [false, true, false]], // the radio circle itself
            ['text=first', [true, false, false]], // the description
            ['text=Gamma', [false, false, true]], // the label
            ['text=Gamma', [false, false, true]], // the chosen one again
            ['[data-index="0"]', [true, false, false]], // the card's free space
        ];
        for (const [target, expected] of steps) {
            await page.click(target, target === '[data-index="0"]' ? { position: { x: 400, y: 5 } } : {});
            assert.deepEqual(await checkedInputs(page), expected, target);
            assert.deepEqual(await selectedCards(page), expected, target);
        }
    });

    test('multiple choice: a click on the box or on the label flips only that option, exactly once', async () => {
        const page = await render({ allowMultiple: true, options: [{ label: 'Alpha', value: 'a' }, { label: 'Beta', value: 'b' }, { label: 'Gamma', value: 'c' }] });
        assert.equal(await page.getAttribute('#options-0', 'type'), 'checkbox');
        const steps = [
            ['#options-0', [true, false, false]],
            ['text=Gamma', [true, false, true]],
            ['#options-2', [true, false, false]],
            ['text=Alpha', [false, false, false]],
        ];
        for (const [target, expected] of steps) {
            await page.click(target);
            assert.deepEqual(await checkedInputs(page), expected, target);
            assert.deepEqual(await selectedCards(page), expected, target);
        }
        await page.click('text=Gamma');
        await page.click('text=Alpha');
        await page.click('#btn-submit');
        assert.deepEqual((await submitted(page))[0].selectedValues, ['a', 'c']);
    });

    test('preview panel: shown for single choice with a preview, pre-selects the first option and follows the choice', async () => {
        const page = await render({
            options: [
                { label: 'Alpha', value: 'a' },
                { label: 'Beta', value: 'b', preview: '**beta** preview' },
            ],
        });
        assert.equal(await page.textContent('.preview-panel-label'), 'Preview');
        const panel = () => page.innerHTML('#preview-panel-options');
        assert.equal(await panel(), '');
        assert.deepEqual(await checkedInputs(page), [true, false]);
        assert.deepEqual(await selectedCards(page), [true, false]);
        await page.click('text=Beta');
        assert.equal(await page.textContent('#preview-panel-options strong'), 'beta');
        await page.click('text=Alpha');
        assert.equal(await panel(), '');
        // With the first option pre-selected, Submit at once sends it.
        await page.click('#btn-submit');
        assert.deepEqual((await submitted(page))[0].selectedValues, ['a']);
        await page.context().close();

        const multiple = await render({
            allowMultiple: true,
            options: [{ label: 'Alpha', value: 'a', preview: 'x' }, { label: 'Beta', value: 'b', preview: 'y' }],
        });
        assert.equal(await multiple.$$eval('.preview-panel', (els) => els.length), 0);
        assert.deepEqual(await checkedInputs(multiple), [false, false]);
    });

    test('option groups of any size: named once in the page, one listener per group, a click redraws only what it changes', async () => {
        // Counts what rendering and one click cost the page per option: names given to inputs not yet in the page
        // (the engine pays for each in proportion to all the others), click listeners, and writes of `checked`.
        const countCosts = () => {
            const counts = { detachedNames: 0, clickListeners: 0, checkedWrites: 0, tabToggles: 0 };
            window.__counts = counts;
            const setAttribute = Element.prototype.setAttribute;
            Element.prototype.setAttribute = function (name, value) {
                if (this.localName === 'input' && name === 'name' && !this.isConnected) counts.detachedNames += 1;
                return setAttribute.call(this, name, value);
            };
            const addEventListener = EventTarget.prototype.addEventListener;
            EventTarget.prototype.addEventListener = function (type, ...rest) {
                if (type === 'click') counts.clickListeners += 1;
                return addEventListener.call(this, type, ...rest);
            };
            const checked = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'checked');
            Object.defineProperty(HTMLInputElement.prototype, 'checked', {
                get: checked.get,
                set(value) {
                    counts.checkedWrites += 1;
                    checked.set.call(this, value);
                },
            });
            const toggle = DOMTokenList.prototype.toggle;
            DOMTokenList.prototype.toggle = function (...args) {
                if (this.contains('stepper-tab')) counts.tabToggles += 1;
                return toggle.apply(this, args);
            };
        };
        const options = (n) => Array.from({ length: n }, (_, i) => ({ label: '', value: `v${i}` }));
        const measured = [];
        for (const n of [2, 200, 2000]) {
            const page = await openPage(suite, dialogAddress(question({ options: options(n) })), { init: countCosts, longAddress: true });
            await settle(page);
            const afterRender = await page.evaluate(() => ({ ...window.__counts }));
            await page.evaluate(() => (window.__counts.checkedWrites = 0));
            // The last card, then the first: every choice stays choosable, and the answer is exactly the pick.
            await page.click(`#options-${n - 1}`);
            await page.click('[data-group-root="options"] .option >> nth=0');
            const perClick = await page.evaluate(() => window.__counts.checkedWrites / 2);
            assert.equal(await page.$$eval('input[name="options"]', (inputs) => inputs.length), n);
            await page.click('#btn-submit');
            assert.deepEqual((await submitted(page))[0].selectedValues, ['v0'], `${n} options`);
            measured.push({ n, detachedNames: afterRender.detachedNames, clickListeners: afterRender.clickListeners, perClick });
            await page.context().close();
        }
        // The same for every size: nothing here grows with the number of options.
        const rows = measured.map(({ n, ...counts }) => counts);
        assert.deepEqual(rows, rows.map(() => ({ ...rows[0], detachedNames: 0 })), JSON.stringify(measured));
        assert.ok(measured[0].perClick <= 2, JSON.stringify(measured[0]));

        // A batch: typing in one step refreshes that step's tab alone, however many steps there are.
        const typing = [];
        for (const steps of [3, 300]) {
            const questions = Array.from({ length: steps }, () => ({ question: '', options: options(3) }));
            const page = await openPage(suite, dialogAddress(question({ question: '', options: [], questions })), { init: countCosts, longAddress: true });
            await settle(page);
            assert.equal(await page.evaluate(() => window.__counts.detachedNames), 0);
            await page.evaluate(() => (window.__counts.tabToggles = 0));
            await page.fill('#other-input-0', 'typed');
            await page.click('#sub-question-0 .option >> nth=2');
            typing.push(await page.evaluate(() => window.__counts.tabToggles));
            await page.click('.stepper-tab[data-step="1"]');
            assert.equal(await page.getAttribute('.stepper-tab[data-step="0"]', 'class'), 'stepper-tab answered');
            await page.context().close();
        }
        assert.equal(typing[1], typing[0], `tab refreshes while typing: ${typing}`);
    });

    test('cards are charged to the message budget; every label is shown in full whatever the other texts spent', async () => {
        const page = await openPage(suite, '/index.html', { clock: false });
        // Labels as the person sees them: their text, and whether formatted, plain, or cut with the line.
        const labels = () =>
            page.$$eval('.option-label', (els) =>
                els.map((el) => ({
                    text: el.querySelector('.md-plain')?.textContent ?? el.textContent,
                    form: el.querySelector('.md-truncated') ? 'cut' : el.querySelector('.md-plain') ? 'plain' : el.querySelector('strong') ? 'formatted' : 'text',
                })),
            );
        const many = Array.from({ length: 1600 }, (_, i) => ({ label: `**L${i}**`, value: `v${i}` }));
        const cases = [
            [
                // The question spends the whole plain-text allowance; the context leaves the labels nothing of the
                // rest of the budget: the labels keep their own share.
                'the other texts spent everything',
                { question: 'a\n'.repeat(70000), context: '**c** '.repeat(3999), options: [{ label: '**Yes**', value: 'y' }, { label: '**No**', value: 'n' }] },
                [{ text: 'Yes', form: 'formatted' }, { text: 'No', form: 'formatted' }],
            ],
            [
                // A label far longer than any label: its first KB and the line; the other label is untouched.
                'a label of 5000 characters',
                { question: 'Pick', options: [{ label: 'x'.repeat(5000), value: 'x' }, { label: '**No**', value: 'n' }] },
                [{ text: 'x'.repeat(1024), form: 'cut' }, { text: 'No', form: 'formatted' }],
            ],
            [
                // So many cards that they cost more than the whole budget: every text is plain, every label in full.
                '1600 cards',
                { question: 'Pick **one**', options: many },
                many.map(({ label }) => ({ text: label, form: 'plain' })),
            ],
        ];
        for (const [what, fields, expected] of cases) {
            await page.evaluate(async (q) => {
                const { renderDialog } = await import('/dialog.js');
                await renderDialog(document.getElementById('dialog-container'), q, { onSubmit() {}, onSkip() {} });
            }, question(fields));
            assert.deepEqual(await labels(), expected, what);
        }
        // Past the budget the question itself is plain, and every card is still there to choose.
        assert.equal(await page.textContent('.question .md-plain'), 'Pick **one**');
        assert.equal(await page.$$eval('input[name="options"]', (inputs) => inputs.length), many.length);
        assert.deepEqual(page.errors, []);
    });

    test('option values with quotes and markup characters come back unchanged', async () => {
        const value = `a"b'<c>&amp;d`;
        const page = await render({ options: [{ label: 'Odd', value }] });
        await page.click('text=Odd');
        await page.click('#btn-submit');
        assert.deepEqual((await submitted(page))[0].selectedValues, [value]);
    });

    test('validation: nothing chosen and no text shows the message for 5000 ms from the first call', async () => {
        const page = await render({ options: [], allowOther: true });
        const line = () => page.evaluate(() => [document.getElementById('error-message').style.display, document.getElementById('error-message').textContent]);
        await page.fill('#other-input', '   ');
        await page.click('#btn-submit');
        const message = 'Please select at least one option and/or provide additional context';
        assert.deepEqual(await line(), ['block', message]);
        await page.clock.runFor(3000);
        await page.click('#btn-submit');
        await page.clock.runFor(1999);
        assert.deepEqual(await line(), ['block', message]);
        await page.clock.runFor(1);
        // The first call's timer hides the line although the second call showed it again.
        assert.deepEqual(await line(), ['none', message]);
        assert.deepEqual(await submitted(page), []);
        // Free text alone passes.
        await page.fill('#other-input', ' only text ');
        await page.click('#btn-submit');
        assert.deepEqual(await submitted(page), [
            { questionId: 'q-1111-2222', selectedValues: [], otherText: 'only text', skipped: false, subAnswers: null, encrypted: false },
        ]);
    });

    test('keyboard: the input guard on the footer until 500 ms after both the end of rendering and the focus, Ctrl+Enter at once', async () => {
        const batch = { question: '', options: [], questions: [{ question: 'Q', options: [{ label: 'A', value: 'a' }] }, { question: 'R', options: [] }] };
        const forms = [
            ['single question', { allowOther: true }, '#btn-skip', (calls) => calls[0]?.skipped === true],
            ['batch question', batch, '#btn-next', async (calls, page) => calls.length === 0 && (await page.textContent('#btn-next')) === 'Submit Response'],
        ];
        // Each case: how long the Markdown is held back, when the page takes the focus (ms after the end of
        // rendering; null: it has it throughout, so from when the window shows, two frames after rendering), a
        // moment the guard still holds and one when it is over.
        const timings = [
            { hold: 2000, focusAt: null, guardedAt: 499, freeAt: 600 },
            { hold: 0, focusAt: 3000, guardedAt: 3499, freeAt: 3500 }, // the focus comes long after the window showed
            { hold: 2000, focusAt: 100, guardedAt: 599, freeAt: 600 },
        ];
        for (const [what, fields, button, pressed] of forms) {
            for (const { hold, focusAt, guardedAt, freeAt } of timings) {
                const label = `${what}, focus at ${focusAt}`;
                const page = await openPage(suite, dialogAddress(question(fields)), { holdWorker: true, focusHeld: focusAt !== null });
                // The Markdown is held back: the guard must not run out while the texts are still being rendered.
                await page.clock.runFor(hold);
                assert.equal(await page.getAttribute('#dialog-container', 'aria-busy'), 'true', label);
                page.releaseWorker();
                await rendered(page);
                let now = 0;
                const runTo = async (at) => {
                    await page.clock.runFor(at - now);
                    now = at;
                };
                if (focusAt !== null) {
                    await runTo(focusAt);
                    assert.deepEqual(await shellCalls(page, 'window').then((calls) => calls.map((call) => call.op)), ['show', 'setFocus'], label);
                    await page.evaluate(() => window.__takeFocus());
                }
                // Within the guard: Enter and Space on a focused footer button do nothing.
                await runTo(guardedAt);
                await page.focus(button);
                await page.keyboard.press('Enter');
                await page.keyboard.press(' ');
                assert.deepEqual(await submitted(page), [], label);
                assert.equal(await page.isVisible('#sub-question-1'), false, label);
                await runTo(freeAt);
                // A press is also judged by its time stamp, on the real clock: let the guard's time pass on it too.
                await page.waitForTimeout(600);
                await page.keyboard.press('Enter');
                assert.ok(await pressed(await submitted(page), page), label);
                await page.context().close();
            }
        }

        // Ctrl+Enter in the free text is not guarded: it presses Submit at once.
        const page = await openPage(suite, dialogAddress(question({ allowOther: true })));
        await page.focus('#other-input');
        await page.keyboard.type('typed');
        await page.keyboard.press('Control+Enter');
        assert.deepEqual(await submitted(page), [
            { questionId: 'q-1111-2222', selectedValues: [], otherText: 'typed', skipped: false, subAnswers: null, encrypted: false },
        ]);
    });

    test('Markdown: raw HTML kept, backslash-n turned into line feeds everywhere, labels inline', async () => {
        const page = await render({
            question: 'Use <b>bold</b>\\nnext line and `code\\nspan`',
            options: [{ label: '**Alpha**', value: 'a', description: '```\\nline1\\nline2\\n```' }],
        });
        assert.equal(await page.textContent('.question b'), 'bold');
        assert.equal(await page.$$eval('.question br', (els) => els.length), 1);
        // The line feed reached the renderer, which turns a line end inside a code span into a blank.
        assert.equal(await page.textContent('.question code'), 'code span');
        assert.equal(await page.textContent('.option-description pre code'), 'line1\nline2\n');
        // Inline mode: no paragraph around the label.
        assert.equal(await page.innerHTML('.option-label'), '<strong>Alpha</strong>');
    });

    test('without the Markdown renderer every text is shown as plain text, line feeds kept', async () => {
        const page = await render(
            { question: '**x** <i>y</i>\\nz', options: [{ label: 'A & B', value: 'a' }] },
            { blockRenderer: true },
        );
        assert.deepEqual(await plainShown(page, '.question'), { blocks: ['md-plain'], preWrapped: true, text: '**x** <i>y</i>\nz', truncated: null });
        assert.deepEqual(await plainShown(page, '.option-label'), { blocks: ['md-plain'], preWrapped: true, text: 'A & B', truncated: null });
        assert.deepEqual(page.errors.filter((line) => !/marked\.umd\.min\.js|Failed to load resource/.test(line)), []);
    });
});
