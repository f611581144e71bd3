// What the messages listed on one page may hold together, and which of them are shown formatted. This module only
// keeps the accounts; what a formatted or collapsed message looks like is content.js's.
//
// Every step costs the same however many messages are listed: the totals are kept as messages come and go, and
// the messages sit in four doubly linked chains, oldest first, with no search through them:
// - the formatted and the collapsed ones, each split into cheap ones (an ordinary note) and costly ones (a big
//   table, a long log);
// - room is made by collapsing costly ones, oldest first; cheap ones give way, oldest first, only when the cheap
//   ones alone would pass the budget, so a note is never collapsed to make room for a table;
// - room given back (a message leaves) formats the newest collapsed ones again, as many as now fit, cheap ones
//   first; a few at a time (`giveBack(limit)`), so that thousands of them coming back never make one long step:
//   the caller is told that room came back (`effects.room`) and gives it back in slices of its own.
// Within each kind every collapsed message is older than every formatted one (the oldest formatted is the one
// that goes, the newest collapsed the one that comes back), so each move is at one end of a chain.

// Two messages at their own budget, or some thousands of ordinary notifications. Measured on the real program: 300
// notifications of 11,718 tags each then stay under 400 MB and keep other windows prompt.
export const PAGE_BUDGET = Object.freeze({ tags: 24000, chars: 1_500_000, lines: 24000 });

// A message is costly when any of its costs passes this share of the page's budget (375 tags, 23,437 characters or
// 375 lines of the default budget): far more than a build report with a small table or a short log.
const COSTLY_SHARE = 64;

export const COST_KEYS = Object.freeze(['tags', 'chars', 'lines']);
export const noCost = () => ({ tags: 0, chars: 0, lines: 0 });
export const fits = (cost, room) => cost.tags <= room.tags && cost.chars <= room.chars && cost.lines <= room.lines;

function chain() {
    return { head: null, tail: null };
}

function append(list, entry) {
    entry.chain = list;
    entry.prev = list.tail;
    entry.next = null;
    if (list.tail) list.tail.next = entry;
    else list.head = entry;
    list.tail = entry;
}

function prepend(list, entry) {
    entry.chain = list;
    entry.prev = null;
    entry.next = list.head;
    if (list.head) list.head.prev = entry;
    else list.tail = entry;
    list.head = entry;
}

function unlink(entry) {
    const list = entry.chain;
    if (!list) return;
    if (entry.prev) entry.prev.next = entry.next;
    else list.head = entry.next;
    if (entry.next) entry.next.prev = entry.prev;
    else list.tail = entry.prev;
    entry.chain = entry.prev = entry.next = null;
}

// A page's accounts. `effects.collapse(entry)` and `effects.restore(entry)` are told of each message the budget
// collapses or formats again, and `effects.room()` that room came back (a message left or shrank): the caller
// then calls `giveBack` until it says nothing more fits. An entry is any object the caller keeps per message (the
// budget adds its links, `cost` and `costly` to it).
export function createBudget(limits = PAGE_BUDGET, effects = {}) {
    const formatted = { cheap: chain(), costly: chain() };
    const collapsed = { cheap: chain(), costly: chain() };
    const total = noCost();
    const budget = { limits: { ...limits }, total };
    const kindOf = (entry) => (entry.costly ? 'costly' : 'cheap');
    const add = (cost, sign) => {
        total.tags += sign * cost.tags;
        total.chars += sign * cost.chars;
        total.lines += sign * cost.lines;
    };

    function collapse(entry) {
        unlink(entry);
        add(entry.cost, -1);
        append(collapsed[kindOf(entry)], entry);
        effects.collapse?.(entry);
    }

    // The oldest formatted entry of a kind other than `kept`.
    const oldest = (list, kept) => (list.head === kept ? list.head?.next : list.head) ?? null;

    // Collapses until the total fits: costly ones first, then cheap ones, `kept` (a message the person asked to
    // see) last of all.
    function enforce(kept) {
        while (!fits(total, budget.limits)) {
            const entry = oldest(formatted.costly, kept) ?? oldest(formatted.cheap, kept) ?? (kept?.chain ? kept : null);
            if (!entry) return;
            collapse(entry);
        }
    }

    // Formats again at most `limit` of the newest collapsed ones that fit, cheap ones first. True when it stopped
    // at the limit: more may fit, for another call.
    budget.giveBack = (limit = Infinity) => {
        let left = limit;
        for (const kind of ['cheap', 'costly']) {
            const list = collapsed[kind];
            while (list.tail) {
                const entry = list.tail;
                const after = { tags: total.tags + entry.cost.tags, chars: total.chars + entry.cost.chars, lines: total.lines + entry.cost.lines };
                if (!fits(after, budget.limits)) return false;
                if (left === 0) return true;
                left -= 1;
                unlink(entry);
                prepend(formatted[kind], entry);
                add(entry.cost, 1);
                effects.restore?.(entry);
            }
        }
        return false;
    };
    // Without a caller that gives the room back in slices, it is given back at once.
    const roomCameBack = effects.room ?? (() => budget.giveBack());

    // A message that is newly rendered (or rendered again because the person asked to see it: `shown`) is formatted
    // as the newest of its kind; the oldest give way as above.
    budget.admit = (entry, cost, shown = false) => {
        unlink(entry);
        entry.cost = { tags: cost.tags, chars: cost.chars, lines: cost.lines };
        entry.costly = COST_KEYS.some((key) => cost[key] * COSTLY_SHARE > budget.limits[key]);
        append(formatted[kindOf(entry)], entry);
        add(entry.cost, 1);
        enforce(shown ? entry : null);
    };

    // A formatted message now costs `cost` (rendered again, it may come out otherwise than it did).
    budget.resize = (entry, cost) => {
        if (!budget.isFormatted(entry)) return;
        add(entry.cost, -1);
        entry.cost = { tags: cost.tags, chars: cost.chars, lines: cost.lines };
        add(entry.cost, 1);
        enforce(null);
        roomCameBack();
    };

    // The message leaves the accounts (it left the page, or is rendered again to be shown); what it held is used.
    budget.release = (entry) => {
        if (!entry.chain) return;
        const wasFormatted = budget.isFormatted(entry);
        unlink(entry);
        if (wasFormatted) add(entry.cost, -1);
        roomCameBack();
    };

    budget.isFormatted = (entry) => entry.chain === formatted.cheap || entry.chain === formatted.costly;
    budget.isCollapsed = (entry) => entry.chain === collapsed.cheap || entry.chain === collapsed.costly;
    return budget;
}
