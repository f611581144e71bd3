// The dialog page: its address, showing its window, the answer it sends and the views it switches between.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { dialogAddress, emit, openPage, percentEncode, question, rendered, settle, shellCalls, startSuite } from './support.mjs';

let suite;
before(async () => {
    suite = await startSuite();
});
after(() => suite.close());

const invokes = (page) => shellCalls(page, 'invoke');
const windowOps = async (page) => (await shellCalls(page, 'window')).map((call) => call.op);

describe('dialog page', () => {
    test('reads its question once, texts with "%", "&", "+", "#" and non-ASCII intact, and shows after two frames', async () => {
        const text = '100% sure & 50%+ more #tag %41 café 日本 🚀';
        const page = await openPage(suite, dialogAddress(question({ question: text })));
        // The Markdown comes back from the page's worker, which takes its time on a busy machine.
        await rendered(page);
        assert.equal(await page.textContent('.question'), text + '\n');
        // Hidden until two animation frames have passed since rendering, then shown and focused in that order.
        assert.deepEqual(await windowOps(page), []);
        await page.clock.runFor(16);
        assert.deepEqual(await windowOps(page), []);
        await page.clock.runFor(16);
        assert.deepEqual(await windowOps(page), ['show', 'setFocus']);
        assert.deepEqual(
            (await shellCalls(page, 'listen')).map((call) => call.event),
            ['dismiss-question'],
        );
        assert.deepEqual(page.errors, []);
    });

    test('sends `encrypted` true only for exactly "true"', async () => {
        const cases = [
            ['true', true],
            ['TRUE', false],
            ['1', false],
            ['false', false],
            [null, false],
        ];
        for (const [value, expected] of cases) {
            const base = `/index.html?question=${percentEncode(JSON.stringify(question()))}`;
            const page = await openPage(suite, value === null ? base : `${base}&encrypted=${value}`);
            await page.click('#btn-skip');
            const [call] = await invokes(page);
            assert.equal(call.args.encrypted, expected, `encrypted=${value}`);
            await page.context().close();
        }
    });

    test('Submit sends the answer, shows the success view and closes 2000 ms later', async () => {
        const cases = [
            { typed: '  a note  ', otherText: 'a note' },
            { typed: '   ', otherText: null },
        ];
        for (const { typed, otherText } of cases) {
            const page = await openPage(suite, dialogAddress(question({ allowOther: true }), 'true'));
            await settle(page);
            await page.click('text=Beta');
            await page.fill('#other-input', typed);
            await page.click('#btn-submit');
            const calls = await invokes(page);
            assert.deepEqual(calls.map((call) => [call.command, call.args]), [
                [
                    'submit_answer',
                    {
                        questionId: 'q-1111-2222',
                        selectedValues: ['b'],
                        otherText,
                        skipped: false,
                        subAnswers: null,
                        encrypted: true,
                    },
                ],
            ]);
            assert.equal(await page.textContent('.success-title'), 'Response submitted successfully!');
            assert.equal(await page.textContent('.success-subtitle'), 'You can close this window now.');
            await page.clock.runFor(1999);
            assert.deepEqual(await windowOps(page), ['show', 'setFocus']);
            await page.clock.runFor(1);
            assert.deepEqual(await windowOps(page), ['show', 'setFocus', 'close']);
            await page.context().close();
        }
    });

    test('Skip sends an empty answer and reads "Question skipped"', async () => {
        const page = await openPage(suite, dialogAddress(question({ allowOther: true })));
        await settle(page);
        await page.click('text=Alpha');
        await page.fill('#other-input', 'typed but skipped');
        await page.click('#btn-skip');
        const [call] = await invokes(page);
        assert.deepEqual(call.args, {
            questionId: 'q-1111-2222',
            selectedValues: [],
            otherText: null,
            skipped: true,
            subAnswers: null,
            encrypted: false,
        });
        assert.equal(await page.textContent('.success-title'), 'Question skipped');
        await page.clock.runFor(2000);
        assert.deepEqual(await windowOps(page), ['show', 'setFocus', 'close']);
    });

    test('dismiss-question: another question changes nothing; this one shows the dismissed view and closes after 3000 ms', async () => {
        const page = await openPage(suite, dialogAddress(question()));
        await settle(page);
        await page.click('text=Alpha');
        await emit(page, 'dismiss-question', { questionId: 'q-other', respondedFrom: 'desktop' });
        await page.clock.runFor(5000);
        assert.equal(await page.isVisible('#dialog-container'), true);
        assert.equal(await page.isVisible('#dismissed-container'), false);
        assert.deepEqual(await windowOps(page), ['show', 'setFocus']);

        await emit(page, 'dismiss-question', { questionId: 'q-1111-2222', respondedFrom: '<b>laptop</b>' });
        assert.equal(await page.isVisible('#dialog-container'), false);
        assert.equal(await page.isVisible('#dismissed-container'), true);
        assert.equal(await page.textContent('.dismissed-title'), 'Answered on another device');
        // The device name is plain text, markup included.
        assert.equal(await page.textContent('#dismissed-device'), 'Answered by: <b>laptop</b>');
        await page.clock.runFor(2999);
        assert.deepEqual(await windowOps(page), ['show', 'setFocus']);
        await page.clock.runFor(1);
        assert.deepEqual(await windowOps(page), ['show', 'setFocus', 'close']);
    });

    test('its own answer arriving after the success view replaces it with the dismissed view', async () => {
        const page = await openPage(suite, dialogAddress(question()));
        await settle(page);
        await page.click('text=Alpha');
        await page.click('#btn-submit');
        await emit(page, 'dismiss-question', { questionId: 'q-1111-2222', respondedFrom: 'this-laptop' });
        assert.equal(await page.isVisible('#dismissed-container'), true);
        assert.equal(await page.textContent('#dismissed-device'), 'Answered by: this-laptop');
        // Both closes stay pending; the first one ends the window.
        await page.clock.runFor(2000);
        assert.deepEqual(await windowOps(page), ['show', 'setFocus', 'close']);
    });

    test('a failing submit_answer logs, leaves the dialog as it was and can be tried again', async () => {
        const page = await openPage(suite, dialogAddress(question({ allowOther: true })), {
            failInvoke: 'Failed to read config: missing',
        });
        await settle(page);
        await page.click('text=Beta');
        await page.fill('#other-input', 'keep me');
        await page.click('#btn-submit');
        await page.click('#btn-skip');
        assert.deepEqual(page.errors, [
            'Submit failed: Failed to read config: missing',
            'Skip failed: Failed to read config: missing',
        ]);
        assert.equal(await page.isChecked('#options-1'), true);
        assert.equal(await page.inputValue('#other-input'), 'keep me');
        assert.equal(await page.isVisible('.success-container'), false);

        await page.evaluate(() => {
            window.__mock.failInvoke = null;
        });
        await page.click('#btn-submit');
        assert.equal((await invokes(page)).length, 3);
        assert.equal(await page.textContent('.success-title'), 'Response submitted successfully!');
    });

    test('while submit_answer is pending: nothing is locked out, and an answer arriving first keeps the dismissed view', async () => {
        let page = await openPage(suite, dialogAddress(question()), { holdInvoke: true });
        await settle(page);
        await page.click('text=Alpha');
        await page.click('#btn-submit');
        await page.click('#btn-submit');
        assert.equal((await invokes(page)).length, 2);
        assert.equal(await page.isVisible('.success-container'), false);
        await page.evaluate(() => window.__mock.release());
        assert.equal(await page.textContent('.success-title'), 'Response submitted successfully!');
        // Each call that succeeded starts its own close.
        await page.clock.runFor(2000);
        assert.deepEqual(await windowOps(page), ['show', 'setFocus', 'close', 'close']);
        await page.context().close();

        page = await openPage(suite, dialogAddress(question()), { holdInvoke: true });
        await settle(page);
        await page.click('text=Alpha');
        await page.click('#btn-submit');
        await emit(page, 'dismiss-question', { questionId: 'q-1111-2222', respondedFrom: 'this-laptop' });
        await page.evaluate(() => window.__mock.release());
        // The success view goes into the hidden dialog container; the person keeps seeing the dismissed view.
        assert.equal(await page.isVisible('#dismissed-container'), true);
        assert.equal(await page.isVisible('#dialog-container'), false);
        assert.equal(await page.$$eval('#dialog-container .success-container', (els) => els.length), 1);
        await page.clock.runFor(2000);
        assert.deepEqual(await windowOps(page), ['show', 'setFocus', 'close']);
    });

    test('a question that cannot be read or rendered gives the error view and a hidden window', async () => {
        const cases = [
            { name: 'not JSON', address: '/index.html?question=%7Bnot-json&encrypted=false', parsed: false },
            { name: 'no options', address: dialogAddress(question({ options: undefined })), parsed: true },
        ];
        for (const { name, address, parsed } of cases) {
            const page = await openPage(suite, address);
            await settle(page);
            assert.equal(await page.textContent('#dialog-container'), 'Failed to load question data.', name);
            assert.equal(page.errors.length, 1, name);
            assert.match(page.errors[0], /^Failed to parse question from URL: /, name);
            assert.deepEqual(await windowOps(page), [], name);
            // The listener is registered all the same; it matches once the id was read.
            await emit(page, 'dismiss-question', { questionId: 'q-1111-2222', respondedFrom: 'x' });
            assert.equal(await page.isVisible('#dismissed-container'), parsed, name);
            await page.context().close();
        }
    });

    test('without a question nothing is rendered, the window stays hidden and the listener never matches', async () => {
        for (const address of ['/index.html', '/index.html?question=&encrypted=true']) {
            const page = await openPage(suite, address);
            await settle(page);
            assert.equal((await page.textContent('.loading p')).trim(), 'Waiting for question...');
            assert.deepEqual(await windowOps(page), []);
            assert.deepEqual((await shellCalls(page, 'listen')).map((call) => call.event), ['dismiss-question']);
            await emit(page, 'dismiss-question', { questionId: null, respondedFrom: 'x' });
            await emit(page, 'dismiss-question', { respondedFrom: 'x' });
            assert.equal(await page.isVisible('#dismissed-container'), false);
            assert.deepEqual(page.errors, []);
            await page.context().close();
        }
    });

    test('a page API without its `event` part logs the error alone and does nothing else', async () => {
        const page = await openPage(suite, dialogAddress(question()), { omit: 'event' });
        await settle(page);
        assert.equal(page.errors.length, 1);
        assert.match(page.errors[0], /TypeError/);
        assert.deepEqual(await shellCalls(page), []);
        assert.equal(await page.isVisible('.loading'), true);
    });
});
