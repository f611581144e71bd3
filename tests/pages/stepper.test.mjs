// The batch question stepper: tabs, footer per step, free navigation, collected answers and the submission check.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { dialogAddress, openPage, question, settle, shellCalls, startSuite } from './support.mjs';

let suite;
before(async () => {
    suite = await startSuite();
});
after(() => suite.close());

const option = (value, extra = {}) => ({ label: value.toUpperCase(), value, ...extra });

const MIXED_BATCH = [
    { question: 'Priority?', header: 'Priority', options: [option('high'), option('low')] },
    { question: 'Layout?', options: [option('a', { preview: 'preview of a' }), option('b')], allowOther: false },
    { question: 'Envs?', header: 'Envs', options: [option('dev'), option('stg'), option('prd')], allowMultiple: true, allowOther: false },
];

async function renderBatch(questions) {
    const page = await openPage(suite, dialogAddress(question({ question: '', options: [], questions })));
    await settle(page);
    return page;
}

const submittedArgs = async (page) => (await shellCalls(page, 'invoke')).map((call) => call.args);

// Per tab: its text and marks; then which step is shown and what the footer shows.
const stepperState = (page) =>
    page.evaluate(() => {
        const shown = (id) => document.getElementById(id).style.display !== 'none';
        return {
            tabs: [...document.querySelectorAll('.stepper-tab')].map(
                (tab) => tab.textContent + (tab.classList.contains('active') ? ' [active]' : '') + (tab.classList.contains('answered') ? ' [answered]' : ''),
            ),
            visible: [...document.querySelectorAll('.sub-question')]
                .filter((step) => !step.classList.contains('stepper-step-hidden'))
                .map((step) => step.id),
            footer: ['btn-skip', 'btn-prev', 'btn-next'].filter(shown).map((id) => document.getElementById(id).textContent),
        };
    });

describe('batch stepper', () => {
    test('tabs, chips and fields per sub-question; marks and footer follow free navigation', async () => {
        const page = await renderBatch(MIXED_BATCH);
        assert.equal(await page.$$eval('.dialog-scroll > .question', (els) => els.length), 0);
        assert.deepEqual(await page.$$eval('.sub-question-chip', (els) => els.map((el) => el.textContent)), ['Priority', 'Envs']);
        assert.deepEqual(await page.$$eval('.other-input', (els) => els.map((el) => [el.id, el.rows])), [['other-input-0', 2]]);
        // The preview step starts with its first option chosen, so its tab is answered while another is current.
        assert.deepEqual(await stepperState(page), {
            tabs: ['Priority [active]', 'Q2 [answered]', 'Envs'],
            visible: ['sub-question-0'],
            footer: ['Skip', 'Next'],
        });

        await page.click('#btn-next');
        assert.deepEqual(await stepperState(page), {
            tabs: ['Priority', 'Q2 [active]', 'Envs'],
            visible: ['sub-question-1'],
            footer: ['Previous', 'Next'],
        });
        await page.click('.stepper-tab[data-step="2"]');
        await page.click('text=STG');
        assert.deepEqual(await stepperState(page), {
            tabs: ['Priority', 'Q2 [answered]', 'Envs [active]'],
            visible: ['sub-question-2'],
            footer: ['Previous', 'Submit Response'],
        });
        await page.click('#btn-prev');
        assert.deepEqual((await stepperState(page)).tabs, ['Priority', 'Q2 [active]', 'Envs [answered]']);
        await page.click('.stepper-tab[data-step="0"]');
        await page.fill('#other-input-0', '   ');
        await page.click('.stepper-tab[data-step="2"]');
        // Blank text does not answer a step.
        assert.deepEqual((await stepperState(page)).tabs, ['Priority', 'Q2 [answered]', 'Envs [active]']);
        // The answered tab's check mark comes from the style sheet.
        assert.equal(
            await page.$eval('.stepper-tab[data-step="1"]', (tab) => getComputedStyle(tab, '::after').content),
            '" ✓"',
        );
    });

    test('changing step scrolls the middle band back to its top', async () => {
        const long = Array.from({ length: 60 }, (_, i) => `line ${i}`).join('\\n');
        const page = await renderBatch([
            { question: long, options: [option('x')] },
            { question: 'second', options: [option('y')] },
        ]);
        await page.$eval('.dialog-scroll', (el) => {
            el.scrollTop = 400;
        });
        assert.ok((await page.$eval('.dialog-scroll', (el) => el.scrollTop)) > 0);
        await page.click('.stepper-tab[data-step="0"]');
        assert.equal(await page.$eval('.dialog-scroll', (el) => el.scrollTop), 0);
    });

    test('one sub-question: Skip and "Submit Response" from the start; Skip sends a skip', async () => {
        const page = await renderBatch([{ question: 'Only?', options: [option('yes')] }]);
        assert.deepEqual(await stepperState(page), { tabs: ['Q1 [active]'], visible: ['sub-question-0'], footer: ['Skip', 'Submit Response'] });
        await page.click('#btn-skip');
        assert.deepEqual(await submittedArgs(page), [
            { questionId: 'q-1111-2222', selectedValues: [], otherText: null, skipped: true, subAnswers: null, encrypted: false },
        ]);
    });

    test('collects one record per sub-question with its response type, free text and chosen preview', async () => {
        const step = (question, extra = {}) => ({ question, options: [option('p', { preview: 'P view' }), option('q')], allowMultiple: true, ...extra });
        const page = await renderBatch([
            step('both'),
            step('choice only'),
            step('text only'),
            step('blank text'),
            { question: 'single', options: [option('p'), option('q', { preview: 'Q view' }), option('r')] },
            { question: 'no free text', options: [option('p')], allowOther: false },
        ]);
        const actions = [
            [0, 'P', ' why '],
            [1, 'Q', null],
            [2, null, 'just text'],
            [3, null, '   '],
            [4, 'Q', null],
        ];
        for (const [index, label, text] of actions) {
            await page.click(`.stepper-tab[data-step="${index}"]`);
            if (label) await page.click(`#sub-question-${index} >> text=${label}`);
            if (text !== null) await page.fill(`#other-input-${index}`, text);
        }
        await page.click('.stepper-tab[data-step="5"]');
        await page.click('#btn-next');
        const [args] = await submittedArgs(page);
        assert.deepEqual(args.selectedValues, []);
        assert.equal(args.otherText, null);
        assert.equal(args.skipped, false);
        assert.deepEqual(args.subAnswers, [
            { questionIndex: 0, questionText: 'both', selectedValues: ['p'], otherText: 'why', responseType: 'selection_with_context' },
            { questionIndex: 1, questionText: 'choice only', selectedValues: ['q'], responseType: 'selection' },
            { questionIndex: 2, questionText: 'text only', selectedValues: [], otherText: 'just text', responseType: 'context_only' },
            { questionIndex: 3, questionText: 'blank text', selectedValues: [], responseType: 'none' },
            { questionIndex: 4, questionText: 'single', selectedValues: ['q'], responseType: 'selection', selectedPreview: 'Q view' },
            // Multiple-choice steps never carry a preview; a step without a free-text field never carries a text.
            { questionIndex: 5, questionText: 'no free text', selectedValues: [], responseType: 'none' },
        ]);
        // Key order as the records travel.
        assert.deepEqual(Object.keys(args.subAnswers[4]), ['questionIndex', 'questionText', 'selectedValues', 'responseType', 'selectedPreview']);
    });

    test('submission check: nothing answered shows the message and sends nothing; a preview step always passes', async () => {
        const page = await renderBatch([
            { question: 'one', options: [option('a')] },
            { question: 'two', options: [option('b')], allowOther: false },
        ]);
        await page.click('#btn-next');
        await page.click('#btn-next');
        assert.equal(await page.textContent('#error-message'), 'Please answer at least one question');
        assert.equal(await page.isVisible('#error-message'), true);
        assert.deepEqual(await submittedArgs(page), []);
        assert.deepEqual((await stepperState(page)).visible, ['sub-question-1']);
        // Ctrl+Enter in a step's free text presses Next.
        await page.click('.stepper-tab[data-step="0"]');
        await page.fill('#other-input-0', 'typed');
        await page.focus('#other-input-0');
        await page.keyboard.press('Control+Enter');
        assert.deepEqual((await stepperState(page)).visible, ['sub-question-1']);
        await page.click('#btn-next');
        assert.equal((await submittedArgs(page))[0].subAnswers[0].otherText, 'typed');
        await page.context().close();

        const preview = await renderBatch(MIXED_BATCH);
        await preview.click('.stepper-tab[data-step="2"]');
        await preview.click('#btn-next');
        const [args] = await submittedArgs(preview);
        assert.deepEqual(args.subAnswers[1], { questionIndex: 1, questionText: 'Layout?', selectedValues: ['a'], responseType: 'selection', selectedPreview: 'preview of a' });
        assert.deepEqual(args.subAnswers.map((answer) => answer.responseType), ['none', 'selection', 'none']);
    });
});
