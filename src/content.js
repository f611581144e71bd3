// Turns the texts of incoming messages into page content. Every field of a message is written by whoever
// published it, so its Markdown is rendered in a worker (a text that makes the renderer work for minutes holds
// up only that worker, which is stopped after a time budget) and the resulting HTML passes through an
// allowlist before it reaches the page: formatting survives, while form controls, labels, ids, names, styles,
// meta, link, base and embedded documents do not. Elements are made through functions taken from the
// prototypes when this module loads, so content that names an element after a document method cannot stand
// in for that method.

// How long a worker may render, from the moment it is ready; and how long it may take to become ready (a busy
// machine starts workers slowly, which must not cost ordinary texts their formatting).
const RENDER_BUDGET_MS = 2000;
const WORKER_START_LIMIT_MS = 10000;

const createElementIn = Document.prototype.createElement;
const createFragmentIn = Document.prototype.createDocumentFragment;
const pageDocument = document;
const randomValues = crypto.getRandomValues.bind(crypto);
const WORKER_URL = new URL('./markdown-worker.js', import.meta.url).href;

function createElement(tag) {
    return createElementIn.call(pageDocument, tag);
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

// The text as it is, its line feeds as line breaks.
function plainTextContent(text) {
    const fragment = createFragmentIn.call(pageDocument);
    String(text)
        .split('\n')
        .forEach((line, index) => {
            if (index > 0) fragment.append(createElement('br'));
            fragment.append(line);
        });
    return fragment;
}

// Which attributes each kept element may carry ("title" on any of them). Links keep a target only when it is
// "_blank", which the shell's link opener hands to the system's browser.
const ATTRIBUTES_OF = {
    a: ['href', 'target'],
    input: ['type', 'checked', 'disabled'],
    ol: ['start'],
    th: ['align'],
    td: ['align'],
    details: ['open'],
};

const SANITIZE_OPTIONS = {
    ALLOWED_TAGS: [
        'a', 'abbr', 'b', 'blockquote', 'br', 'code', 'dd', 'del', 'details', 'div', 'dl', 'dt', 'em',
        'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'hr', 'i', 'input', 'ins', 'kbd', 'li', 'mark', 'ol', 'p', 'pre',
        'q', 's', 'samp', 'small', 'span', 'strike', 'strong', 'sub', 'summary', 'sup', 'table', 'tbody',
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
// those carry the marker of their render (a text cannot know it beforehand), which the allowlist then drops.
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
        if (name === 'title') return;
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

// A worker with what is known of it. Starting one takes a while (a thread, the renderer's script), so one is
// started as soon as this module runs, for the page's first texts; later texts each get a new one, started
// ahead by prepareNextRender.
function startWorker() {
    const handle = { worker: new Worker(WORKER_URL), ready: false, failed: false };
    handle.worker.addEventListener('message', (event) => {
        if (event.data.ready) handle.ready = true;
    });
    handle.worker.addEventListener('error', (event) => {
        event.preventDefault();
        handle.failed = true;
        console.error('Markdown worker failed:', event.message);
    });
    return handle;
}

let spareWorker = null;
try {
    spareWorker = startWorker();
} catch (error) {
    console.error('Failed to start the Markdown worker:', error);
}

function takeWorker() {
    const handle = spareWorker ?? startWorker();
    spareWorker = null;
    return handle;
}

// Has a worker started for the page's next texts, on a page that expects more of them (the notifications page:
// a card's text then does not wait for a worker to start).
export function prepareNextRender() {
    if (spareWorker) return;
    try {
        spareWorker = startWorker();
    } catch (error) {
        console.error('Failed to start the Markdown worker:', error);
    }
}

// Renders each { text, inline } as Markdown (inline: without paragraphs) and resolves with one fragment per
// item. A text the renderer did not finish within the budget, or could not render, comes out as plain text.
export function renderMarkdown(items) {
    const texts = items.map((item) => normalizeNewlines(item.text));
    const wanted = texts.flatMap((text, index) => (text === '' ? [] : [index]));
    const html = texts.map(() => null);
    const taskMarker = newTaskMarker();
    const contentOf = (text, index) => {
        if (text === '') return createFragmentIn.call(pageDocument);
        if (html[index] !== null) {
            try {
                const content = sanitizedContent(html[index], taskMarker);
                if (content) return content;
            } catch (error) {
                console.error('Failed to sanitise rendered text:', error);
            }
        }
        return plainTextContent(text);
    };
    return new Promise((resolve) => {
        let handle = null;
        let timer = null;
        let remaining = wanted.length;
        let finished = false;
        const finish = () => {
            if (finished) return;
            finished = true;
            clearTimeout(timer);
            if (handle) handle.worker.terminate();
            resolve(texts.map(contentOf));
        };
        const startBudget = () => {
            clearTimeout(timer);
            timer = setTimeout(finish, RENDER_BUDGET_MS);
        };
        if (remaining === 0) return finish();
        try {
            handle = takeWorker();
        } catch (error) {
            console.error('Failed to start the Markdown worker:', error);
            return finish();
        }
        if (handle.failed) return finish();
        if (handle.ready) startBudget();
        else timer = setTimeout(finish, WORKER_START_LIMIT_MS);
        handle.worker.addEventListener('message', (event) => {
            if (event.data.ready) return startBudget();
            const { index, result } = event.data;
            if (typeof result === 'string' && wanted.includes(index) && html[index] === null) html[index] = result;
            remaining -= 1;
            if (remaining === 0) finish();
        });
        handle.worker.addEventListener('error', finish);
        handle.worker.postMessage({
            items: wanted.map((index) => ({ index, text: texts[index], inline: items[index].inline === true })),
            taskMarker,
        });
    });
}
