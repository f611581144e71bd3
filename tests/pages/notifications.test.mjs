// The notifications page: the first notification from its address, the two events, dismissals, the count and
// the empty list's self-close.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { FIXED_NOW, emit, notification, notificationsAddress, openPage, plainShown, rendered, settle, shellCalls, startSuite } from './support.mjs';

let suite;
before(async () => {
    suite = await startSuite();
});
after(() => suite.close());

async function openList(payload, options) {
    const page = await openPage(suite, notificationsAddress(payload), { viewport: { width: 400, height: 500 }, ...options });
    await settle(page);
    return page;
}

const cardIds = (page) => page.$$eval('.notification-card', (cards) => cards.map((card) => card.dataset.id));
const badge = (page) => page.textContent('#count-badge');
const windowOps = async (page) => (await shellCalls(page, 'window')).map((call) => call.op);

// Emits add-notification and waits until the card is listed (cards go on the list once rendered).
async function add(page, payload) {
    await emit(page, 'add-notification', payload);
    await rendered(page);
}

describe('notifications page', () => {
    test('shows the notification of its address, then shows and focuses its window', async () => {
        const title = '<b>50% off</b> "quoted" & \'apos\'\u00a0x';
        const page = await openList(
            notification({ title, body: 'Done **now** 100%25 %zz\\nnext', context: 'ctx `c`', _wasEncrypted: true }),
        );
        assert.deepEqual(await cardIds(page), ['n-1']);
        assert.equal(await badge(page), '1');
        assert.equal(await page.isVisible('#empty-state'), false);
        // The title is plain text; this page's escaping keeps quotes as they are.
        assert.equal(await page.textContent('.notification-title'), title);
        assert.equal(await page.innerHTML('.notification-title'), '&lt;b&gt;50% off&lt;/b&gt; "quoted" &amp; \'apos\'&nbsp;x');
        assert.equal(await page.textContent('.notification-body strong'), 'now');
        assert.equal(await page.innerHTML('.notification-body'), '<p>Done <strong>now</strong> 100%25 %zz<br>next</p>\n');
        assert.equal(await page.textContent('.notification-context code'), 'c');
        assert.equal(await page.textContent('.notification-time'), 'just now');
        assert.equal(await page.textContent('.dismiss-btn'), 'Dismiss');
        assert.deepEqual(await windowOps(page), ['show', 'setFocus']);
        assert.deepEqual((await shellCalls(page, 'listen')).map((call) => call.event), ['add-notification', 'remove-notification']);
        assert.deepEqual(page.errors, []);
    });

    test('a context block only for a non-empty context', async () => {
        for (const context of [undefined, '']) {
            const page = await openList(notification({ context }));
            assert.equal(await page.$$eval('.notification-context', (els) => els.length), 0);
            await page.context().close();
        }
    });

    test('time labels at the minute and hour boundaries', async () => {
        const cases = [
            [FIXED_NOW + 5000, 'just now'],
            [FIXED_NOW - 59999, 'just now'],
            [FIXED_NOW - 60000, '1m ago'],
            [FIXED_NOW - 3599999, '59m ago'],
            [FIXED_NOW - 3600000, '11:00 AM'],
            [FIXED_NOW - 26 * 3600000 - 5 * 60000, '09:55 AM'],
        ];
        // The clock stays paused at FIXED_NOW, so each label is made at exactly that time.
        const page = await openPage(suite, '/notifications.html');
        for (const [index, [timestamp]] of cases.entries()) {
            await add(page, JSON.stringify(notification({ messageId: `t${index}`, timestamp })));
        }
        const labels = await page.$$eval('.notification-time', (els) => els.map((el) => el.textContent).reverse());
        assert.deepEqual(labels, cases.map(([, label]) => label));
    });

    test('add-notification: newest on top whatever its time, duplicates ignored, bad payloads logged', async () => {
        const page = await openList(notification({ messageId: 'first' }));
        await add(page, JSON.stringify(notification({ messageId: 'second', timestamp: FIXED_NOW - 100000 })));
        // An object payload is taken as the record itself.
        await add(page, notification({ messageId: 'third', timestamp: FIXED_NOW - 900000 }));
        await add(page, JSON.stringify(notification({ messageId: 'second', title: 'again' })));
        assert.deepEqual(await cardIds(page), ['third', 'second', 'first']);
        assert.equal(await badge(page), '3');
        assert.deepEqual(page.errors, []);

        for (const payload of ['{not json', 42, null, '[1]']) {
            await emit(page, 'add-notification', payload);
        }
        assert.equal(page.errors.length, 4);
        assert.ok(page.errors.every((line) => line.startsWith('Failed to handle add-notification: ')), page.errors.join('\n'));
        assert.deepEqual(await cardIds(page), ['third', 'second', 'first']);
        assert.equal(await badge(page), '3');
    });

    test('remove-notification: exact ids with quotes and backslashes; the card leaves, then the list closes', async () => {
        const odd = 'id "with" \\ back\\slash\']';
        const page = await openList(notification({ messageId: odd }));
        await add(page, JSON.stringify(notification({ messageId: 'plain' })));
        await emit(page, 'remove-notification', 'not-listed');
        await emit(page, 'remove-notification', odd);
        assert.deepEqual(
            await page.$$eval('.notification-card', (cards) => cards.map((card) => [card.dataset.id, card.classList.contains('dismissing')])),
            [
                ['plain', false],
                [odd, true],
            ],
        );
        await page.clock.runFor(300);
        assert.deepEqual(await cardIds(page), ['plain']);
        assert.equal(await badge(page), '1');

        await emit(page, 'remove-notification', 'plain');
        await page.clock.runFor(299);
        assert.equal(await badge(page), '1');
        await page.clock.runFor(1);
        assert.equal(await badge(page), '0');
        assert.equal(await page.isVisible('#empty-state'), true);
        await page.clock.runFor(1499);
        assert.deepEqual(await windowOps(page), ['show', 'setFocus']);
        await page.clock.runFor(1);
        assert.deepEqual(await windowOps(page), ['show', 'setFocus', 'close']);
    });

    test('Dismiss sends `encrypted` from `_wasEncrypted` and removes the card 300 ms after the command', async () => {
        const page = await openList(notification({ messageId: 'enc', _wasEncrypted: true }));
        const plain = notification({ messageId: 'plain' });
        delete plain._wasEncrypted;
        await add(page, JSON.stringify(plain));

        await page.click('.notification-card[data-id="plain"] .dismiss-btn');
        await page.click('.notification-card[data-id="enc"] .dismiss-btn');
        assert.deepEqual(
            (await shellCalls(page, 'invoke')).map((call) => [call.command, call.args]),
            [
                ['dismiss_notification', { notificationId: 'plain', encrypted: false }],
                ['dismiss_notification', { notificationId: 'enc', encrypted: true }],
            ],
        );
        assert.equal(await page.$$eval('.notification-card.dismissing', (els) => els.length), 2);
        assert.equal(await badge(page), '2');
        await page.clock.runFor(300);
        assert.deepEqual(await cardIds(page), []);
        assert.equal(await badge(page), '0');

        // Dismissed notifications may arrive again and are listed again, on top.
        await add(page, JSON.stringify(notification({ messageId: 'enc' })));
        await page.clock.runFor(1500);
        assert.deepEqual(await cardIds(page), ['enc']);
        assert.deepEqual(await windowOps(page), ['show', 'setFocus']);
    });

    test('a failing dismissal is logged and the card leaves all the same', async () => {
        const page = await openList(notification(), { failInvoke: 'Failed to publish: 500' });
        await page.click('.dismiss-btn');
        assert.deepEqual(page.errors, ['Failed to dismiss notification: Failed to publish: 500']);
        await page.clock.runFor(300);
        assert.deepEqual(await cardIds(page), []);
        assert.equal(await badge(page), '0');
    });

    test('without a readable notification: "No notifications", shown, closed 1500 ms after start', async () => {
        const cases = [
            { address: '/notifications.html', error: null },
            { address: '/notifications.html?notification=', error: null },
            { address: '/notifications.html?notification=%7Bbroken', error: /^Failed to parse initial notification: / },
        ];
        for (const { address, error } of cases) {
            const page = await openPage(suite, address);
            assert.equal(await badge(page), '0');
            assert.equal((await page.textContent('#empty-state')).trim(), 'No notifications');
            await page.clock.runFor(1499);
            assert.deepEqual(await windowOps(page), ['show', 'setFocus'], address);
            await page.clock.runFor(1);
            assert.deepEqual(await windowOps(page), ['show', 'setFocus', 'close'], address);
            if (error) assert.match(page.errors.join('\n'), error);
            else assert.deepEqual(page.errors, []);
            await page.context().close();
        }
        // A notification arriving before the timer fires keeps the window open.
        const page = await openPage(suite, '/notifications.html');
        await page.clock.runFor(1000);
        await emit(page, 'add-notification', JSON.stringify(notification()));
        await page.clock.runFor(2000);
        assert.deepEqual(await windowOps(page), ['show', 'setFocus']);
    });

    test('a close refused because a notification reached the page as it asked: the list is looked at again', async () => {
        // Still empty: the page asks again 1500 ms later.
        const empty = await openPage(suite, '/notifications.html', { refuseClose: 1 });
        await empty.clock.runFor(1500);
        assert.deepEqual(await windowOps(empty), ['show', 'setFocus', 'close']);
        await empty.clock.runFor(1499);
        assert.equal((await windowOps(empty)).length, 3);
        await empty.clock.runFor(1);
        assert.deepEqual(await windowOps(empty), ['show', 'setFocus', 'close', 'close']);
        // The notification that came is listed and the window stays.
        const page = await openPage(suite, '/notifications.html', { refuseClose: 1 });
        await page.clock.runFor(1500);
        await add(page, JSON.stringify(notification()));
        await page.clock.runFor(5000);
        assert.deepEqual(await cardIds(page), ['n-1']);
        assert.deepEqual(await windowOps(page), ['show', 'setFocus', 'close']);
        assert.deepEqual(page.errors, []);
    });

    test('without the Markdown renderer a body shows as plain text, line feeds kept', async () => {
        const page = await openList(notification({ body: '**a** <i>b</i>\nc\\nd' }), { blockRenderer: true });
        assert.deepEqual(await plainShown(page, '.notification-body'), { blocks: ['md-plain'], preWrapped: true, text: '**a** <i>b</i>\nc\nd', truncated: null });
    });

    // Watches the list from the start: each card as it goes on the list, with what it holds at that moment.
    const watchList = () =>
        new MutationObserver((records) => {
            for (const record of records) {
                for (const node of record.addedNodes) {
                    if (!node.classList?.contains('notification-card')) continue;
                    (window.__listed ??= []).push({
                        id: node.dataset.id,
                        title: node.querySelector('.notification-title')?.textContent ?? null,
                        time: node.querySelector('.notification-time')?.textContent ?? null,
                        body: node.querySelector('.notification-body')?.innerHTML ?? null,
                        context: node.querySelector('.notification-context')?.innerHTML ?? null,
                    });
                }
            }
        }).observe(document.getElementById('notifications-list'), { childList: true });

    test('a burst: one worker renders every card, each listed whole, newest on top in order of arrival', async () => {
        const page = await openPage(suite, notificationsAddress(notification({ messageId: 'n0', body: '**b0**' })), { countWorkers: true });
        await page.evaluate(watchList);
        const count = 60;
        // Every event in one go, as a replay after a reconnect delivers them; bodies of different sizes finish
        // rendering at different times.
        await page.evaluate(([count, now]) => {
            for (let i = 1; i < count; i += 1) {
                const body = i % 7 === 0 ? `**b${i}**\n\n${'- item\n'.repeat(400)}` : `**b${i}**`;
                window.__mock.emit('add-notification', JSON.stringify({ messageId: `n${i}`, timestamp: now, title: `t${i}`, body, context: `c${i}` }));
            }
        }, [count, FIXED_NOW]);
        await settle(page);
        const ids = Array.from({ length: count }, (_, i) => `n${i}`);
        assert.deepEqual(await cardIds(page), [...ids].reverse());
        assert.equal(await badge(page), String(count));
        // The first card may have been listed before the watch began.
        const listed = (await page.evaluate(() => window.__listed)).filter((card) => card.id !== 'n0');
        assert.deepEqual(listed.map((card) => card.id), ids.slice(1));
        for (const [index, card] of listed.entries()) {
            const i = index + 1;
            assert.match(card.body, new RegExp(`^<p><strong>b${i}</strong></p>`), `card n${i} body when listed`);
            assert.deepEqual([card.title, card.time, card.context], [`t${i}`, 'just now', `<p>c${i}</p>\n`], `card n${i} when listed`);
        }
        assert.equal(await page.evaluate(() => window.__workersStarted), 1);
        assert.deepEqual(page.errors, []);
    });

    test('while notifications are still rendering: duplicates ignored, a removed one never listed, the window kept open', async () => {
        const page = await openPage(suite, '/notifications.html', { holdWorker: true });
        await page.evaluate(watchList);
        await emit(page, 'add-notification', JSON.stringify(notification({ messageId: 'a', title: 'first' })));
        await emit(page, 'add-notification', JSON.stringify(notification({ messageId: 'a', title: 'again' })));
        await emit(page, 'add-notification', JSON.stringify(notification({ messageId: 'b' })));
        await emit(page, 'remove-notification', 'b');
        // Nothing is listed yet; the empty list's timer finds notifications arriving and keeps the window open.
        await page.clock.runFor(3000);
        assert.deepEqual(await cardIds(page), []);
        assert.equal(await badge(page), '0');
        assert.deepEqual(await windowOps(page), ['show', 'setFocus']);

        page.releaseWorker();
        await rendered(page);
        assert.deepEqual(await page.evaluate(() => window.__listed.map((card) => [card.id, card.title])), [['a', 'first']]);
        assert.equal(await badge(page), '1');

        // The last arriving one removed: the list is empty again and closes.
        await emit(page, 'remove-notification', 'a');
        await page.clock.runFor(300 + 1500);
        assert.deepEqual(await windowOps(page), ['show', 'setFocus', 'close']);
        assert.deepEqual(page.errors, []);
    });

    // A notification of 629 bytes whose table is 11,718 tags: inside one message's budget, two of them fill the
    // list's.
    const TABLE = `|${'h|'.repeat(60)}\n|${'-|'.repeat(60)}\n${'|x\n'.repeat(95)}`;
    // For each card, top to bottom: [id, formatted table, collapsed line].
    const cardStates = (page) =>
        page.$$eval('.notification-card', (cards) =>
            cards.map((card) => [card.dataset.id, card.querySelectorAll('.notification-body td').length > 0, card.querySelector('.md-collapsed')?.firstChild.textContent ?? null]),
        );
    const COLLAPSED = 'Collapsed to keep the list light: 1 KB not shown';

    test('the list as a whole: the newest tables formatted, older ones collapsed, shown on demand, room given back', async () => {
        const page = await openPage(suite, '/notifications.html', { clock: false });
        // A burst: every card listed, only the newest tables that fit formatted.
        await page.evaluate(([table, now]) => {
            for (let i = 1; i <= 12; i += 1) window.__mock.emit('add-notification', { messageId: `t${i}`, timestamp: now, title: `T${i}`, body: table });
        }, [TABLE, FIXED_NOW]);
        await rendered(page);
        const ids = Array.from({ length: 12 }, (_, i) => `t${12 - i}`);
        assert.deepEqual(await cardStates(page), ids.map((id, i) => [id, i < 2, i < 2 ? null : COLLAPSED]));
        assert.equal(await badge(page), '12');

        // An ordinary one on top: the two tables below it still fit beside it; one more table pushes the oldest
        // formatted one out.
        await add(page, notification({ messageId: 'plain', body: '**ok**' }));
        assert.equal(await page.textContent('.notification-card[data-id="plain"] strong'), 'ok');
        await add(page, notification({ messageId: 't13', body: TABLE }));
        assert.deepEqual((await cardStates(page)).slice(0, 4), [['t13', true, null], ['plain', false, null], ['t12', true, null], ['t11', false, COLLAPSED]]);

        // Shown on demand: the card becomes the newest formatted one, the oldest formatted one gives way.
        await page.click('.notification-card[data-id="t1"] .md-collapsed .md-show');
        await page.waitForFunction(() => document.querySelector('.notification-card[data-id="t1"] td'));
        const states = async () => Object.fromEntries((await cardStates(page)).map(([id, formatted, line]) => [id, [formatted, line]]));
        const afterShow = await states();
        assert.deepEqual([afterShow.t1, afterShow.t13, afterShow.t12], [[true, null], [true, null], [false, COLLAPSED]]);

        // A card that leaves gives its room back: the newest collapsed table is formatted again without a click;
        // a new table then pushes out the oldest formatted one.
        await emit(page, 'remove-notification', 't13');
        await page.waitForFunction(() => document.querySelector('.notification-card[data-id="t12"] td'));
        assert.deepEqual([(await states()).t11, (await states()).t1], [[false, COLLAPSED], [true, null]]);
        await add(page, notification({ messageId: 't14', body: TABLE }));
        const afterLeave = await states();
        assert.deepEqual([afterLeave.t14, afterLeave.t1, afterLeave.t12], [[true, null], [true, null], [false, COLLAPSED]]);
        // Collapsed cards stay dismissable; the Show control answers the keyboard too.
        await page.click('.notification-card[data-id="t2"] .dismiss-btn');
        assert.deepEqual((await shellCalls(page, 'invoke')).map((call) => call.args.notificationId), ['t2']);
        await page.focus('.notification-card[data-id="t3"] .md-show');
        await page.keyboard.press('Enter');
        await page.waitForFunction(() => document.querySelector('.notification-card[data-id="t3"] td'));
        assert.deepEqual(page.errors, []);
    });

    test('what costs gives way, not what is oldest; when tables leave, the room they give back is used', async () => {
        const page = await openPage(suite, '/notifications.html', { clock: false });
        for (const id of ['n1', 'n2']) await add(page, notification({ messageId: id, body: `one line ${id}` }));
        for (const id of ['t1', 't2', 't3']) await add(page, notification({ messageId: id, body: TABLE }));
        const states = async () => Object.fromEntries((await cardStates(page)).map(([id, , line]) => [id, line === null ? 'shown' : 'collapsed']));
        assert.deepEqual(await states(), { t3: 'shown', t2: 'shown', t1: 'collapsed', n2: 'shown', n1: 'shown' });
        assert.equal(await page.textContent('.notification-card[data-id="n1"] .notification-body'), 'one line n1\n');

        // The two newest tables dismissed on another device: the one left is formatted again, no click needed.
        await emit(page, 'remove-notification', 't3');
        await emit(page, 'remove-notification', 't2');
        await page.waitForFunction(() => document.querySelector('.notification-card[data-id="t1"] td'));
        await page.waitForFunction(() => document.querySelectorAll('.notification-card').length === 3, null, { timeout: 5000 });
        assert.deepEqual(await states(), { t1: 'shown', n2: 'shown', n1: 'shown' });
        assert.equal(await page.$$eval('.md-collapsed', (els) => els.length), 0);
        assert.deepEqual(page.errors, []);
    });

    test('a burst of ordinary notifications is listed whole, every card formatted, in order of arrival', async () => {
        const page = await openPage(suite, '/notifications.html', { clock: false });
        const count = 600;
        // Ordinary traffic: short reports, with a small table or a few lines of code now and then.
        await page.evaluate(([count, now]) => {
            const body = (i) =>
                i % 5 === 0 ? `Build **${i}**\n\n| step | time |\n|---|---|\n| test | 3 s |\n| lint | 1 s |` : i % 7 === 0 ? `Failed:\n\n\`\`\`\n${'at frame\n'.repeat(20)}\`\`\`` : `Build **${i}** passed`;
            for (let i = 0; i < count; i += 1) window.__mock.emit('add-notification', { messageId: `b${i}`, timestamp: now, title: `B${i}`, body: body(i) });
        }, [count, FIXED_NOW]);
        await rendered(page);
        assert.equal(await badge(page), String(count));
        const listed = await page.$$eval('.notification-card', (cards) => cards.map((card) => [card.dataset.id, card.querySelector('.md-collapsed') === null]));
        assert.deepEqual(listed, Array.from({ length: count }, (_, i) => [`b${count - 1 - i}`, true]));
        assert.deepEqual(page.errors, []);
    });

    test('Dismiss: whether the notification came encrypted travels with its card; a leaving card is not dismissed again', async () => {
        const page = await openList(notification({ messageId: 'enc', _wasEncrypted: true }), { holdInvoke: true });
        await add(page, notification({ messageId: 'own', _wasEncrypted: true }));
        // Dismissed on another device, then clicked during its leave: nothing is published.
        await emit(page, 'remove-notification', 'enc');
        await page.$eval('.notification-card[data-id="enc"] .dismiss-btn', (button) => button.click());
        await page.$eval('.notification-card[data-id="enc"] .dismiss-btn', (button) => button.dispatchEvent(new MouseEvent('click')));
        assert.equal(await page.$eval('.notification-card[data-id="enc"] .dismiss-btn', (button) => button.disabled), true);
        // Dismissed here, the command still pending when the other device's dismissal comes and the button is
        // clicked again: one dismissal, encrypted.
        await page.click('.notification-card[data-id="own"] .dismiss-btn');
        await emit(page, 'remove-notification', 'own');
        await page.$eval('.notification-card[data-id="own"] .dismiss-btn', (button) => button.dispatchEvent(new MouseEvent('click')));
        await page.evaluate(() => window.__mock.release());
        assert.deepEqual(
            (await shellCalls(page, 'invoke')).map((call) => [call.command, call.args]),
            [['dismiss_notification', { notificationId: 'own', encrypted: true }]],
        );
        await page.clock.runFor(300);
        assert.deepEqual(await cardIds(page), []);
        assert.equal(await badge(page), '0');
        assert.deepEqual(page.errors, []);
    });

    test('the count of notifications the shell dropped before the page listened is shown, never listed', async () => {
        const page = await openList(notification());
        const dropped = (count) =>
            page.evaluate((n) => window.__mock.listeners['add-notification'].forEach((handler) => handler({ event: 'add-notification', payload: null, dropped: n })), count);
        await dropped(0);
        assert.equal(await page.$$eval('.notifications-dropped', (els) => els.length), 0);
        for (const [count, text] of [[1, '1 notification was not shown'], [2, '3 notifications were not shown']]) {
            await dropped(count);
            assert.equal(await page.textContent('.notifications-dropped'), text);
        }
        assert.equal(await page.isVisible('.notifications-dropped'), true);
        assert.equal(await badge(page), '1');
        assert.deepEqual(await cardIds(page), ['n-1']);
        assert.deepEqual(page.errors, []);
    });

    test('the notification the page opens with is listed first on its own, ahead of a backlog that came with it', async () => {
        const page = await openPage(suite, notificationsAddress(notification({ messageId: 'n0' })), { holdWorker: true });
        // One task per listing: each batch of the observer is what went on the list at one moment.
        await page.evaluate(() => {
            window.__batches = [];
            new MutationObserver((records) => {
                const ids = records.flatMap((record) => [...record.addedNodes]).filter((node) => node.classList?.contains('notification-card')).map((node) => node.dataset.id);
                if (ids.length > 0) window.__batches.push(ids);
            }).observe(document.getElementById('notifications-list'), { childList: true });
        });
        await page.evaluate((now) => {
            for (let i = 1; i <= 20; i += 1) window.__mock.emit('add-notification', { messageId: `n${i}`, timestamp: now, title: `t${i}`, body: `**b${i}**` });
        }, FIXED_NOW);
        page.releaseWorker();
        await settle(page);
        const batches = await page.evaluate(() => window.__batches);
        assert.deepEqual(batches[0], ['n0']);
        assert.equal(await badge(page), '21');
        assert.deepEqual(page.errors, []);
    });

    test('cards listed before the window shows are painted in place; later ones slide in, one at a time slides out', async () => {
        const page = await openList(notification({ messageId: 'first' }));
        await add(page, notification({ messageId: 'later' }));
        const animation = (id) => page.$eval(`.notification-card[data-id="${id}"]`, (card) => getComputedStyle(card).animationName);
        assert.deepEqual([await animation('first'), await animation('later')], ['none', 'cardIn']);
        await emit(page, 'remove-notification', 'first');
        assert.equal(await animation('first'), 'cardOut');
        // One that leaves while it slides out goes with it, without a slide of its own.
        await add(page, notification({ messageId: 'third' }));
        await page.clock.runFor(100);
        await emit(page, 'remove-notification', 'later');
        assert.equal(await animation('later'), 'none');
        await page.clock.runFor(199);
        assert.deepEqual(await cardIds(page), ['third', 'later', 'first']);
        await page.clock.runFor(1);
        assert.deepEqual(await cardIds(page), ['third']);
    });

    test('room given back by many leaving cards goes into the page in a few steps; cards that come and go meanwhile', async () => {
        const page = await openPage(suite, '/notifications.html', { clock: false });
        // 2,000 one-word notes, then 62 cards just under the costly line: the oldest notes are collapsed.
        const near = '- item\n'.repeat(170);
        await page.evaluate(([near, now]) => {
            const add = (messageId, body) => window.__mock.emit('add-notification', { messageId, timestamp: now, title: 'T', body });
            for (let i = 0; i < 2000; i += 1) add(`w${i}`, `word${i}`);
            for (let i = 0; i < 62; i += 1) add(`near${i}`, near);
        }, [near, FIXED_NOW]);
        await rendered(page);
        const collapsedIds = await page.$$eval('.notification-card', (cards) => cards.filter((card) => card.querySelector('.md-collapsed')).map((card) => card.dataset.id));
        assert.ok(collapsedIds.length > 300 && collapsedIds.every((id) => id.startsWith('w')), `${collapsedIds.length} collapsed`);

        // Counts the tasks in which collapsed lines give way to formatted texts (mutation records are delivered
        // once per task), and the bodies formatted again.
        await page.evaluate(() => {
            window.__giveBack = { steps: 0, restored: 0 };
            new MutationObserver((records) => {
                const restored = records.filter((r) => r.target.classList.contains('notification-body') && [...r.addedNodes].some((n) => !n.classList?.contains('md-collapsed'))).length;
                window.__giveBack.restored += restored;
                if (restored > 0) window.__giveBack.steps += 1;
            }).observe(document.getElementById('notifications-list'), { childList: true, subtree: true });
        });
        // The 62 leave in one piece; meanwhile notes arrive, and a collapsed and a formatted note leave.
        const [gone1, gone2] = [collapsedIds[5], collapsedIds[collapsedIds.length - 1]];
        await page.evaluate(([gone, now]) => {
            for (let i = 0; i < 62; i += 1) window.__mock.emit('remove-notification', `near${i}`);
            for (let i = 0; i < 20; i += 1) window.__mock.emit('add-notification', { messageId: `late${i}`, timestamp: now, title: 'L', body: `late${i}` });
            for (const id of gone) window.__mock.emit('remove-notification', id);
        }, [[gone1, gone2, 'w1999'], FIXED_NOW]);
        await rendered(page);
        await page.waitForFunction(() => !document.querySelector('.md-collapsed') && !document.querySelector('.dismissing'), null, { timeout: 60000, polling: 100 });

        // Every card listed once, newest first, each formatted with its own text.
        const expected = [...Array.from({ length: 20 }, (_, i) => `late${19 - i}`), ...Array.from({ length: 1999 }, (_, i) => `w${1998 - i}`)].filter((id) => id !== gone1 && id !== gone2);
        const bodies = await page.$$eval('.notification-card', (cards) => cards.map((card) => [card.dataset.id, card.querySelector('.notification-body').innerHTML]));
        assert.deepEqual(bodies.map(([id]) => id), expected);
        const wrong = bodies.filter(([id, html]) => html !== `<p>${id.startsWith('w') ? 'word' + id.slice(1) : id}</p>\n`);
        assert.deepEqual(wrong, []);
        assert.equal(await badge(page), String(expected.length));
        // Each collapsed note still listed came back once, many to a task.
        const { steps, restored } = await page.evaluate(() => window.__giveBack);
        assert.equal(restored, collapsedIds.length - 2);
        assert.ok(steps * 4 <= restored, `${restored} cards formatted again in ${steps} tasks`);
        assert.deepEqual(page.errors, []);
    });
});
