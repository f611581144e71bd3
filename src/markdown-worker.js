// Renders Markdown for the page that started this worker: it posts { ready: true } once loaded, then renders
// the texts it is given one after the other, posting each result as it is done: { index, result } with the
// HTML, or null when the renderer is missing or failed on that text. The page stops the worker once its time
// budget is spent, so no text can hold up the page.
try {
    importScripts('marked.umd.min.js');
} catch {
    // Without the renderer every text is answered with null and shown as plain text.
}

let configuredMarker = null;

function configure(taskMarker) {
    if (configuredMarker !== null) return;
    configuredMarker = taskMarker;
    marked.setOptions({ breaks: true, gfm: true });
    marked.use({
        renderer: {
            // The page keeps a task-list box only when it carries the marker of this render.
            checkbox(checked) {
                return `<input type="checkbox" disabled data-task="${taskMarker}"${checked ? ' checked' : ''}>`;
            },
        },
    });
}

self.onmessage = (event) => {
    const { items, taskMarker } = event.data;
    for (const { index, text, inline } of items) {
        let result = null;
        if (typeof marked !== 'undefined') {
            try {
                configure(taskMarker);
                result = inline ? marked.parseInline(text) : marked.parse(text);
            } catch {
                result = null;
            }
        }
        self.postMessage({ index, result });
    }
};

self.postMessage({ ready: true });
