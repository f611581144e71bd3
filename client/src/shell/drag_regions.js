// Drag regions of frameless windows. The pages mark them in their style sheets (`-webkit-app-region: drag`
// and `no-drag`), a property the web view drops when it reads CSS, so the rules are read from the sheets when
// the program is built and put in place of the placeholder below. This script runs in a script world of its
// own, where the page's scripts cannot reach its message handler: on a primary press inside a drag region it
// asks the shell to move the window. The shell moves it only while the press it saw itself is still held,
// from where that press was; the message carries nothing.
(function (rules) {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.vornDrag;
  if (!handler || !Array.isArray(rules) || rules.length === 0) return;

  // A selector this web view cannot read never matches, as a rule with it would never apply.
  const readable = new Map();
  function matches(element, selector) {
    let ok = readable.get(selector);
    if (ok === undefined) {
      try {
        element.matches(selector);
        ok = true;
      } catch (error) {
        ok = false;
      }
      readable.set(selector, ok);
    }
    return ok && element.matches(selector);
  }

  function mediaHolds(text) {
    try {
      return window.matchMedia(text).matches;
    } catch (error) {
      return false;
    }
  }

  function supportsHolds(text) {
    try {
      return CSS.supports(text);
    } catch (error) {
      return false;
    }
  }

  // The key a sheet of the application's own origin was embedded under ("/styles.css"); null for others.
  function sheetKey(sheet) {
    if (!sheet.href) return null;
    try {
      const url = new URL(sheet.href);
      if (url.protocol !== location.protocol || url.host !== location.host) return null;
      return decodeURIComponent(url.pathname);
    } catch (error) {
      return null;
    }
  }

  // The rules of the sheets that apply now, in the order the cascade reads them.
  function activeRules() {
    const active = [];
    for (const sheet of Array.from(document.styleSheets)) {
      if (sheet.disabled) continue;
      if (sheet.media && sheet.media.mediaText && !mediaHolds(sheet.media.mediaText)) continue;
      const key = sheetKey(sheet);
      if (key === null) continue;
      for (const rule of rules) {
        if (rule.sheet === key && rule.media.every(mediaHolds) && rule.supports.every(supportsHolds)) {
          active.push(rule);
        }
      }
    }
    return active;
  }

  // Whether a press on `target` is a press on a drag region: the nearest element, the target itself or an
  // ancestor, that a rule matches decides. Among the rules that match one element an important one wins over
  // the others, and otherwise the later one.
  function inDragRegion(target) {
    const active = activeRules();
    if (active.length === 0) return false;
    for (let element = target; element && element.nodeType === 1; element = element.parentElement) {
      let winner = null;
      for (const rule of active) {
        if (!matches(element, rule.selector)) continue;
        if (!winner || rule.important || !winner.important) winner = rule;
      }
      if (winner) return winner.drag;
    }
    return false;
  }

  window.addEventListener(
    'mousedown',
    (event) => {
      if (!event.isTrusted || event.button !== 0 || !inDragRegion(event.target)) return;
      // The press belongs to the window's frame: it selects no text and moves no focus.
      event.preventDefault();
      handler.postMessage('');
    },
    true);
})(/*DRAG_REGIONS*/[]);
