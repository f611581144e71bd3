// The page API: every page gets `__SHELL__` before its own scripts run.
//
// Page -> native: window.webkit.messageHandlers.vorn.postMessage({cmd, args}) answers with a promise that
// resolves with the command's result or rejects with its error text.
// Native -> page: window.__SHELL_INTERNALS__.emit(eventName, payload) calls the handlers listening to that event;
// the events sent before the page listened for their name come in the reply to its listen. When the window
// had to drop some of them, each handler that takes them is first called with {event, id, payload: null,
// dropped: <count>}.
(function () {
  'use strict';

  // event name -> Map(handler id -> {handler, queue}). A handler is in the map from the moment it is asked
  // for; until the native side has answered, its `queue` holds the events that reach the page, and it is
  // null once the handler takes events as they come. Queued items are the members of the handler's event
  // object besides `event` and `id`: {payload}, or {payload: null, dropped} for events the window could not
  // keep.
  const listeners = new Map();
  // event name -> promise settled when the listen of that name under way has taken what was kept for it.
  const turns = new Map();
  let nextHandlerId = 1;

  function invoke(cmd, args) {
    try {
      // The web view wraps a refusal in an Error; pages get the command's error text itself.
      return Promise.resolve(window.webkit.messageHandlers.vorn.postMessage({cmd, args: args ?? {}})).catch(
        (error) => {
          throw error !== null && typeof error === 'object' && typeof error.message === 'string' ? error.message : error;
        });
    } catch (error) {
      return Promise.reject(String(error));
    }
  }

  function forget(event, id) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    handlers.delete(id);
    if (handlers.size === 0) listeners.delete(event);
  }

  function run(handler, event, id, item) {
    try {
      handler({event, id, ...item});
    } catch (error) {
      console.error('Event handler failed:', error);
    }
  }

  // Takes what the native side kept for the name: a reply carries the oldest events, each as JSON text, and
  // how many it had to drop; while it says there are more, listening again takes the next ones.
  async function take(event, id) {
    const kept = [];
    let dropped = 0;
    for (;;) {
      const reply = await invoke('plugin:event|listen', {event, target: {kind: 'Any'}, handler: id});
      dropped += Number.isSafeInteger(reply?.dropped) ? reply.dropped : 0;
      for (const text of Array.isArray(reply?.events) ? reply.events : []) {
        try {
          kept.push({payload: JSON.parse(text)});
        } catch (error) {
          console.error('Kept event could not be read:', error);
        }
      }
      if (reply?.more !== true) break;
    }
    if (dropped > 0) kept.unshift({payload: null, dropped});
    return kept;
  }

  // The kept events are older than anything sent after the native side took the first listen, which may
  // reach the page before the replies do and then waits in the queue; so the handler runs over the kept
  // events, then the queue, in one go, before any later event can reach it. One listen of a name takes at a
  // time, so that no other listen takes a piece of a backlog that comes in several replies.
  async function listen(event, handler) {
    const id = nextHandlerId++;
    const entry = {handler, queue: []};
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, entry);
    const before = turns.get(event);
    let done;
    const turn = new Promise((resolve) => {
      done = resolve;
    });
    turns.set(event, turn);
    let kept;
    try {
      await before;
      kept = await take(event, id);
    } catch (error) {
      forget(event, id);
      throw error;
    } finally {
      if (turns.get(event) === turn) turns.delete(event);
      done();
    }
    // Other handlers of the name still waiting for their turn get the kept events first as well.
    for (const other of listeners.get(event)?.values() ?? []) {
      if (other !== entry && other.queue) other.queue.unshift(...kept);
    }
    const backlog = kept.concat(entry.queue);
    entry.queue = null;
    for (const item of backlog) run(handler, event, id, item);
    return function unlisten() {
      forget(event, id);
      return invoke('plugin:event|unlisten', {event, eventId: id});
    };
  }

  function emit(event, payload) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const [id, entry] of [...handlers]) {
      if (entry.queue) {
        entry.queue.push({payload});
      } else {
        run(entry.handler, event, id, {payload});
      }
    }
  }

  function getCurrentWindow() {
    const label = window.__SHELL_WINDOW_LABEL__;
    return {
      label,
      show: () => invoke('plugin:window|show', {label}),
      setFocus: () => invoke('plugin:window|set_focus', {label}),
      close: () => invoke('plugin:window|close', {label}),
    };
  }

  window.__SHELL_INTERNALS__ = {emit};
  window.__SHELL__ = {
    core: {invoke},
    event: {listen},
    window: {getCurrentWindow},
  };
})();
