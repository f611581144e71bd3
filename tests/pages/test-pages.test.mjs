// The two developer test pages: scenario choice, the question parameter, what they record, the sample cards.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { openPage, percentEncode, question, rendered, startSuite } from './support.mjs';

let suite;
before(async () => {
    suite = await startSuite();
});
after(() => suite.close());

async function harness(address) {
    const page = await openPage(suite, `/test-harness.html${address}`, { noMock: true, viewport: { width: 900, height: 900 } });
    await rendered(page);
    return page;
}

// What identifies each built-in scenario on screen.
const scenarioOf = (page) =>
    page.evaluate(() => {
        const badges = [...document.querySelectorAll('.badge')].map((badge) => badge.textContent);
        const branch = badges.find((text) => text.startsWith('🌿'));
        return branch ? branch.slice(3) : null;
    });

describe('test pages', () => {
    test('the fragment, else `scenario`, else "single" picks the scenario; unknown names give "single"', async () => {
        const cases = [
            ['', 'main'],
            ['#preview', 'feature/preview'],
            ['?scenario=batch', 'feature/batch'],
            ['?scenario=batch#preview', 'feature/preview'],
            ['#nothing-like-it', 'main'],
            ['?scenario=constructor', 'main'],
        ];
        for (const [address, branch] of cases) {
            const page = await harness(address);
            assert.equal(await scenarioOf(page), branch, address);
            await page.context().close();
        }
    });

    test('scenarios: single with free text, preview with its first option chosen, batch with three steps', async () => {
        let page = await harness('');
        assert.equal(await page.$$eval('.option', (els) => els.length), 3);
        assert.equal(await page.isVisible('#other-input'), true);
        assert.ok((await page.$$eval('.option-label code', (els) => els.length)) >= 3);
        await page.context().close();

        page = await harness('#preview');
        assert.deepEqual(await page.$$eval('.option-label', (els) => els.map((el) => el.textContent)), [
            'Layout A — Sidebar',
            'Layout B — Top Nav',
            'Layout C — Card Grid',
        ]);
        assert.equal(await page.isChecked('#options-0'), true);
        assert.match(await page.textContent('#preview-panel-options'), /Pros:[\s\S]*Cons:/);
        assert.equal(await page.$$eval('#preview-panel-options pre', (els) => els.length), 1);
        assert.equal(await page.$$eval('.other-input', (els) => els.length), 0);
        await page.context().close();

        page = await harness('#batch');
        assert.deepEqual(await page.$$eval('.stepper-tab', (els) => els.map((el) => el.textContent)), ['Priority', 'Deploy', 'Test Envs']);
        assert.equal(await page.textContent('#context-content'), 'Planning the next sprint.\n');
        assert.deepEqual(await page.$$eval('.other-input', (els) => els.map((el) => el.id)), ['other-input-0']);
        assert.equal(await page.getAttribute('#options-2-0', 'type'), 'checkbox');
    });

    test('a `question` parameter is rendered instead of any scenario, read once', async () => {
        const text = '100% of %41 & more';
        const page = await harness(`?scenario=batch&question=${percentEncode(JSON.stringify(question({ question: text })))}#preview`);
        assert.equal(await page.textContent('.question'), text + '\n');
        assert.equal(await page.$$eval('.badge', (els) => els.length), 0);
    });

    test('Submit records `__lastSubmit` and shows success; Skip records `__lastSkip` and reads "Skipped"', async () => {
        let page = await harness('');
        await page.click('.option[data-index="1"]');
        await page.fill('#other-input', ' extra ');
        await page.click('#btn-submit');
        assert.deepEqual(await page.evaluate(() => window.__lastSubmit), { selected: ['lru'], otherText: 'extra', subAnswers: undefined });
        assert.equal(await page.textContent('.success-title'), 'Response submitted successfully!');
        await page.context().close();

        page = await harness('#batch');
        await page.click('#btn-skip');
        assert.equal(await page.evaluate(() => window.__lastSkip), true);
        assert.equal(await page.evaluate(() => window.__lastSubmit), undefined);
        assert.equal(await page.textContent('.success-title'), 'Skipped');
    });

    test('the notifications test page shows its three samples, newest on top, with badge 3', async () => {
        const page = await openPage(suite, '/test-notifications.html', { noMock: true, viewport: { width: 540, height: 900 } });
        const cards = await page.$$eval('.notification-card', (els) =>
            els.map((el) => [
                el.dataset.id,
                el.querySelector('.notification-title').textContent,
                el.querySelector('.notification-time').textContent,
                !!el.querySelector('.notification-context'),
            ]),
        );
        assert.deepEqual(cards, [
            ['notif-001', 'Build Complete', 'just now', true],
            ['notif-002', 'Warning: High Memory Usage', '2m ago', false],
            ['notif-003', 'Plain text notification', '11:00 AM', false],
        ]);
        assert.equal(await page.textContent('#count-badge'), '3');
        assert.equal(await page.isVisible('#empty-state'), false);
        // The first sample's body is Markdown: a list with inline code and a quote.
        const first = '.notification-card[data-id="notif-001"] .notification-body';
        assert.ok((await page.$$eval(`${first} li code`, (els) => els.length)) >= 1);
        assert.equal(await page.$$eval(`${first} blockquote`, (els) => els.length), 1);
    });
});
