// The link opener's page side: `__SHELL__.shell.open`, and links with target "_blank" to web, mail or
// telephone addresses go to the system's handler instead of replacing the page. Every other link's click is
// cancelled here too: the shell would refuse the navigation anyway, but the web view has already connected
// to the link's host by then, which tells whoever runs it that the person clicked.
(function () {
  'use strict';
  const shellApi = window.__SHELL__;
  if (!shellApi) return;

  shellApi.shell = {
    open: (path, openWith) => shellApi.core.invoke('plugin:shell|open', {path, with: openWith}),
  };

  const OPENABLE = /^(https?:\/\/|mailto:|tel:)/;

  // The first link at or above the clicked node; the walk ends there.
  function linkOf(event) {
    let node = event.target;
    while (node && !(node.nodeType === 1 && node.localName === 'a')) node = node.parentNode;
    return node;
  }

  function onClick(event) {
    const node = linkOf(event);
    if (!node) return;
    const href = typeof node.href === 'string' ? node.href : '';
    if (href !== '' && OPENABLE.test(href) && node.target === '_blank') {
      shellApi.core.invoke('plugin:shell|open', {path: href}).catch((error) => {
        console.error('Opening the link failed:', error);
      });
    }
    event.preventDefault();
  }

  // A middle click fires no "click" but would still open the link, in a window the shell refuses.
  function onAuxClick(event) {
    if (linkOf(event)) event.preventDefault();
  }

  function install() {
    if (!document.body) return;
    document.body.addEventListener('click', onClick, true);
    document.body.addEventListener('auxclick', onAuxClick, true);
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', install, true);
  } else {
    install();
  }
})();
