// The shell's drag script in a real browser: which presses it reports as presses on a drag region, given the
// rules the build reads from the style sheets. The script's message handler is a recorder here.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { startSuite } from './support.mjs';

const script = readFileSync(new URL('../../client/src/shell/drag_regions.js', import.meta.url), 'utf8');
const ORIGIN = 'http://drag.test';

const rule = (sheet, selector, drag, extra = {}) => ({ sheet, selector, drag, important: false, media: [], supports: [], ...extra });
const RULES = [
    rule('/strip.css', '.strip', true),
    rule('/strip.css', '.strip .control', false),
    rule('/strip.css', '.strip .control .grip', true),
    rule('/strip.css', '.late', true),
    rule('/strip.css', '.late', false),
    rule('/strip.css', '.firm', true, { important: true }),
    rule('/strip.css', '.firm', false),
    rule('/strip.css', '.wide', true, { media: ['(min-width: 4000px)'] }),
    rule('/strip.css', '.narrow', true, { media: ['(max-width: 4000px)'], supports: ['(display: grid)'] }),
    rule('/strip.css', '.unread:no-such-thing(', true),
    rule('/other.css', '.other', true),
    rule('/print.css', '.printed', true),
];

const PAGE = `<!doctype html>
<link rel="stylesheet" href="/strip.css"><link rel="stylesheet" href="/print.css" media="print">
<style>div, span { display: block; margin: 4px; padding: 4px; }</style>
<div class="strip" id="strip"><span id="label">caption</span><div class="control" id="control">x<span class="grip" id="grip">g</span></div></div>
<div id="body">body</div>
<div class="late" id="late">late</div><div class="firm" id="firm">firm</div>
<div class="wide" id="wide">wide</div><div class="narrow" id="narrow">narrow</div>
<div class="unread" id="unread">unread</div><div class="other" id="other">other</div>
<div class="printed" id="printed">printed</div>`;

let suite;
let page;
before(async () => {
    suite = await startSuite();
    page = await suite.browser.newPage({ viewport: { width: 800, height: 600 } });
    await page.route(`${ORIGIN}/**`, (route) => {
        const path = new URL(route.request().url()).pathname;
        const css = path.endsWith('.css');
        route.fulfill({ contentType: css ? 'text/css' : 'text/html', body: css ? '' : PAGE });
    });
    await page.addInitScript(() => {
        window.__posted = 0;
        window.webkit = { messageHandlers: { vornDrag: { postMessage: () => window.__posted++ } } };
    });
    await page.addInitScript(script.replace('/*DRAG_REGIONS*/[]', JSON.stringify(RULES)));
    await page.goto(`${ORIGIN}/page.html`);
    // What the page's own handlers see of each press.
    await page.evaluate(() => {
        window.__seen = [];
        document.addEventListener('mousedown', (event) => window.__seen.push(event.defaultPrevented));
    });
});
after(() => suite.close());

// Presses the element (in its own padding, clear of its children) with `button` and gives [reported to the shell, default prevented, seen by the page].
async function press(id, button = 'left') {
    const before = await page.evaluate(() => [window.__posted, window.__seen.length]);
    const box = await page.locator(`#${id}`).boundingBox();
    await page.mouse.move(box.x + 2, box.y + 2);
    await page.mouse.down({ button });
    await page.mouse.up({ button });
    return page.evaluate(([posted, seen]) => [window.__posted > posted, window.__seen[seen] === true, window.__seen.length > seen], before);
}

test('a primary press is reported when the nearest element a rule matches is a drag region', async () => {
    const cases = {
        strip: true, // the region itself
        label: true, // inside it
        control: false, // a no-drag part of it
        grip: true, // a drag part inside that
        body: false, // no rule
        late: false, // the later of two rules
        firm: true, // the important one of two
        wide: false, // its media query does not hold
        narrow: true, // its conditions hold
        unread: false, // a selector the browser cannot read
        other: false, // a sheet the page does not use
        printed: false, // a sheet for another medium
    };
    for (const [id, drag] of Object.entries(cases)) {
        const [reported, prevented, seen] = await press(id);
        assert.deepEqual([reported, prevented], [drag, drag], id);
        assert.ok(seen, `${id}: the page sees the press`);
    }
});

test('other buttons and presses made by scripts are not reported', async () => {
    assert.deepEqual(await press('strip', 'right'), [false, false, true]);
    assert.deepEqual(await press('strip', 'middle'), [false, false, true]);
    const reported = await page.evaluate(() => {
        const before = window.__posted;
        document.getElementById('strip').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
        return window.__posted > before;
    });
    assert.equal(reported, false);
});
