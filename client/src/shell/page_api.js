// The page API: every page gets `__SHELL__` before its own scripts run.
//
// Page -> native: window.webkit.messageHandlers.vorn.postMessage({cmd, args}) answers with a promise that
// resolves with the command's result or rejects with its error text.
// Native -> page: window.__SHELL_INTERNALS__.emit(eventName, payload) calls the handlers listening to that event.
(function () {
  'use strict';

  const listeners = new Map(); // event name -> Map(handler id -> handler)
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

  // The handler takes part in events only once the native side has accepted the listener.
  async function listen(event, handler) {
    const id = nextHandlerId++;
    await invoke('plugin:event|listen', {event, target: {kind: 'Any'}, handler: id});
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return function unlisten() {
      forget(event, id);
      return invoke('plugin:event|unlisten', {event, eventId: id});
    };
  }

  function emit(event, payload) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const [id, handler] of [...handlers]) {
      try {
        handler({event, id, payload});
      } catch (error) {
        console.error('Event handler failed:', error);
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
