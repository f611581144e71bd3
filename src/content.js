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

const createElementIn = Document.prototype.createElement;
const createFragmentIn = Document.prototype.createDocumentFragment;
const pageDocument = document;
const randomValues = crypto.getRandomValues.bind(crypto);
const WORKER_URL = new URL('./markdown-worker.js', import.meta.url).href;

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

// The text as it is, in one pre-wrapped block (a single text node, however many lines), as much of it as `left`
// (characters and lines still to show for this message) allows; what does not fit is named, never dropped
// silently. Takes what it shows from `left`.
function plainTextContent(text, left) {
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
    // Styled here rather than in each page's style sheet: both pages show these blocks alike.
    const fragment = createFragment();
    if (end > 0) {
        const block = el('div', { class: 'md-plain' }, [text.slice(0, end)]);
        Object.assign(block.style, { whiteSpace: 'pre-wrap', overflowWrap: 'anywhere' });
        fragment.append(block);
    }
    if (end < text.length) {
        const notShown = Math.ceil(utf8Bytes(text.slice(end)) / 1024);
        const line = el('div', { class: 'md-truncated' }, [`Message truncated: ${notShown} KB not shown`]);
        Object.assign(line.style, { marginTop: '4px', fontSize: '12px', fontStyle: 'italic', color: '#64748b' });
        fragment.append(line);
    }
    return fragment;
}

// A short field of a message as text: as it is, or, when it is longer than such a field ever is, its first part
// as plain text with the line naming what is not shown.
export function shortText(value) {
    const text = String(value);
    if (text.length <= SHORT_FIELD_MAX_CHARS) return text;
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

// The page's render queue: the messages not yet settled, in the order they came, and the one worker. Each
// message is one job, handed to the worker as soon as it is ready; the worker works through them in order, and
// the time budget runs for one text at a time, from the answer to the text before it.
const jobs = [];
let worker = null;
let nextJobId = 1;

// A text's content is made as its answer arrives: its sanitised HTML, or plain text without one.
function settleText(job, index, answer) {
    const text = job.texts[index];
    let content = null;
    if (answer && typeof answer.result === 'string') {
        try {
            content = sanitizedContent(answer.result, job.taskMarker);
        } catch (error) {
            console.error('Failed to sanitise rendered text:', error);
        }
        const pool = job.label[index] ? job.labelBudget : job.budget;
        if (content) for (const key of Object.keys(pool)) pool[key] -= answer.cost[key];
    }
    job.contents[index] = content ?? plainTextContent(text, job.label[index] ? { ...LABEL_PLAIN } : job.plainLeft);
    job.waiting.delete(index);
    if (job.waiting.size > 0) return;
    jobs.splice(jobs.indexOf(job), 1);
    job.resolve(job.contents);
}

function settleAll(job) {
    for (const index of [...job.waiting]) settleText(job, index, null);
}

function stopWorker() {
    if (worker) {
        clearTimeout(worker.timer);
        worker.worker.terminate();
    }
    worker = null;
}

function armTimer(handle, delay, onExpiry) {
    clearTimeout(handle.timer);
    handle.timer = setTimeout(onExpiry, delay);
}

const busy = (handle) => jobs.some((job) => job.sentTo === handle);

// The worker overran on the text it was working on (the first one waiting, of the first job): that text is shown
// as plain text, and the rest go to a new worker.
function overrun() {
    stopWorker();
    if (jobs.length > 0) settleText(jobs[0], jobs[0].waiting.values().next().value, null);
    pump();
}

// A worker that cannot start or broke down: the texts waiting now are shown as plain text, and the next
// message gets a new worker.
function failed() {
    stopWorker();
    [...jobs].forEach(settleAll);
}

function answered(handle, answer) {
    const job = jobs.find((candidate) => candidate.id === answer.job);
    if (!job || job.sentTo !== handle || !job.waiting.has(answer.index)) return;
    settleText(job, answer.index, answer);
    if (busy(handle)) armTimer(handle, RENDER_BUDGET_MS, overrun);
    else clearTimeout(handle.timer);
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

// Hands the worker every job it does not have yet, starting a worker when there is none.
function pump() {
    if (jobs.length === 0) return;
    if (!worker) {
        try {
            worker = startWorker();
        } catch (error) {
            console.error('Failed to start the Markdown worker:', error);
            [...jobs].forEach(settleAll);
            return;
        }
    }
    if (!worker.ready) return;
    const wasIdle = !busy(worker);
    for (const job of jobs) {
        if (job.sentTo === worker) continue;
        job.sentTo = worker;
        job.taskMarker = worker.taskMarker;
        const items = [...job.waiting].map((index) => ({ index, text: job.texts[index], inline: job.inline[index], label: job.label[index] }));
        worker.worker.postMessage({ job: job.id, items, budget: { ...job.budget }, labelBudget: { ...job.labelBudget } });
    }
    if (wasIdle) armTimer(worker, RENDER_BUDGET_MS, overrun);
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

// Renders the texts of one message, each { text, inline, label } as Markdown (inline: without paragraphs; label:
// an option label), and resolves with one fragment per item. A text the worker did not finish within the budget,
// could not render, or whose HTML would take the message over its budget comes out as plain text.
// `options.charge` ({ tags, chars, lines }) is what the page pays for the message besides its texts (an option's
// card, a step), charged to its budget before any text.
export function renderMarkdown(items, options = {}) {
    const texts = items.map((item) => normalizeNewlines(item.text));
    const label = items.map((item) => item.label === true);
    return new Promise((resolve) => {
        const job = {
            texts,
            inline: items.map((item) => item.inline === true),
            label,
            contents: texts.map(() => createFragment()),
            waiting: new Set(texts.flatMap((text, index) => (text === '' ? [] : [index]))),
            ...splitBudget(label, options.charge),
            plainLeft: { ...PLAIN_BUDGET },
            id: nextJobId++,
            sentTo: null,
            taskMarker: null,
            resolve,
        };
        if (job.waiting.size === 0) return resolve(job.contents);
        jobs.push(job);
        pump();
    });
}
