// The page API scripts run in a small stand-in for a page: a recording script bridge and a minimal DOM.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import vm from 'node:vm';

const shellDir = new URL('../../../src/shell/', import.meta.url);
const pageApi = readFileSync(new URL('page_api.js', shellDir), 'utf8');
const linkOpener = readFileSync(new URL('link_opener.js', shellDir), 'utf8');

// A page whose bridge records every message and answers with `reply(message)` (a value, or a thrown error
// text for a rejection).
function makePage({label = 'dialog-1a2b3c4d', readyState = 'complete', reply = () => null} = {}) {
  const sent = [];
  const documentListeners = [];
  const bodyListeners = [];
  const errors = [];
  const page = {
    sent,
    errors,
    documentListeners,
    bodyListeners,
    document: {
      readyState,
      body: {addEventListener: (type, fn, capture) => bodyListeners.push({type, fn, capture})},
      addEventListener: (type, fn, capture) => documentListeners.push({type, fn, capture}),
    },
  };
  page.window = {
    __SHELL_WINDOW_LABEL__: label,
    webkit: {
      messageHandlers: {
        vorn: {
          postMessage(message) {
            sent.push(structuredClone(message));
            try {
              return Promise.resolve(reply(message));
            } catch (error) {
              return Promise.reject(error);
            }
          },
        },
      },
    },
  };
  const context = vm.createContext({
    window: page.window,
    document: page.document,
    console: {error: (...args) => errors.push(args.join(' '))},
  });
  page.run = (source) => vm.runInContext(source, context);
  return page;
}

const plain = (value) => JSON.parse(JSON.stringify(value));

test('invoke sends the command with its arguments and settles with the reply', async () => {
  const page = makePage({
    reply: ({cmd}) => {
      // The web view hands a refusal to the page as an Error carrying the text.
      if (cmd === 'dismiss_notification') throw new Error('Failed to publish: 500');
      return cmd === 'submit_answer' ? null : 42;
    },
  });
  page.run(pageApi);
  const {invoke} = page.window.__SHELL__.core;
  assert.equal(await invoke('submit_answer', {questionId: 'q', skipped: true}), null);
  assert.equal(await invoke('plugin:app|version'), 42);
  await assert.rejects(invoke('dismiss_notification', {notificationId: 'n'}), (e) => e === 'Failed to publish: 500');
  assert.deepEqual(page.sent, [
    {cmd: 'submit_answer', args: {questionId: 'q', skipped: true}},
    {cmd: 'plugin:app|version', args: {}},
    {cmd: 'dismiss_notification', args: {notificationId: 'n'}},
  ]);
});

test('listen registers with the native side, receives its events and unlistens', async () => {
  const page = makePage();
  page.run(pageApi);
  const {listen} = page.window.__SHELL__.event;
  const seen = [];
  const unlisten = await listen('dismiss-question', (event) => seen.push(plain(event)));
  await listen('add-notification', () => {
    throw new Error('handler broke');
  });
  const second = await listen('add-notification', (event) => seen.push(plain(event)));
  const [first, other] = [page.sent[0].args.handler, page.sent[2].args.handler];
  assert.deepEqual(page.sent[0], {
    cmd: 'plugin:event|listen',
    args: {event: 'dismiss-question', target: {kind: 'Any'}, handler: first},
  });
  assert.notEqual(first, other);

  const emit = page.window.__SHELL_INTERNALS__.emit;
  emit('dismiss-question', {questionId: 'q1'});
  emit('add-notification', '{"title":"t"}'); // the first handler throws; the second still gets the event
  emit('remove-notification', 'n1'); // nobody listens
  assert.deepEqual(seen, [
    {event: 'dismiss-question', id: first, payload: {questionId: 'q1'}},
    {event: 'add-notification', id: other, payload: '{"title":"t"}'},
  ]);
  assert.equal(page.errors.length, 1);

  await unlisten();
  assert.deepEqual(page.sent.at(-1), {cmd: 'plugin:event|unlisten', args: {event: 'dismiss-question', eventId: first}});
  emit('dismiss-question', {questionId: 'q2'});
  assert.equal(seen.length, 2);
  await second();
});

// What the native side kept comes in listen replies: {events: [JSON text…], dropped, more}.
const handover = (events, {dropped = 0, more = false} = {}) => ({events, dropped, more});

test('kept events come in the listen replies and run before the live ones that overtook them, once each', async () => {
  const answers = [];
  const page = makePage({
    reply: ({cmd}) => (cmd === 'plugin:event|listen' ? new Promise((resolve) => answers.push(resolve)) : null),
  });
  page.run(pageApi);
  const {listen} = page.window.__SHELL__.event;
  const emit = page.window.__SHELL_INTERNALS__.emit;
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  const seen = [];
  const record = (name) => (event) =>
    seen.push('dropped' in event ? [name, event.payload, event.dropped] : [name, event.payload]);
  const first = listen('add-notification', record('first'));
  const second = listen('add-notification', record('second'));
  await settle();
  // One listen of a name takes at a time: the second asks only once the first has taken everything.
  assert.equal(answers.length, 1);
  // The native side has taken the first listen and sends later events live; they reach the page before
  // the replies and wait.
  emit('add-notification', 'live-1');

  // The backlog comes in two replies; the window had dropped three older ones, which each handler hears of
  // first. Kept events are JSON texts; one that is not is reported and skipped.
  answers[0](handover(['"kept-1"', 'not json'], {dropped: 2, more: true}));
  await settle();
  assert.equal(answers.length, 2);
  emit('add-notification', 'live-2');
  assert.deepEqual(seen, []);
  answers[1](handover(['{"n":2}'], {dropped: 1}));
  await first;
  assert.deepEqual(plain(seen), [
    ['first', null, 3], ['first', 'kept-1'], ['first', {n: 2}], ['first', 'live-1'], ['first', 'live-2'],
  ]);
  assert.equal(page.errors.length, 1);

  // The second handler, still waiting, gets the kept events too, ahead of the live ones; its own listen
  // finds nothing left.
  await settle();
  assert.deepEqual(page.sent.map(({args}) => args.handler), [1, 1, 2]);
  answers[2](handover([]));
  await second;
  emit('add-notification', 'live-3');
  assert.deepEqual(seen.slice(5).map(plain), [
    ['second', null, 3], ['second', 'kept-1'], ['second', {n: 2}], ['second', 'live-1'], ['second', 'live-2'],
    ['first', 'live-3'], ['second', 'live-3'],
  ]);

  // Another name is not held up by this one's backlog, and nothing dropped means no notice.
  const other = [];
  const third = listen('remove-notification', (event) => other.push(plain(event)));
  await settle();
  answers[3](handover(['"n1"']));
  await third;
  assert.deepEqual(other, [{event: 'remove-notification', id: 3, payload: 'n1'}]);
});

test('a refused listen rejects and its handler never runs', async () => {
  const page = makePage({
    reply: ({cmd}) => {
      throw `Command ${cmd} not allowed by ACL`;
    },
  });
  page.run(pageApi);
  let called = false;
  await assert.rejects(
    page.window.__SHELL__.event.listen('dismiss-question', () => (called = true)),
    (e) => e === 'Command plugin:event|listen not allowed by ACL',
  );
  page.window.__SHELL_INTERNALS__.emit('dismiss-question', {});
  assert.equal(called, false);
});

test('the current window knows its label and shows, focuses and closes itself', async () => {
  const page = makePage({label: 'notifications'});
  page.run(pageApi);
  const win = page.window.__SHELL__.window.getCurrentWindow();
  assert.equal(win.label, 'notifications');
  await win.show();
  await win.setFocus();
  await win.close();
  assert.deepEqual(page.sent, [
    {cmd: 'plugin:window|show', args: {label: 'notifications'}},
    {cmd: 'plugin:window|set_focus', args: {label: 'notifications'}},
    {cmd: 'plugin:window|close', args: {label: 'notifications'}},
  ]);
});

function element(localName, props = {}, parentNode = null) {
  return {nodeType: 1, localName, parentNode, href: '', target: '', ...props};
}

function click(page, target, kind = 'click') {
  let prevented = false;
  for (const {type, fn} of page.bodyListeners) {
    if (type === kind) fn({target, preventDefault: () => (prevented = true)});
  }
  return prevented;
}

test('the link opener hands _blank web, mail and telephone links to the shell and cancels every link click', async () => {
  const page = makePage();
  page.run(pageApi);
  page.run(linkOpener);
  assert.deepEqual(page.bodyListeners.map(({type, capture}) => [type, capture]), [['click', true], ['auxclick', true]]);

  await page.window.__SHELL__.shell.open('https://example.com', 'firefox');
  assert.deepEqual(page.sent.pop(), {cmd: 'plugin:shell|open', args: {path: 'https://example.com', with: 'firefox'}});

  // Every click on a link is cancelled, so the page never starts a navigation; only some are opened.
  const cases = [
    // [link, clicked node inside it?, opened?]
    [{href: 'https://example.com/a', target: '_blank'}, false, true],
    [{href: 'http://example.com', target: '_blank'}, true, true],
    [{href: 'mailto:ann@example.com', target: '_blank'}, false, true],
    [{href: 'tel:0123', target: '_blank'}, true, true],
    [{href: 'https://example.com', target: ''}, false, false],
    [{href: 'https://example.com', target: '_self'}, false, false],
    [{href: 'vorn://localhost/index.html', target: '_blank'}, false, false],
    [{href: 'javascript:alert(1)', target: '_blank'}, false, false],
    [{href: '', target: '_blank'}, false, false],
  ];
  for (const [props, nested, opened] of cases) {
    const link = element('a', props, element('div'));
    const target = nested ? element('span', {}, element('strong', {}, link)) : link;
    assert.equal(click(page, target), true, JSON.stringify(props));
    // A middle click on any link is cancelled and opens nothing.
    assert.equal(click(page, target, 'auxclick'), true, JSON.stringify(props));
    if (opened) assert.deepEqual(page.sent.pop(), {cmd: 'plugin:shell|open', args: {path: props.href}});
    assert.equal(page.sent.length, 0, JSON.stringify(props));
  }

  // The walk ends at the first link even when an outer one would qualify.
  const outer = element('a', {href: 'https://example.com', target: '_blank'});
  const inner = element('a', {href: '#here'}, outer);
  assert.equal(click(page, element('span', {}, inner)), true);
  assert.equal(click(page, element('p')), false);
  assert.equal(click(page, element('p'), 'auxclick'), false);
  assert.equal(page.sent.length, 0);
});

test('the link opener waits for DOMContentLoaded while the page loads, and needs the page API', () => {
  const loading = makePage({readyState: 'loading'});
  loading.run(pageApi);
  loading.run(linkOpener);
  assert.equal(loading.bodyListeners.length, 0);
  assert.deepEqual(
    loading.documentListeners.map(({type, capture}) => [type, capture]),
    [['DOMContentLoaded', true]],
  );
  loading.documentListeners[0].fn();
  assert.equal(loading.bodyListeners.length, 2);

  const bare = makePage();
  bare.run(linkOpener);
  assert.equal(bare.window.__SHELL__, undefined);
  assert.equal(bare.bodyListeners.length, 0);
});
