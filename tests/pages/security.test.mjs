// The page security policy in the browser: inline scripts run only by their listed hash, and Markdown carrying
// script runs nothing in any rendered field.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { after, before, describe, test } from 'node:test';
import { dialogAddress, notification, notificationsAddress, openPage, question, startSuite } from './support.mjs';

let suite;
before(async () => {
    suite = await startSuite();
});
after(() => suite.close());

// Each field gets an image whose error handler, a script element and an SVG load handler, all of which would
// record their field in `__ran` if they ran.
const hostile = (field) =>
    `**${field}** <img src="x-${field}" onerror="(window.__ran ??= []).push('${field}:img')">` +
    `<script>(window.__ran ??= []).push('${field}:script')</script>` +
    `<svg onload="(window.__ran ??= []).push('${field}:svg')"></svg>`;

async function assertNothingRan(page, expectedImages) {
    // Wait (real time) until every injected image has failed to load, so its handler had the chance to run.
    await page.waitForFunction(
        (count) => {
            const images = [...document.querySelectorAll('img[src^="x-"]')];
            return images.length === count && images.every((img) => img.complete);
        },
        expectedImages,
        { timeout: 5000 },
    );
    await page.waitForTimeout(100);
    assert.equal(await page.evaluate(() => window.__ran), undefined);
    // The markup itself is kept: the policy, not filtering, is what stops it.
    assert.equal(await page.$$eval('svg', (els) => els.length), expectedImages);
}

describe('page security', () => {
    test('the context-menu script runs by its listed hash on both pages; other inline scripts never run', async () => {
        for (const address of ['/index.html', '/notifications.html']) {
            const response = await fetch(suite.origin + address);
            const html = await response.text();
            const policy = response.headers.get('content-security-policy');
            const inline = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((match) => match[1]);
            assert.equal(inline.length, 1, address);
            const hash = `'sha256-${createHash('sha256').update(inline[0]).digest('base64')}'`;
            assert.ok(policy.includes(hash), `${address}: ${policy}`);

            const page = await openPage(suite, address, { clock: false });
            const cancelled = await page.evaluate(() => {
                const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
                document.getElementById(document.body.firstElementChild.id).dispatchEvent(event);
                return event.defaultPrevented;
            });
            assert.equal(cancelled, true, address);
            // An inline script the policy does not list, and an inline handler, do not run.
            await page.evaluate(() => {
                const script = document.createElement('script');
                script.textContent = 'window.__ran = "inline";';
                document.body.append(script);
                const div = document.createElement('div');
                div.setAttribute('onclick', 'window.__ran = "handler"');
                document.body.append(div);
                div.click();
            });
            assert.equal(await page.evaluate(() => window.__ran), undefined, address);
            await page.context().close();
        }
    });

    test('script in any rendered field of a question runs nothing', async () => {
        const fields = {
            repo: { name: hostile('repo'), branch: hostile('branch') },
            context: hostile('context'),
            question: '',
            options: [],
            questions: [
                {
                    question: hostile('sub'),
                    header: hostile('header'),
                    options: [
                        { label: hostile('label'), value: hostile('value'), description: hostile('description'), preview: hostile('preview') },
                    ],
                },
            ],
        };
        const batch = await openPage(suite, dialogAddress(question(fields)), { clock: false });
        // Rendered as HTML: context, sub-question, label, description, preview; escaped: repo, branch, header, value.
        await assertNothingRan(batch, 5);
        await batch.context().close();

        const single = await openPage(suite, dialogAddress(question({ question: hostile('question'), options: [{ label: 'x', value: 'x' }] })), {
            clock: false,
        });
        await assertNothingRan(single, 1);
        await single.context().close();

        // Control: the same page served without its policy header does run the handlers, so the checks above can
        // see a handler that runs.
        const context = await suite.browser.newContext();
        const bare = await context.newPage();
        await bare.route('**/index.html*', async (route) => {
            const response = await route.fetch();
            const headers = { ...response.headers() };
            delete headers['content-security-policy'];
            await route.fulfill({ response, headers });
        });
        await bare.addInitScript(() => {
            window.__SHELL__ = {
                core: { invoke: async () => null },
                event: { listen: async () => () => {} },
                window: { getCurrentWindow: () => ({ show: async () => {}, setFocus: async () => {}, close: async () => {} }) },
            };
        });
        await bare.goto(suite.origin + dialogAddress(question({ question: hostile('question'), options: [] })));
        await bare.waitForFunction(() => (window.__ran ?? []).length === 2, null, { timeout: 5000 });
        assert.deepEqual((await bare.evaluate(() => window.__ran)).sort(), ['question:img', 'question:svg']);
        await context.close();
    });

    test('script in a notification runs nothing', async () => {
        const page = await openPage(
            suite,
            notificationsAddress(notification({ title: hostile('title'), body: hostile('body'), context: hostile('context') })),
            { clock: false },
        );
        await page.evaluate(
            (payload) => window.__mock.emit('add-notification', payload),
            JSON.stringify(notification({ messageId: 'n-2', body: hostile('event-body') })),
        );
        await assertNothingRan(page, 3);
    });
});
