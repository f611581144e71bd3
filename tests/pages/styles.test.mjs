// The style sheets as the browser computes them for the key regions, and screenshots of every scenario under the
// build folder for people to look at.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { dialogAddress, emit, notification, notificationsAddress, openPage, question, rendered, screenshot, settle, startSuite } from './support.mjs';

let suite;
before(async () => {
    suite = await startSuite();
});
after(() => suite.close());

const ACCENT = 'rgb(102, 126, 234)';
const SHADOW = 'rgba(0, 0, 0, 0.3) 0px 20px 60px 0px';
// Animations and transitions run on real time; let every finite one finish before reading the result.
const animationsDone = (page) =>
    page.evaluate(() =>
        Promise.all(
            document
                .getAnimations()
                .filter((animation) => animation.effect.getComputedTiming().iterations !== Infinity)
                .map((animation) => animation.finished),
        ).then(() => undefined),
    );

// On the real clock: the rendered Markdown in place, two frames for the page to put up what it shows, then the
// end of its finite animations.
const shownAndSettled = async (page) => {
    await rendered(page);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await animationsDone(page);
};

function styleOf(page, selector, properties, pseudo = null) {
    return page.$eval(
        selector,
        (el, [names, pseudoElement]) => {
            const style = getComputedStyle(el, pseudoElement);
            const rect = el.getBoundingClientRect();
            // Geometry comes from the laid-out box, everything else from the computed style.
            const out = { top: rect.top, bottom: rect.bottom, left: rect.left, width: rect.width, height: rect.height };
            for (const name of names) if (!(name in out)) out[name] = style.getPropertyValue(name);
            return out;
        },
        [properties, pseudo],
    );
}

function pick(object, keys) {
    return Object.fromEntries(keys.map((key) => [key, object[key]]));
}

async function assertStyle(page, selector, expected, pseudo) {
    const keys = Object.keys(expected);
    const actual = await styleOf(page, selector, keys, pseudo);
    assert.deepEqual(pick(actual, keys), expected, selector);
}

const LONG_QUESTION = Array.from({ length: 40 }, (_, i) => `Paragraph ${i + 1} of a long question.`).join('\n\n');

describe('styles', () => {
    test('dialog card in a 768 px window: strip, scroll band from 36 px to 72 px above the bottom, footer', async () => {
        const page = await openPage(
            suite,
            dialogAddress(question({ question: LONG_QUESTION, repo: { name: 'acme', branch: 'main' }, context: 'Some **context**' })),
        );
        await settle(page);
        await animationsDone(page);
        await assertStyle(page, '.dialog-container', {
            top: 0,
            width: 768,
            height: 768,
            'border-radius': '16px',
            'box-shadow': SHADOW,
            'background-color': 'rgb(255, 255, 255)',
        });
        await assertStyle(page, '.dialog-titlebar', { top: 0, height: 36, cursor: 'grab', 'padding-left': '12px' });
        await assertStyle(page, '.dialog-titlebar-label', { 'font-size': '11px', 'text-transform': 'uppercase', color: 'rgb(160, 174, 192)' });
        await assertStyle(page, '.dialog-close', { width: 28, height: 28, 'border-radius': '6px', 'font-size': '18px' });
        await assertStyle(page, '.dialog-scroll', { top: 36, height: 660, 'overflow-y': 'auto', padding: '8px 24px 16px' });
        await assertStyle(page, '.dialog-footer', { bottom: 768, 'border-top': '1px solid rgb(226, 232, 240)', padding: '14px 24px 18px' });
        await assertStyle(page, '.badge', { 'background-color': 'rgb(237, 242, 247)', 'border-radius': '12px', 'font-size': '12px' });
        await assertStyle(page, '.context-body', { 'max-height': '120px', 'border-left': '3px solid rgb(203, 213, 224)' });
        // The page never scrolls; the band does, and the footer stays put while it does.
        const band = await page.$eval('.dialog-scroll', (el) => [el.scrollHeight > el.clientHeight, document.documentElement.scrollHeight]);
        assert.deepEqual(band, [true, 768]);
        await page.$eval('.dialog-scroll', (el) => el.scrollTo(0, 10000));
        await assertStyle(page, '.dialog-footer', { bottom: 768 });
        await assertStyle(page, '.dialog-titlebar', { top: 0 });
        // Footer buttons share its width equally, 12 px apart.
        const buttons = await page.$$eval('.dialog-footer .button', (els) => els.map((el) => el.getBoundingClientRect()));
        assert.equal(buttons[0].width, buttons[1].width);
        assert.equal(buttons[1].left - buttons[0].right, 12);
    });

    test('options: the selected look wins over the pointer; the preview panel beside a 42 % column', async () => {
        const page = await openPage(
            suite,
            dialogAddress(question({ options: [{ label: 'Alpha', value: 'a', preview: '`code`' }, { label: 'Beta', value: 'b' }] })),
        );
        await settle(page);
        await page.hover('.option[data-index="1"]');
        await animationsDone(page);
        await assertStyle(page, '.option[data-index="1"]', { 'border-top-color': ACCENT, 'background-color': 'rgb(247, 250, 252)' });
        await page.hover('.option[data-index="0"]');
        await animationsDone(page);
        await assertStyle(page, '.option.selected', {
            'border-top-color': ACCENT,
            'background-color': 'rgb(237, 242, 255)',
            'border-top-width': '2px',
            'border-radius': '8px',
        });
        const [column, wrapper] = await Promise.all([
            styleOf(page, '.options-column', []),
            styleOf(page, '.options-preview-wrapper', []),
        ]);
        assert.ok(Math.abs(column.width - 0.42 * wrapper.width) < 1, `${column.width} of ${wrapper.width}`);
        await assertStyle(page, '.preview-panel', { 'max-height': '320px', 'background-color': 'rgb(247, 250, 252)', 'overflow-y': 'auto' });
        await screenshot(page, 'dialog-preview');
    });

    test('options: hundreds of cards are spaced exactly as a few, with and without a preview panel', async () => {
        // Every distance from one card's top to the next, and from the last card's bottom to its group's bottom.
        const spacing = (page) =>
            page.$eval('[data-group-root="options"]', (root) => {
                const cards = [...root.querySelectorAll('.option')].map((card) => card.getBoundingClientRect());
                const steps = new Set(cards.slice(1).map((rect, i) => rect.top - cards[i].top));
                return { cards: cards.length, steps: [...steps], tail: root.getBoundingClientRect().bottom - cards.at(-1).bottom };
            });
        for (const preview of [undefined, 'p']) {
            const shapes = [];
            for (const n of [3, 250]) {
                const options = Array.from({ length: n }, (_, i) => ({ label: 'Option', value: `v${i}`, preview }));
                const page = await openPage(suite, dialogAddress(question({ options })), { longAddress: true });
                await settle(page);
                const { cards, ...shape } = await spacing(page);
                assert.equal(cards, n);
                shapes.push(shape);
                await page.context().close();
            }
            assert.equal(shapes[0].steps.length, 1, JSON.stringify(shapes));
            assert.deepEqual(shapes[1], shapes[0], `preview ${preview}`);
        }
    });

    test('stepper tabs: active and answered fills hold under the pointer; the answered check mark', async () => {
        const option = (value) => ({ label: value, value });
        const page = await openPage(
            suite,
            dialogAddress(
                question({
                    question: '',
                    options: [],
                    repo: { name: 'acme', branch: 'feature/batch' },
                    questions: [
                        { question: 'First?', header: 'One', options: [option('a'), option('b')] },
                        { question: 'Second?', options: [option('c')], allowMultiple: true, allowOther: false },
                    ],
                }),
            ),
        );
        await settle(page);
        await page.click('#sub-question-0 .option[data-index="0"]');
        await page.click('.stepper-tab[data-step="1"]');
        await page.hover('.stepper-tab.answered');
        await animationsDone(page);
        await assertStyle(page, '.stepper-tab.answered', { 'background-color': 'rgb(72, 187, 120)', color: 'rgb(255, 255, 255)' });
        await assertStyle(page, '.stepper-tab.answered', { content: '" ✓"' }, '::after');
        await page.hover('.stepper-tab.active');
        await animationsDone(page);
        await assertStyle(page, '.stepper-tab.active', { 'background-color': ACCENT, color: 'rgb(255, 255, 255)', 'border-radius': '20px' });
        await assertStyle(page, '.sub-question', { 'background-color': 'rgb(250, 250, 250)', 'border-radius': '10px' });
        await assertStyle(page, '#sub-question-0', { display: 'none' });
        // Visible footer buttons share the width on a batch question too.
        const buttons = await page.$$eval('.stepper-footer .button', (els) =>
            els.filter((el) => el.offsetParent !== null).map((el) => el.getBoundingClientRect()),
        );
        assert.equal(buttons.length, 2);
        assert.equal(buttons[0].width, buttons[1].width);
        assert.equal(buttons[1].left - buttons[0].right, 12);
        await screenshot(page, 'dialog-batch-step-2');
    });

    test('notifications card in a 400 x 500 window: 40 px strip, scrolling list, card, leaving card', async () => {
        const page = await openPage(suite, notificationsAddress(notification({ context: 'ctx' })), { viewport: { width: 400, height: 500 } });
        await settle(page);
        for (let i = 2; i <= 12; i++) {
            await emit(page, 'add-notification', JSON.stringify(notification({ messageId: `n-${i}`, title: `Notification number ${i} with a title long enough to wrap beside the time` })));
        }
        await rendered(page);
        await animationsDone(page);
        await assertStyle(page, '.notifications-container', { width: 400, height: 500, 'border-radius': '16px', 'box-shadow': SHADOW });
        await assertStyle(page, '.notifications-titlebar', { top: 0, height: 40, 'border-bottom': '1px solid rgb(226, 232, 240)' });
        await assertStyle(page, '.notifications-count', { height: 22, 'background-color': ACCENT, 'border-radius': '11px' });
        assert.ok((await styleOf(page, '.notifications-count', [])).width > 22, 'two digits widen the badge');
        await assertStyle(page, '.notification-card', {
            'background-color': 'rgb(247, 250, 252)',
            border: '1px solid rgb(226, 232, 240)',
            'border-radius': '10px',
            padding: '14px 16px',
            'margin-bottom': '8px',
        });
        await assertStyle(page, '.notification-time', { 'white-space': 'nowrap', 'font-size': '11px' });
        const list = await page.$eval('.notifications-list', (el) => [el.scrollHeight > el.clientHeight, el.getBoundingClientRect().top, getComputedStyle(el).overflowY]);
        assert.deepEqual(list, [true, 40, 'auto']);
        await screenshot(page, 'notifications-many');

        await emit(page, 'remove-notification', 'n-12');
        await animationsDone(page);
        await assertStyle(page, '.notification-card.dismissing', { height: 2, opacity: '0', 'overflow-x': 'hidden' });
    });

    test('animations and transitions: keyframes, durations and timing per region', async () => {
        const animation = (name, duration, timing, fill = 'none') => ({
            'animation-name': name,
            'animation-duration': duration,
            'animation-timing-function': timing,
            'animation-iteration-count': '1',
            'animation-fill-mode': fill,
        });
        const transition = (property) => ({ 'transition-property': property, 'transition-duration': '0.2s' });
        const option = (value) => ({ label: value, value });
        const dialog = await openPage(
            suite,
            dialogAddress(question({ question: '', options: [], context: 'ctx', questions: [{ question: 'One?', options: [option('a')] }] })),
        );
        await settle(dialog);
        const dialogCases = [
            ['.dialog-scroll', animation('contentFadeIn', '0.3s', 'ease-out')],
            ['.dialog-footer', animation('contentFadeIn', '0.3s', 'ease-out')],
            ['.stepper-body .sub-question', animation('stepFadeIn', '0.2s', 'ease-out')],
            ['.option', transition('all')],
            ['.button', transition('all')],
            ['.stepper-tab', transition('all')],
            ['.context-toggle .arrow', transition('transform')],
            ['.other-input', transition('border-color')],
        ];
        for (const [selector, expected] of dialogCases) await assertStyle(dialog, selector, expected);

        const list = await openPage(suite, notificationsAddress(notification()), { viewport: { width: 400, height: 500 } });
        await settle(list);
        await assertStyle(list, '.notifications-container', animation('slideIn', '0.3s', 'ease-out'));
        // A card that arrives once the window is shown slides in (those listed before it shows are painted in place).
        await emit(list, 'add-notification', notification({ messageId: 'n-2' }));
        await rendered(list);
        await assertStyle(list, '.notification-card[data-id="n-2"]', animation('cardIn', '0.3s', 'ease-out'));
        await assertStyle(list, '.dismiss-btn', transition('all'));
        await emit(list, 'remove-notification', 'n-1');
        await assertStyle(list, '.notification-card.dismissing', animation('cardOut', '0.3s', 'ease-in', 'forwards'));
    });

    test('screenshots of every scenario of the test pages and the views of the real pages', async () => {
        for (const scenario of ['single', 'preview', 'batch']) {
            const page = await openPage(suite, `/test-harness.html#${scenario}`, { noMock: true, clock: false, viewport: { width: 800, height: 800 } });
            await shownAndSettled(page);
            await screenshot(page, `test-harness-${scenario}`);
            await page.context().close();
        }
        let page = await openPage(suite, '/test-notifications.html', { noMock: true, clock: false, viewport: { width: 540, height: 800 } });
        await shownAndSettled(page);
        await screenshot(page, 'test-notifications');
        await page.context().close();

        page = await openPage(suite, dialogAddress(question({ allowOther: true })), { clock: false });
        await shownAndSettled(page);
        await page.click('#btn-submit');
        assert.equal(await page.isVisible('#error-message'), true);
        await screenshot(page, 'dialog-validation');
        await page.click('text=Alpha');
        await page.click('#btn-submit');
        assert.equal(await page.isVisible('.success-container'), true);
        await screenshot(page, 'dialog-success');
        await emit(page, 'dismiss-question', { questionId: 'q-1111-2222', respondedFrom: 'laptop' });
        // The dismissed card: centred by the body, at most 600 px wide and as high as the window.
        await assertStyle(page, '.dismissed-container', { left: 84, width: 600, height: 768, 'border-radius': '12px', 'box-shadow': SHADOW });
        await screenshot(page, 'dialog-dismissed');
        await page.context().close();

        page = await openPage(suite, '/index.html', { clock: false });
        // A turning box: its layout size, not its rotated bounding box.
        assert.deepEqual(await page.$eval('.spinner', (el) => [el.offsetWidth, el.offsetHeight]), [40, 40]);
        await assertStyle(page, '.spinner', {
            'border-top-width': '4px',
            'border-top-color': ACCENT,
            'border-bottom-color': 'rgb(226, 232, 240)',
            'animation-name': 'spin',
            'animation-duration': '0.8s',
            'animation-timing-function': 'linear',
            'animation-iteration-count': 'infinite',
        });
        await screenshot(page, 'dialog-loading');
    });
});
