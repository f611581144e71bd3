// Renders Markdown for the page that started this worker, which keeps it for all its texts. The page first sends
// { taskMarker }, the secret the renderer's task-list boxes carry (one per worker: it never leaves the page's
// own code, so no text can know it), then one job per message: { job, items, budget, labelBudget } (option labels,
// the items marked `label`, spend the second, every other item the first). For each item in order it
// posts { job, index, result, cost } with the HTML and what it will cost the page, or { job, index, result: null }
// when the renderer is missing or failed on that text, or { job, index, over: true } when the HTML would not fit
// in what is left of the message's budget: the page then shows that text as plain text, and the HTML is never
// sent.
// The page stops a worker that takes too long over one text and carries on with a new one.
try {
    importScripts('marked.umd.min.js');
} catch {
    // Without the renderer every text is answered with null and shown as plain text.
}

let configured = false;

function configure(taskMarker) {
    if (configured || typeof marked === 'undefined') return;
    configured = true;
    marked.setOptions({ breaks: true, gfm: true });
    marked.use({
        renderer: {
            // The page keeps a task-list box only when it carries this worker's marker.
            checkbox(checked) {
                return `<input type="checkbox" disabled data-task="${taskMarker}"${checked ? ' checked' : ''}>`;
            },
        },
    });
}

// Formatting elements the HTML parser re-opens after a block that closed them: an author's unclosed <b> can
// make every later block start with a copy of it, so each tag is charged one more for every such element open.
const FORMATTING = new Set(['a', 'b', 'big', 'code', 'em', 'font', 'i', 'nobr', 's', 'small', 'strike', 'strong', 'tt', 'u']);

// Every "<" followed by a letter, or by "/" and a letter, is taken for a tag wherever it stands (in a comment, an
// attribute or a raw-text element too): counting more tags than the parser makes errs on the safe side.
const TAG = /<(\/?)([a-zA-Z][^\s/>]*)[^>]*>?/g;

// What the HTML will cost the page, or null as soon as any part of it exceeds the budget: `tags` (start and end
// tags, each charged once more per formatting element left open), `chars` (the whole HTML, laid out or parsed)
// and `lines` (line feeds, which start a line in preformatted text, and line breaks not followed by one).
function costOf(html, budget) {
    if (html.length > budget.chars) return null;
    const open = new Map();
    let openFormatting = 0;
    let tags = 0;
    let lines = 0;
    for (let at = html.indexOf('\n'); at !== -1; at = html.indexOf('\n', at + 1)) lines += 1;
    if (lines > budget.lines) return null;
    TAG.lastIndex = 0;
    for (let match = TAG.exec(html); match !== null; match = TAG.exec(html)) {
        tags += 1 + openFormatting;
        if (tags > budget.tags) return null;
        const name = match[2].toLowerCase();
        const end = match[1] === '/';
        if (name === 'br' && html[TAG.lastIndex] !== '\n' && ++lines > budget.lines) return null;
        if (!FORMATTING.has(name)) continue;
        const count = open.get(name) ?? 0;
        if (end && count > 0) {
            open.set(name, count - 1);
            openFormatting -= 1;
        } else if (!end) {
            open.set(name, count + 1);
            openFormatting += 1;
        }
    }
    return { tags, chars: html.length, lines };
}

function render(text, inline) {
    if (typeof marked === 'undefined') return null;
    try {
        return inline ? marked.parseInline(text) : marked.parse(text);
    } catch {
        return null;
    }
}

self.onmessage = (event) => {
    if (typeof event.data.taskMarker === 'string') {
        configure(event.data.taskMarker);
        return;
    }
    const { job, items, budget, labelBudget } = event.data;
    const otherLeft = { ...budget };
    const labelLeft = { ...labelBudget };
    for (const { index, text, inline, label } of items) {
        const left = label ? labelLeft : otherLeft;
        const result = render(text, inline);
        if (result === null) {
            self.postMessage({ job, index, result: null });
            continue;
        }
        const cost = costOf(result, left);
        if (cost === null) {
            self.postMessage({ job, index, over: true });
            continue;
        }
        for (const key of Object.keys(left)) left[key] -= cost[key];
        self.postMessage({ job, index, result, cost });
    }
};

self.postMessage({ ready: true });
