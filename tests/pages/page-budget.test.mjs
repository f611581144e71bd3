// The page budget's accounts, in node: what gives way for what, what comes back, and that one step touches the same
// number of messages whether the page lists 100 or 10,000.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { PAGE_BUDGET, createBudget } from '../../src/page-budget.js';

// Real costs: a one-line note, and the 629-byte table of 11,718 tags (about one message's budget).
const NOTE = { tags: 2, chars: 12, lines: 1 };
const TABLE = { tags: 11718, chars: 60000, lines: 96 };

// A budget whose effects are recorded, and entries named for reading.
function recorded(limits = PAGE_BUDGET) {
    const events = [];
    const budget = createBudget(limits, {
        collapse: (entry) => events.push(`-${entry.name}`),
        restore: (entry) => events.push(`+${entry.name}`),
    });
    const entry = (name) => ({ name });
    const collapsedOf = (entries) => entries.filter((e) => budget.isCollapsed(e)).map((e) => e.name);
    return { budget, events, entry, collapsedOf };
}

describe('page budget', () => {
    test('costly messages give way, oldest first, before any cheap one; room given back formats them again', () => {
        const { budget, events, entry, collapsedOf } = recorded();
        const all = ['n1', 'n2', 't1', 't2', 't3'].map(entry);
        for (const e of all) budget.admit(e, e.name.startsWith('n') ? NOTE : TABLE);
        assert.deepEqual(collapsedOf(all), ['t1']);
        // The two newest tables leave: the room is used, without a click.
        budget.release(all[4]);
        budget.release(all[3]);
        assert.deepEqual(collapsedOf(all), []);
        assert.deepEqual(events, ['-t1', '+t1']);
        assert.deepEqual(budget.total, { tags: 2 * NOTE.tags + TABLE.tags, chars: 2 * NOTE.chars + TABLE.chars, lines: 2 * NOTE.lines + TABLE.lines });
    });

    test('cheap messages give way, oldest first, only when the cheap ones alone pass the budget', () => {
        const { budget, entry, collapsedOf } = recorded({ tags: 640, chars: 1e6, lines: 1e6 });
        const cheap = Array.from({ length: 60 }, (_, i) => entry(`c${i}`));
        const costly = entry('big');
        const ten = { tags: 10, chars: 0, lines: 0 };
        const big = { tags: 200, chars: 0, lines: 0 };
        // 60 cheap ones of 10 tags (10 = 640 / 64 is the most a cheap one costs), then one of 200: it gives way itself.
        for (const e of cheap) budget.admit(e, ten);
        budget.admit(costly, big);
        assert.deepEqual(collapsedOf([...cheap, costly]), ['big']);
        // Cheap ones past the budget on their own: the oldest go.
        const more = Array.from({ length: 10 }, (_, i) => entry(`m${i}`));
        for (const e of more) budget.admit(e, ten);
        assert.deepEqual(collapsedOf([...cheap, costly, ...more]), ['c0', 'c1', 'c2', 'c3', 'c4', 'c5', 'big']);
        assert.equal(budget.total.tags, 640);
        // Asked for, the costly one is formatted as the newest and the oldest cheap ones make room for it.
        budget.release(costly);
        budget.admit(costly, big, true);
        assert.equal(budget.isFormatted(costly), true);
        assert.deepEqual(collapsedOf([...cheap, ...more]), cheap.slice(0, 26).map((e) => e.name));
        assert.equal(budget.total.tags, 640);
    });

    test('a flood of costly messages stays bounded: the two newest formatted', () => {
        const { budget, entry } = recorded();
        const flood = Array.from({ length: 300 }, (_, i) => entry(`t${i}`));
        for (const e of flood) {
            budget.admit(e, TABLE);
            assert.ok(budget.total.tags <= PAGE_BUDGET.tags);
        }
        assert.deepEqual(flood.filter((e) => budget.isFormatted(e)).map((e) => e.name), ['t298', 't299']);
    });

    test('one step touches as many messages at 10,000 listed as at 100', () => {
        // Every read and write of a message's entry counts, wherever the budget makes it: a search through the
        // messages would show as a count that grows with their number.
        const touchesOf = (n) => {
            let touches = 0;
            const counted = (name) =>
                new Proxy({ name }, {
                    get: (target, key) => ((touches += 1), target[key]),
                    set: (target, key, value) => ((touches += 1), (target[key] = value), true),
                });
            // The same page at either size: n cheap ones of 1 tag, two costly ones of 1.5 n tags each, full.
            const budget = createBudget({ tags: 4 * n, chars: 1e9, lines: 1e9 });
            const cheap = Array.from({ length: n }, (_, i) => counted(`c${i}`));
            const costly = ['a', 'b', 'c', 'd'].map(counted);
            const big = { tags: 1.5 * n, chars: 0, lines: 0 };
            const one = { tags: 1, chars: 0, lines: 0 };
            for (const e of cheap) budget.admit(e, one);
            budget.admit(costly[0], big);
            budget.admit(costly[1], big);
            const steps = {
                // A costly one comes: the oldest costly one gives way.
                'costly in': () => budget.admit(costly[2], big),
                // A formatted one in the middle leaves: the newest collapsed one comes back.
                'one leaves': () => budget.release(costly[1]),
                // A cheap one in the middle leaves; a cheap one comes.
                'cheap leaves': () => budget.release(cheap[Math.floor(n / 2)]),
                'cheap in': () => budget.admit(counted('new'), one),
                // One asked for: the oldest costly one makes room.
                shown: () => {
                    budget.release(costly[1]);
                    budget.admit(costly[3], big, true);
                },
            };
            const counts = {};
            for (const [name, step] of Object.entries(steps)) {
                touches = 0;
                step();
                counts[name] = touches;
            }
            const state = costly.map((e) => (budget.isFormatted(e) ? 'F' : budget.isCollapsed(e) ? 'C' : '-')).join('');
            return { counts, state };
        };
        const small = touchesOf(100);
        const large = touchesOf(10000);
        assert.deepEqual(large, small);
        // Each step did move something: the costly ones ended where the steps put them.
        assert.equal(small.state, 'C-FF');
        assert.ok(Object.values(small.counts).every((count) => count > 0 && count < 200), JSON.stringify(small.counts));
    });

    // n notes of 1 tag, then 60 cards just under the costly line (100 of 6,400 tags) that push all but 400 notes
    // out, in entries counted as above; the 60 then leave and the room comes back.
    function givingBack(n, touch = () => {}, effects = {}) {
        const rooms = [];
        const restored = [];
        const budget = createBudget(
            { tags: 6400, chars: 1e9, lines: 1e9 },
            { room: () => rooms.push(1), restore: (e) => (restored.push(e.name), effects.restore?.(e)), collapse: effects.collapse },
        );
        const counted = (name) =>
            new Proxy({ name }, {
                get: (target, key) => (touch(), target[key]),
                set: (target, key, value) => (touch(), (target[key] = value), true),
            });
        const notes = Array.from({ length: n }, (_, i) => counted(`n${i}`));
        const near = Array.from({ length: 60 }, (_, i) => counted(`b${i}`));
        for (const e of notes) budget.admit(e, { tags: 1, chars: 0, lines: 0 });
        for (const e of near) budget.admit(e, { tags: 100, chars: 0, lines: 0 });
        return { budget, rooms, restored, notes, near };
    }

    test('room given back is used in slices: a leaving card restores nothing itself, each slice at most its share', () => {
        const { budget, rooms, restored, notes, near } = givingBack(3000);
        assert.equal(notes.filter((e) => budget.isCollapsed(e)).length, 2600);
        for (const e of near) budget.release(e);
        assert.deepEqual([rooms.length, restored.length], [60, 0]);
        const slices = [];
        while (budget.giveBack(250)) slices.push(restored.length);
        slices.push(restored.length);
        // 2,600 back, 250 a slice, the newest first; the last call finds that nothing more is collapsed.
        assert.deepEqual(slices, [250, 500, 750, 1000, 1250, 1500, 1750, 2000, 2250, 2500, 2600]);
        assert.deepEqual(restored.slice(0, 2), ['n2599', 'n2598']);
        assert.equal(budget.total.tags, 3000);
        // The same cards end up formatted as when the room is used at once.
        const once = createBudget({ tags: 6400, chars: 1e9, lines: 1e9 });
        const names = (list) => list.map((e) => e.name);
        const plain = Array.from({ length: 3060 }, (_, i) => ({ name: i < 3000 ? `n${i}` : `b${i - 3000}` }));
        plain.forEach((e, i) => once.admit(e, { tags: i < 3000 ? 1 : 100, chars: 0, lines: 0 }));
        plain.slice(3000).forEach((e) => once.release(e));
        assert.deepEqual(names(notes.filter((e) => budget.isFormatted(e))), names(plain.filter((e) => once.isFormatted(e))));
    });

    test('giving back costs the same per card formatted again, whatever the number collapsed', () => {
        // Cards formatted again: 2,600 of 3,000 collapsed, and 6,000 (all the room) of 11,600.
        const perCard = (n) => {
            let touches = 0;
            const { budget, restored, near } = givingBack(n, () => (touches += 1));
            touches = 0;
            for (const e of near) budget.release(e);
            const releases = touches;
            touches = 0;
            while (budget.giveBack(32));
            return { releases, perCard: touches / restored.length, restored: restored.length };
        };
        const small = perCard(3000);
        const large = perCard(12000);
        assert.deepEqual([small.restored, large.restored], [2600, 6000]);
        assert.equal(large.releases, small.releases);
        assert.ok(Math.abs(large.perCard - small.perCard) < 0.01, JSON.stringify({ small, large }));
    });

    test('cards that come, leave or are shown while room is given back: none formatted twice, none over, all used', () => {
        // Each effect must find the card in the other state: a card formatted while formatted fails here.
        const formattedNow = new Set();
        let armed = false;
        const effects = {
            restore: (e) => armed && (assert.ok(!formattedNow.has(e.name), `${e.name} formatted twice`), formattedNow.add(e.name)),
            collapse: (e) => armed && (assert.ok(formattedNow.has(e.name), `${e.name} collapsed twice`), formattedNow.delete(e.name)),
        };
        const { budget, notes, near } = givingBack(6000, () => {}, effects);
        for (const e of [...notes, ...near]) if (budget.isFormatted(e)) formattedNow.add(e.name);
        armed = true;
        const note = { tags: 1, chars: 0, lines: 0 };
        const admit = (e, cost = note, shown = false) => (budget.admit(e, cost, shown), formattedNow.add(e.name));
        const release = (e) => (budget.release(e), formattedNow.delete(e.name));
        near.slice(0, 40).forEach(release);
        budget.giveBack(100);
        // New notes and a costly card arrive, a collapsed and a formatted note leave, a collapsed one is shown.
        const more = Array.from({ length: 50 }, (_, i) => ({ name: `m${i}` }));
        more.forEach((e) => admit(e));
        const table = { name: 'table' };
        admit(table, { tags: 1000, chars: 0, lines: 0 });
        release(notes[10]);
        release(notes[5999]);
        budget.giveBack(100);
        release(notes[20]);
        admit(notes[20], note, true);
        near.slice(40).forEach(release);
        while (budget.giveBack(100));

        const listed = [...notes.filter((e) => e !== notes[10] && e !== notes[5999]), ...more, table];
        const formatted = listed.filter((e) => budget.isFormatted(e));
        assert.deepEqual(formatted.map((e) => e.name).sort(), [...formattedNow].sort());
        const sum = formatted.reduce((total, e) => total + e.cost.tags, 0);
        assert.equal(budget.total.tags, sum);
        assert.ok(sum <= 6400);
        // At rest nothing more fits: the newest collapsed note would pass the budget.
        assert.equal(budget.giveBack(1), false);
        assert.ok(listed.every((e) => budget.isFormatted(e) !== budget.isCollapsed(e)));
        // Some notes stay collapsed (the table takes room), every one older than every formatted note (the shown
        // one aside: it is the newest).
        const cheap = [...notes, ...more].filter((e) => listed.includes(e) && e !== notes[20]);
        const firstFormatted = cheap.findIndex((e) => budget.isFormatted(e));
        assert.ok(firstFormatted > 0 && cheap.slice(firstFormatted).every((e) => budget.isFormatted(e)));
    });
});
