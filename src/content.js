// Turns the texts of incoming messages into page content. Every field of a message is written by whoever
// published it, its size included, so:
// - Markdown is rendered off the page's thread, by one worker the page keeps for all its texts, one text after
//   another in the order they came. A text that keeps the worker past its time budget costs only itself: the
//   worker is stopped, that text is shown as plain text and the texts behind it go on with a new worker.
// - What one message may cost the page's thread is bounded, whatever it holds: the worker measures the HTML of
//   each text against what is left of the message's budget before handing it over, and a text that does not fit
//   is shown as plain text instead, itself bounded, with a line saying how much of it is not shown.
// - The HTML passes through an allowlist before it reaches the page: formatting survives, while form controls,
//   labels, ids, names, styles, meta, link, base, images and embedded documents do not. Elements are made
//   through functions taken from the prototypes when this module loads, so content that names an element after
//   a document method cannot stand in for that method.
// - What the engine pays to shape text is bounded before any text reaches the page: a grapheme cluster keeps at
//   most CLUSTER_MAX joined code points, and a run without a break opportunity gets one every RUN_MAX characters.
// - A page that lists many messages (the notifications list) bounds them as a whole (page-budget.js keeps the
//   accounts): what costs most and is oldest is collapsed behind a line that shows it again on demand.

// How long the worker may spend on one text, from the moment it starts on it; and how long a new worker may take
// to become ready (a busy machine starts workers slowly, which must not cost ordinary texts their formatting).
const RENDER_BUDGET_MS = 2000;
const WORKER_START_LIMIT_MS = 10000;

// What the rendered texts of one message (a question with all its options and steps, or a notification) may
// cost the page's thread together: tags (start and end tags: an ordinary element has two), characters of HTML
// and lines. A table of 500 rows and 10 columns, a log of 10,000 lines or fenced code of 600 KB fits; a message
// at these bounds already costs the page's thread about a second on a busy machine, and far beyond them parsing,
// sanitising and laying out would hold up every window for many seconds.
const MESSAGE_BUDGET = Object.freeze({ tags: 12000, chars: 750_000, lines: 12000 });

// Option labels are how a person tells the choices apart, so each message keeps a share of its budget for them
// (so much per label, at most a quarter of the budget) that its other texts cannot spend, and a label shown as
// plain text has an allowance of its own, far more than a label ever holds, instead of what the message's
// other texts left.
const LABEL_RESERVE_EACH = Object.freeze({ tags: 16, chars: 2048, lines: 4 });
const LABEL_RESERVE_MAX_SHARE = 4;
const LABEL_PLAIN = Object.freeze({ chars: 1024, lines: 16 });

// What the plain-text stand-ins of one message may show together (one pre-wrapped text each, so there are no
// elements to count), and where a tooltip stops being worth laying out.
const PLAIN_BUDGET = Object.freeze({ chars: 131072, lines: 2000 });
const TITLE_MAX_CHARS = 256;
// How much of a short field shown as it is (a notification's title, a repository's name, a step's header, the
// device that answered) is shown: far more than such a field holds, far less than what would hold up the page.
const SHORT_FIELD_MAX_CHARS = 1024;

// Shaping a grapheme cluster costs the engine about the square of its length, and a run without a break
// opportunity is measured whole. Unicode's stream-safe limit is 30 non-starters after a base; ordinary text,
// emoji families and flags included, stays far below it. Past it the rest of the cluster is replaced by one
// visible mark. Runs longer than any ordinary word or address get an invisible break opportunity.
const CLUSTER_MAX = 30;
const RUN_MAX = 2000;
const CUT_MARK = '\u2026';

import { PAGE_BUDGET, COST_KEYS, createBudget, noCost } from './page-budget.js';

const createElementIn = Document.prototype.createElement;
const createFragmentIn = Document.prototype.createDocumentFragment;
const createTreeWalkerIn = Document.prototype.createTreeWalker;
const pageDocument = document;
const randomValues = crypto.getRandomValues.bind(crypto);
const WORKER_URL = new URL('./markdown-worker.js', import.meta.url).href;
const showOwners = new WeakMap();

function createElement(tag) {
    return createElementIn.call(pageDocument, tag);
}

function createFragment() {
    return createFragmentIn.call(pageDocument);
}

// An element with attributes and children (nodes, or texts that become text nodes).
export function el(tag, attributes = {}, children = []) {
    const element = createElement(tag);
    for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, value);
    element.append(...children);
    return element;
}

// Texts that went through JSON encoding twice carry a backslash and "n" where a line feed was meant.
function normalizeNewlines(text) {
    if (text === undefined || text === null || text === '') return '';
    return String(text).replace(/\\n/g, '\n');
}

// The UTF-8 size of a text, without copying it.
function utf8Bytes(text) {
    let bytes = 0;
    for (let i = 0; i < text.length; i += 1) {
        const unit = text.charCodeAt(i);
        if (unit < 0x80) bytes += 1;
        else if (unit < 0x800) bytes += 2;
        else if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
            bytes += 4;
            i += 1;
        } else bytes += 3;
    }
    return bytes;
}

// Code points that join the one before them into one grapheme cluster: marks, the zero-width joiner, emoji
// modifiers and tag characters (what follows a joiner, and conjoining jamo after jamo, join too).
const JOINS_AT = /[\p{M}\u200D\u{1F3FB}-\u{1F3FF}\u{E0020}-\u{E007F}]/uy;
const isJamo = (c) => (c >= 0x1100 && c <= 0x11ff) || (c >= 0xa960 && c <= 0xa97f) || (c >= 0xd7b0 && c <= 0xd7ff);
// Spaces, and ideographs, kana and Hangul syllables, between which lines may break anyway.
const isBreak = (c) =>
    c <= 0x20 ||
    (c >= 0x2000 && c <= 0x200b) ||
    c === 0x1680 ||
    c === 0x205f ||
    (c >= 0x2e80 && c <= 0x9fff) ||
    (c >= 0xac00 && c <= 0xd7a3) ||
    (c >= 0xf900 && c <= 0xfaff) ||
    (c >= 0x20000 && c <= 0x3ffff);

// Where a text stands in its stream: the texts of one rendered text (its text nodes in document order) are one
// stream, so a cluster cannot be spread over elements to escape the bound.
const shapingStream = () => ({ joined: 0, cutting: false, run: 0, previous: 0 });

// The text with its clusters and unbroken runs bounded, in one pass: null when nothing changes, else the pieces
// to show in its place, texts and null for a break opportunity.
function boundShaping(text, stream) {
    let pieces = null;
    let from = 0;
    const cut = (at) => {
        pieces ??= [];
        if (at > from) pieces.push(text.slice(from, at));
    };
    for (let at = 0; at < text.length; ) {
        const c = text.codePointAt(at);
        const size = c > 0xffff ? 2 : 1;
        let joins = false;
        if (c >= 0x300) {
            JOINS_AT.lastIndex = at;
            joins = stream.previous === 0x200d || JOINS_AT.test(text) || (isJamo(c) && isJamo(stream.previous));
        }
        if (joins) {
            stream.joined += 1;
            if (stream.cutting || stream.joined > CLUSTER_MAX) {
                cut(at);
                if (!stream.cutting) pieces.push(CUT_MARK);
                stream.cutting = true;
                from = at + size;
            }
        } else {
            stream.joined = 0;
            stream.cutting = false;
            if (isBreak(c)) stream.run = 0;
            else if (++stream.run > RUN_MAX) {
                cut(at);
                pieces.push(null);
                from = at;
                stream.run = 1;
            }
        }
        stream.previous = c;
        at += size;
    }
    if (pieces === null) return null;
    cut(text.length);
    return pieces;
}

// Nodes for the pieces of boundShaping: texts, and <wbr> for each break opportunity.
const shapedNodes = (pieces) => pieces.map((piece) => (piece === null ? createElement('wbr') : piece));

// A text as nodes, its shaping bounded.
function boundedText(text, stream = shapingStream()) {
    const pieces = boundShaping(text, stream);
    return pieces === null ? [text] : shapedNodes(pieces);
}

// Bounds the shaping of every text node under `root`, in document order, as one stream.
function boundShapingIn(root) {
    const walker = createTreeWalkerIn.call(pageDocument, root, NodeFilter.SHOW_TEXT);
    const stream = shapingStream();
    const changes = [];
    for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
        const pieces = boundShaping(node.data, stream);
        if (pieces !== null) changes.push([node, pieces]);
    }
    for (const [node, pieces] of changes) node.replaceWith(...shapedNodes(pieces));
}

// The look of the lines the pages draw about content they do not show. Set as a style on the element, which the
// allowlist never lets a message's content carry (nor a class, nor a button), so no message can draw one.
const NOTE_STYLE = {
    display: 'block',
    marginTop: '4px',
    padding: '2px 8px',
    border: '1px dashed #94a3b8',
    borderRadius: '4px',
    background: '#f8fafc',
    fontSize: '12px',
    fontStyle: 'normal',
    color: '#475569',
};

function noteLine(className, text) {
    const line = el('div', { class: className }, [text]);
    Object.assign(line.style, NOTE_STYLE);
    return line;
}

// How much of the text to show as it is, as much as `left` (characters and lines still to show for this message)
// allows: where the shown part ends. Takes what it shows from `left`.
function plainCut(text, left) {
    let end = Math.min(text.length, left.chars);
    let lines = 0;
    for (let at = text.indexOf('\n'); at !== -1 && at < end; at = text.indexOf('\n', at + 1)) {
        if (lines === left.lines) {
            end = at;
            break;
        }
        lines += 1;
    }
    // Never half a character: a cut between the two halves of a surrogate pair moves before the pair.
    const lastUnit = text.charCodeAt(end - 1);
    if (end < text.length && lastUnit >= 0xd800 && lastUnit <= 0xdbff) end -= 1;
    left.chars -= end;
    left.lines -= lines;
    return end;
}

// The text up to `end` in one pre-wrapped block (a single text node, however many lines); what is past `end` is
// named, never dropped silently.
function plainBlock(text, end) {
    // Styled here rather than in each page's style sheet: both pages show these blocks alike.
    const fragment = createFragment();
    if (end > 0) {
        const block = el('div', { class: 'md-plain' }, boundedText(text.slice(0, end)));
        Object.assign(block.style, { whiteSpace: 'pre-wrap', overflowWrap: 'anywhere' });
        fragment.append(block);
    }
    if (end < text.length) {
        const notShown = Math.ceil(utf8Bytes(text.slice(end)) / 1024);
        fragment.append(noteLine('md-truncated', `Message truncated: ${notShown} KB not shown`));
    }
    return fragment;
}

const plainTextContent = (text, left) => plainBlock(text, plainCut(text, left));

// A short field of a message as text: as it is, or, when it is longer than such a field ever is, its first part
// as plain text with the line naming what is not shown.
export function shortText(value) {
    const text = String(value);
    if (text.length <= SHORT_FIELD_MAX_CHARS) {
        const fragment = createFragment();
        fragment.append(...boundedText(text));
        return fragment;
    }
    return plainTextContent(text, { chars: SHORT_FIELD_MAX_CHARS, lines: SHORT_FIELD_MAX_CHARS });
}

// Which attributes each kept element may carry (besides a short "title" on any of them). Links keep a target
// only when it is "_blank", which the shell's link opener hands to the system's browser.
const ATTRIBUTES_OF = {
    a: ['href', 'target'],
    input: ['type', 'checked', 'disabled'],
    ol: ['start'],
    th: ['align'],
    td: ['align'],
    details: ['open'],
    img: ['alt'],
};

const SANITIZE_OPTIONS = {
    ALLOWED_TAGS: [
        'a', 'abbr', 'b', 'blockquote', 'br', 'code', 'dd', 'del', 'details', 'div', 'dl', 'dt', 'em',
        'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'hr', 'i', 'img', 'input', 'ins', 'kbd', 'li', 'mark', 'ol', 'p',
        'pre', 'q', 's', 'samp', 'small', 'span', 'strike', 'strong', 'sub', 'summary', 'sup', 'table', 'tbody',
        'td', 'tfoot', 'th', 'thead', 'tr', 'u', 'ul', 'var',
    ],
    ALLOWED_ATTR: ['title', ...new Set(Object.values(ATTRIBUTES_OF).flat())],
    // Values of these are checked by the hooks below, not read as addresses.
    ADD_URI_SAFE_ATTR: ['target', 'type', 'start', 'align'],
    ALLOWED_URI_REGEXP: /^(?:https?|mailto|tel):/i,
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
    SANITIZE_DOM: true,
    RETURN_DOM_FRAGMENT: true,
};

// The one form control kept is the disabled box of a task-list item, and only one the renderer made itself:
// those carry the marker of the worker that rendered them (no text can know it), which the allowlist then drops.
let currentTaskMarker = null;

// The sanitiser, made on first use, which comes before any rendered content is in the page (what it takes from
// the document is the document's own) and after the page's copy of DOMPurify has loaded.
let purifier;

function makePurifier() {
    if (typeof window.DOMPurify !== 'function') return null;
    const made = window.DOMPurify(window);
    made.addHook('uponSanitizeElement', (node, data) => {
        if (data.tagName !== 'input') return;
        if (currentTaskMarker === null || node.getAttribute('data-task') !== currentTaskMarker) node.remove();
    });
    made.addHook('uponSanitizeAttribute', (node, data) => {
        const name = data.attrName;
        const tag = node.localName;
        // A long tooltip costs the whole program's UI thread while the pointer rests on it, and says little.
        if (name === 'title') {
            if (data.attrValue.length > TITLE_MAX_CHARS) data.keepAttr = false;
            return;
        }
        const allowed =
            Object.hasOwn(ATTRIBUTES_OF, tag) &&
            ATTRIBUTES_OF[tag].includes(name) &&
            !(name === 'target' && data.attrValue !== '_blank') &&
            !(name === 'type' && data.attrValue !== 'checkbox');
        if (!allowed) data.keepAttr = false;
    });
    made.addHook('afterSanitizeAttributes', (node) => {
        if (node.localName === 'input') {
            node.setAttribute('type', 'checkbox');
            node.setAttribute('disabled', '');
        } else if (node.localName === 'a' && node.hasAttribute('target')) {
            node.setAttribute('rel', 'noopener noreferrer');
        } else if (node.localName === 'img') {
            // Images load nothing: each stands as its alternative text, as plain text in its place.
            node.replaceWith(node.getAttribute('alt') ?? '');
        }
    });
    return made;
}

// The rendered HTML as nodes that passed the allowlist, or null without a sanitiser.
function sanitizedContent(html, taskMarker) {
    if (purifier === undefined) purifier = makePurifier();
    if (!purifier) return null;
    currentTaskMarker = taskMarker;
    try {
        return purifier.sanitize(html, SANITIZE_OPTIONS);
    } finally {
        currentTaskMarker = null;
    }
}

function newTaskMarker() {
    return Array.from(randomValues(new Uint32Array(4)), (n) => n.toString(16).padStart(8, '0')).join('');
}

// The page's render queue: the messages not yet settled, in the order they came, and the one worker. The worker
// works through them in that order, a few messages ahead of the page (IN_FLIGHT) so that it never waits for the
// page between two; the time budget runs for one text at a time, from the answer to the text before it.
const IN_FLIGHT = 16;
// Every job not yet settled, by id; those not yet handed to the current worker, in order; those it has, in order.
const jobs = new Map();
const queued = createQueue();
const inFlight = new Set();
let worker = null;
let nextJobId = 1;
// Set once the page renders nothing more (a dialog once its texts are rendered): the worker ends when idle.
let endWhenIdle = false;

// A first-in first-out queue that takes and gives at either end in one step.
function createQueue() {
    let head = null;
    let tail = null;
    return {
        get empty() {
            return head === null;
        },
        peek: () => head?.value,
        push(value) {
            const node = { value, next: null };
            if (tail) tail.next = node;
            else head = node;
            tail = node;
        },
        // Puts `values` before the others, in their order.
        pushFront(values) {
            for (let i = values.length - 1; i >= 0; i -= 1) {
                head = { value: values[i], next: head };
                tail ??= head;
            }
        },
        shift() {
            const node = head;
            head = node.next;
            if (!head) tail = null;
            return node.value;
        },
    };
}

// A costly message that the page's budget keeps formatted goes on the page only once this many newer messages of
// the page have been rendered, or none is left to render: in a flood of them most give way before they are ever
// built, and the page's thread builds only what stays shown.
const LOOKAHEAD = IN_FLIGHT;

// A page budget: what the messages listed on one page may hold together (page-budget.js), and what each listed
// message shows. `renderMarkdown(items, { page })` resolves with the message's share once it is rendered and its
// place in the budget known; `page.build(share, hosts)` then puts its texts, formatted or collapsed, into `hosts`
// (one element per text, which the page keeps for it from then on); `page.release(share)` gives its room back
// once the message leaves, and the newest collapsed ones that now fit are formatted again.
export function createPageBudget(limits = PAGE_BUDGET) {
    const page = { deferred: createQueue(), rendered: 0, toRender: 0, ...givingBack() };
    page.budget = createBudget(limits, {
        collapse: shareCollapsed,
        restore: (share) => shareRestored(page, share),
        room: () => askGiveBack(page),
    });
    page.giveBackChannel.port1.onmessage = (event) => (event.data === 'attach' ? attachSlice(page) : giveBackSlice(page));
    page.build = (share, hosts) => {
        share.hosts = hosts;
        if (share.answers && page.budget.isFormatted(share)) fillFormatted(share);
        else fillCollapsed(share);
    };
    page.release = (share) => {
        if (!share || share.released) return;
        share.released = true;
        share.hosts = null;
        share.answers = null;
        share.prepared = null;
        page.budget.release(share);
    };
    // One listener for every Show of the page: a line holds no more than its text and the control.
    pageDocument.addEventListener('click', (event) => showClicked(event.target));
    pageDocument.addEventListener('keydown', (event) => {
        if (event.key === 'Enter' || event.key === ' ') {
            if (showClicked(event.target)) event.preventDefault();
        }
    });
    return page;
}

// Room given back is used a little at a time, as a list is listed, for thousands of collapsed messages may come
// back at once. Each slice formats again only as many as keep RESTORE_AHEAD of them rendering (the worker stays
// busy, and a new message waits behind no more than these); those rendered go into the page together, at most
// every ATTACH_MS and for at most SLICE_MS at a time: each change to a long list costs the engine a pass over the
// whole list, so the passes are bounded by the time taken, not by the messages that come back.
const RESTORE_AHEAD = 2 * IN_FLIGHT;
const ATTACH_MS = 200;
const SLICE_MS = 8;

function givingBack() {
    return { giveBackChannel: new MessageChannel(), asked: { giveBack: false, attach: false }, restoring: 0, moreToGive: false, toAttach: createQueue(), lastAttach: 0 };
}

// Each slice is a task of its own, after those already waiting (a click on another window among them).
function ask(page, what) {
    if (page.asked[what]) return;
    page.asked[what] = true;
    page.giveBackChannel.port2.postMessage(what);
}

const askGiveBack = (page) => ask(page, 'giveBack');

function giveBackSlice(page) {
    page.asked.giveBack = false;
    const room = RESTORE_AHEAD - page.restoring;
    // At the limit, the next slice is asked for as one of these is done.
    page.moreToGive = room <= 0 || page.budget.giveBack(room);
    attachSoon(page);
}

// The budget formats the share again: it is rendered again (outside the budget's own step: rendering may settle at
// once, with no worker, and that goes back to the budget).
function shareRestored(page, share) {
    if (!share.restoring) {
        share.restoring = true;
        page.restoring += 1;
    }
    queueMicrotask(() => renderAgain(share, false));
}

function restoreEnded(share) {
    if (!share.restoring) return;
    share.restoring = false;
    share.page.restoring -= 1;
    askGiveBack(share.page);
}

// A share rendered again: its content is built now, outside the page, and goes in with the others.
function attachLater(share) {
    share.prepared = prepareFormatted(share);
    share.page.toAttach.push(share);
}

// The shares rendered again go into the page once none is left to render, or ATTACH_MS after the last time.
function attachSoon(page) {
    if (page.toAttach.empty) return;
    if ((page.restoring === 0 && !page.moreToGive) || performance.now() - page.lastAttach >= ATTACH_MS) ask(page, 'attach');
}

function attachSlice(page) {
    page.asked.attach = false;
    const started = performance.now();
    page.lastAttach = started;
    while (!page.toAttach.empty && performance.now() - started < SLICE_MS) {
        const share = page.toAttach.shift();
        // Collapsed, shown or gone meanwhile: what was prepared is no longer wanted.
        if (!share.prepared) continue;
        const contents = share.prepared;
        share.prepared = null;
        attachFormatted(share, contents);
    }
    if (!page.toAttach.empty) ask(page, 'attach');
}

// The Show control of a collapsed line was used: its message is rendered again, as the newest of its page.
function showClicked(target) {
    const share = showOwners.get(target);
    if (!share) return false;
    target.setAttribute('aria-disabled', 'true');
    renderAgain(share, true);
    return true;
}

function kbOf(share, index) {
    share.kb ??= [];
    share.kb[index] ??= Math.ceil(utf8Bytes(share.texts[index]) / 1024);
    return share.kb[index];
}

// The line a collapsed text stands as: what is not shown, and a control that shows it. Styled by the page's sheet
// (a class the allowlist never lets a message's content carry).
function collapsedLine(share, index) {
    const show = el('span', { class: 'md-show', role: 'button', tabindex: '0' }, ['Show']);
    showOwners.set(show, share);
    return el('div', { class: 'md-collapsed' }, [`Collapsed to keep the list light: ${kbOf(share, index)} KB not shown`, show]);
}

function fillCollapsed(share) {
    share.hosts?.forEach((host, index) => {
        if (share.texts[index] !== '') host.replaceChildren(collapsedLine(share, index));
    });
}

// Builds the rendered texts of a formatted share into its hosts; from then on the share keeps only what Show needs.
function fillFormatted(share) {
    attachFormatted(share, prepareFormatted(share));
}

// The content of each of the share's hosts, built from its rendered texts but not yet in the page.
function prepareFormatted(share) {
    const contents = share.hosts.map((host, index) => {
        const answer = share.answers[index];
        let content = null;
        if (answer?.html !== undefined) {
            try {
                content = sanitizedContent(answer.html, answer.taskMarker);
            } catch (error) {
                console.error('Failed to sanitise rendered text:', error);
            }
            if (content) boundShapingIn(content);
        }
        if (!content && answer) content = plainBlock(share.texts[index], answer.end ?? plainCut(share.texts[index], { ...PLAIN_BUDGET }));
        return content;
    });
    share.answers = null;
    return contents;
}

function attachFormatted(share, contents) {
    share.hosts.forEach((host, index) => host.replaceChildren(...(contents[index] ? [contents[index]] : [])));
}

// The budget collapsed the share: what it was to show is dropped, its texts shown as lines, and a message still
// waiting for its place goes on the page at once.
function shareCollapsed(share) {
    share.answers = null;
    share.prepared = null;
    fillCollapsed(share);
    resolveShare(share);
}

function resolveShare(share) {
    const { resolve } = share;
    share.resolve = null;
    resolve?.(share);
}

// Resolves, in order, the shares kept back (costly, formatted) whose place is now known well enough.
function wakeDeferred(page) {
    while (!page.deferred.empty) {
        const share = page.deferred.peek();
        if (share.resolve && page.rendered - share.seq < LOOKAHEAD && page.toRender > 0) return;
        page.deferred.shift();
        resolveShare(share);
    }
}

// Renders a share's texts again: to be shown on demand (it leaves the budget meanwhile and comes back as the
// newest), or because room came back for it (it holds its place in the budget meanwhile).
function renderAgain(share, shown) {
    // A job under way for the share renders it for this purpose too.
    if (share.job) return;
    if (share.released || (!shown && !share.page.budget.isFormatted(share))) return restoreEnded(share);
    share.prepared = null;
    if (shown) share.page.budget.release(share);
    queueJob(share.message, share, shown ? 'show' : 'restore');
}

// The share's job is done: the budget learns what it costs.
function shareRendered(job) {
    const { share, answers } = job;
    const { page } = share;
    share.job = null;
    if (job.purpose === 'list') page.toRender -= 1;
    if (!share.released) {
        const cost = noCost();
        for (const answer of answers) if (answer) COST_KEYS.forEach((key) => (cost[key] += answer.cost[key]));
        share.answers = answers;
        if (job.purpose === 'restore') {
            if (page.budget.isFormatted(share)) {
                page.budget.resize(share, cost);
                if (share.hosts && share.answers && page.budget.isFormatted(share)) attachLater(share);
            } else share.answers = null;
        } else {
            if (job.purpose === 'list') share.seq = ++page.rendered;
            page.budget.admit(share, cost, job.purpose === 'show');
            if (share.hosts && share.answers && page.budget.isFormatted(share)) fillFormatted(share);
            if (job.purpose === 'list') {
                if (!share.first && share.costly && page.budget.isFormatted(share)) page.deferred.push(share);
                else resolveShare(share);
            }
        }
    }
    restoreEnded(share);
    attachSoon(page);
    wakeDeferred(page);
}

function spend(job, index, cost) {
    const pool = job.label[index] ? job.labelBudget : job.budget;
    for (const key of COST_KEYS) pool[key] -= cost[key];
}

// What is left to show as plain text: an option label has an allowance of its own, whatever the message's other
// texts left.
const plainLeftFor = (job, index) => (job.label[index] ? { ...LABEL_PLAIN } : job.plainLeft);

// A text's content as its answer arrives: its sanitised HTML, or plain text without one.
function contentFor(job, index, answer) {
    let content = null;
    if (typeof answer?.result === 'string') {
        try {
            content = sanitizedContent(answer.result, job.taskMarker);
        } catch (error) {
            console.error('Failed to sanitise rendered text:', error);
        }
        if (content) {
            boundShapingIn(content);
            spend(job, index, answer.cost);
        }
    }
    return content ?? plainTextContent(job.texts[index], plainLeftFor(job, index));
}

// For a text of a page budget's job, what its answer will show once the page builds it, and what that costs: the
// HTML (sanitised when built), or where its plain text ends (a block and its line, with what they show).
function pageAnswerFor(job, index, answer) {
    if (purifier === undefined) purifier = makePurifier();
    if (typeof answer?.result === 'string' && purifier) {
        spend(job, index, answer.cost);
        return { html: answer.result, taskMarker: job.taskMarker, cost: answer.cost };
    }
    const left = plainLeftFor(job, index);
    const before = { ...left };
    const end = plainCut(job.texts[index], left);
    return { end, cost: { tags: 4, chars: before.chars - left.chars, lines: before.lines - left.lines } };
}

function settleText(job, index, answer) {
    if (job.share) job.answers[index] = pageAnswerFor(job, index, answer);
    else job.contents[index] = contentFor(job, index, answer);
    job.waiting.delete(index);
    if (job.waiting.size > 0) return;
    finishJob(job);
}

function finishJob(job) {
    jobs.delete(job.id);
    inFlight.delete(job);
    if (job.share) shareRendered(job);
    else job.resolve(job.contents);
    if (endWhenIdle && jobs.size === 0) stopWorker();
}

function settleAll(job) {
    for (const index of [...job.waiting]) settleText(job, index, null);
}

// Stops the worker; what it had not answered goes to the next one first.
function stopWorker() {
    if (worker) {
        clearTimeout(worker.timer);
        worker.worker.terminate();
    }
    worker = null;
    queued.pushFront([...inFlight]);
    inFlight.clear();
}

function armTimer(handle, delay, onExpiry) {
    clearTimeout(handle.timer);
    handle.timer = setTimeout(onExpiry, delay);
}

// The worker overran on the text it was working on (the first one waiting, of the first job it has): that text
// is shown as plain text, and the rest go to a new worker.
function overrun() {
    const job = inFlight.values().next().value;
    stopWorker();
    if (job) settleText(job, job.waiting.values().next().value, null);
    pump();
}

// A worker that cannot start or broke down: the texts waiting now are shown as plain text, and the next
// message gets a new worker.
function failed() {
    stopWorker();
    [...jobs.values()].forEach(settleAll);
}

function answered(handle, answer) {
    const job = jobs.get(answer.job);
    if (!job || job.sentTo !== handle || !job.waiting.has(answer.index)) return;
    settleText(job, answer.index, answer);
    if (handle !== worker) return;
    if (inFlight.size > 0) armTimer(handle, RENDER_BUDGET_MS, overrun);
    else clearTimeout(handle.timer);
    pump();
}

function startWorker() {
    const handle = { worker: new Worker(WORKER_URL), ready: false, timer: null, taskMarker: newTaskMarker() };
    handle.worker.postMessage({ taskMarker: handle.taskMarker });
    handle.worker.addEventListener('message', (event) => {
        if (handle !== worker) return;
        if (!event.data.ready) return answered(handle, event.data);
        handle.ready = true;
        clearTimeout(handle.timer);
        pump();
    });
    handle.worker.addEventListener('error', (event) => {
        event.preventDefault();
        console.error('Markdown worker failed:', event.message);
        if (handle === worker) failed();
    });
    armTimer(handle, WORKER_START_LIMIT_MS, () => {
        if (handle === worker) failed();
    });
    return handle;
}

function send(job) {
    job.sentTo = worker;
    job.taskMarker = worker.taskMarker;
    inFlight.add(job);
    const items = [...job.waiting].map((index) => ({ index, text: job.texts[index], inline: job.inline[index], label: job.label[index] }));
    worker.worker.postMessage({ job: job.id, items, budget: { ...job.budget }, labelBudget: { ...job.labelBudget } });
}

// Hands the worker the next jobs, up to IN_FLIGHT, starting a worker when there is none.
function pump() {
    if (jobs.size === 0) return;
    if (!worker) {
        try {
            worker = startWorker();
        } catch (error) {
            console.error('Failed to start the Markdown worker:', error);
            [...jobs.values()].forEach(settleAll);
            return;
        }
    }
    if (!worker.ready) return;
    const wasIdle = inFlight.size === 0;
    while (inFlight.size < IN_FLIGHT && !queued.empty) {
        const job = queued.shift();
        // Settled while it waited (its worker failed, or it overran on its last text).
        if (jobs.has(job.id)) send(job);
    }
    if (wasIdle && inFlight.size > 0) armTimer(worker, RENDER_BUDGET_MS, overrun);
}

try {
    worker = startWorker();
} catch (error) {
    console.error('Failed to start the Markdown worker:', error);
}

// The message's budget less `charge` (what the page pays for the message beyond its texts), split into the share
// kept for the labels among `labels` and the rest.
function splitBudget(labels, charge = {}) {
    const labelCount = labels.filter(Boolean).length;
    const budget = {};
    const labelBudget = {};
    for (const [key, limit] of Object.entries(MESSAGE_BUDGET)) {
        const left = limit - (charge[key] ?? 0);
        const share = Math.min(LABEL_RESERVE_EACH[key] * labelCount, Math.floor(limit / LABEL_RESERVE_MAX_SHARE));
        labelBudget[key] = Math.min(share, Math.max(left, 0));
        budget[key] = left - labelBudget[key];
    }
    return { budget, labelBudget };
}

// The page renders nothing more once its texts are rendered: its worker ends as soon as it has no text left
// (a later render, if any, starts one again for as long as it takes).
export function endWorkerWhenIdle() {
    endWhenIdle = true;
    if (jobs.size === 0) stopWorker();
}

// One message's texts as a job of the render queue: `label` marks its option labels, `charge` is what the page pays
// for it besides its texts. A job of a page budget (`share`) is rendered to be listed, shown or restored (`purpose`).
function queueJob({ texts, inline, label, charge }, share, purpose, resolve) {
    const job = {
        texts,
        inline,
        label,
        contents: share ? null : texts.map(() => createFragment()),
        answers: share ? texts.map(() => null) : null,
        waiting: new Set(texts.flatMap((text, index) => (text === '' ? [] : [index]))),
        ...splitBudget(label, charge),
        plainLeft: { ...PLAIN_BUDGET },
        id: nextJobId++,
        sentTo: null,
        taskMarker: null,
        share,
        purpose,
        resolve,
    };
    if (share) {
        share.job = job;
        if (purpose === 'list') share.page.toRender += 1;
    }
    if (job.waiting.size === 0) return finishJob(job);
    jobs.set(job.id, job);
    queued.push(job);
    pump();
}

// Renders the texts of one message, each { text, inline, label } as Markdown (inline: without paragraphs; label: an
// option label, which keeps a share of the message's budget), and resolves with one fragment per item. A text the
// worker did not finish within the budget, could not render, or whose HTML would take the message over its budget
// comes out as plain text. `options.charge` ({ tags, chars, lines }) is what the page pays for the message besides
// its texts (an option's card, a step), charged to its budget before any text. With `options.page`
// (createPageBudget) the message takes its share of that page's budget instead, and the promise resolves with the
// share, for `page.build` (`options.first`: the message the page opens with, which goes on the page as soon as it
// is rendered).
export function renderMarkdown(items, options = {}) {
    const texts = items.map((item) => normalizeNewlines(item.text));
    const inline = items.map((item) => item.inline === true);
    const label = items.map((item) => item.label === true);
    const { page, charge, first } = options;
    const message = { texts, inline, label, charge };
    return new Promise((resolve) => {
        if (!page) return queueJob(message, null, null, resolve);
        const share = { page, message, texts, first: first === true, answers: null, hosts: null, job: null, released: false, seq: 0, resolve, kb: null, prepared: null, restoring: false };
        queueJob(message, share, 'list', null);
    });
}
