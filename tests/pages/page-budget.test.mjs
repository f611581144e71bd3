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
});
