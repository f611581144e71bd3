// The page security policy in the browser: inline scripts run only by their listed hash and inline handlers never
// run. (Script in message fields is also taken out before it reaches the page: hostile-content.test.mjs.)
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { after, before, describe, test } from 'node:test';
import { openPage, startSuite } from './support.mjs';

let suite;
before(async () => {
    suite = await startSuite();
});
after(() => suite.close());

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
});
