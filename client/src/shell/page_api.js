// The page API: every page gets `__SHELL__` before its own scripts run.
//
// Page -> native: window.webkit.messageHandlers.vorn.postMessage({cmd, args}) answers with a promise that
// resolves with the command's result or rejects with its error text.
// Native -> page: window.__SHELL_INTERNALS__.emit(eventName, payload) calls the handlers listening to that event;
// the events sent before the page listened for their name come in the reply to its listen. When the window
// had to drop some of them, each handler that takes them is first called with {event, id, payload: null,
// dropped: <count>}.
//
// A page that closes its own window when it has nothing left to show uses `closeIfSeen` of its window: the
// native side grants that close only when it has handed the page no event beyond those the page counts here,
// so an event on its way as the page decides keeps the window open (the promise gives false) and the page
// looks again.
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
  // The events the native side has handed to this page, as they came or kept for a listen: each is counted once,
  // whether a handler takes it or none does.
  let seen = 0;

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
      const events = Array.isArray(reply?.events) ? reply.events : [];
      seen += events.length;
      for (const text of events) {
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
    seen += 1;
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

  // Every event counted has reached its handlers: none waits in the queue of a listen under way.
  function handedToHandlers() {
    for (const handlers of listeners.values()) {
      for (const entry of handlers.values()) {
        if (entry.queue) return false;
      }
    }
    return true;
  }

  // Resolves with true when the window closes, false when an event reached the page since it looked (or still
  // waits for a handler): the page then has something new to look at.
  function closeIfSeen(label) {
    if (!handedToHandlers()) return Promise.resolve(false);
    return invoke('plugin:window|close', {label, seen});
  }

  function getCurrentWindow() {
    const label = window.__SHELL_WINDOW_LABEL__;
    return {
      label,
      show: () => invoke('plugin:window|show', {label}),
      setFocus: () => invoke('plugin:window|set_focus', {label}),
      close: () => invoke('plugin:window|close', {label}),
      closeIfSeen: () => closeIfSeen(label),
    };
  }

  window.__SHELL_INTERNALS__ = {emit};
  window.__SHELL__ = {
    core: {invoke},
    event: {listen},
    window: {getCurrentWindow},
  };
})();
