// The notifications page: lists notifications as cards (newest on top), dismisses them on every device through
// the shell, removes those dismissed anywhere else, and closes its own window once the list has stayed empty.
//
// A card goes on the list whole, with its rendered texts. Rendering takes a while (content.js), so each
// notification first waits among the arriving ones, and cards go on the list in the order their notifications
// came, whatever order their rendering ends in. A burst of any size is listed in slices of a few milliseconds,
// each a task of its own, so that every other window of the program (one web process serves them all) answers
// while a backlog is listed.
//
// The list has no limit, but what its cards hold together is bounded (page-budget.js): what costs most and is
// oldest is collapsed behind a line that shows it again on demand, and a card that leaves gives its share back.
//
// Every step finds what it needs by id: the listed records, the cards and the arriving notifications sit in maps
// beside the order of arrival, so no step searches the whole list.

import { createPageBudget, el, renderMarkdown, shortText } from './content.js';

const EMPTY_CLOSE_DELAY_MS = 1500;
const CARD_LEAVE_MS = 300;
// How long one slice of listing may hold the page's thread before it gives it back; and how often the cards made
// meanwhile go into the list while a backlog is listed. Each change to a long list costs the engine a pass over
// the whole list, so a backlog goes in a few times a second, not at every slice.
const SLICE_MS = 8;
const BATCH_MS = 200;

// The listed records by messageId, in order of arrival: one card each; its size is the count in the badge.
const notifications = new Map();
// The card of each listed record, by messageId: { card, share, encrypted }. The page finds its cards by
// reference, never by searching the document, where rendered notifications could hold look-alikes.
const cards = new Map();
// Notifications being rendered: by messageId, and in order of arrival ({ record, share (once rendered), done
// (settles the promise of listNotification), gone (removed while arriving), first }).
const arriving = new Map();
const arrivalOrder = [];
let arrivalHead = 0;
// What the listed cards hold together.
const page = createPageBudget();
// Whether the window has been shown: cards listed before are painted before it appears and do not slide in (the
// page is offscreen until then, and its animations would only start as the window appears).
let shown = false;
// The line saying how many notifications the shell dropped before the page listened (null while there is none).
let droppedLine = null;
let droppedCount = 0;
// A slice of listing waits for its turn; the cards made, in order of arrival, wait for the next batch.
let sliceAsked = false;
const sliceChannel = new MessageChannel();
let madeCards = [];
let lastBatch = 0;

let invoke;
let listen;
let appWindow;
let notificationsList;
let emptyState;
let countBadge;

function formatTime(timestamp) {
    const diff = Date.now() - timestamp;
    if (diff < 60000) return 'just now';
    if (diff < 3600000) return `${Math.floor(diff / 60000)}m ago`;
    return new Date(timestamp).toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
}

// A notification can reach the page as it decides to close: the close is then refused and the list looked at
// again.
function closeWindow() {
    Promise.resolve(appWindow.closeIfSeen())
        .then((closed) => {
            if (closed === false) renderNotifications();
        })
        .catch(() => {});
}

// Takes the record with that id out of the list and gives its share of the page back; gives its card's entry
// ({ card, button, share, encrypted }), or null when none was listed.
function takeOutOfList(messageId) {
    const listed = cards.get(messageId);
    if (!notifications.delete(messageId) || !listed) return null;
    cards.delete(messageId);
    page.release(listed.share);
    return listed;
}

const isKnown = (messageId) => notifications.has(messageId) || arriving.has(messageId);

function renderNotifications() {
    countBadge.textContent = String(notifications.size);
    if (arriving.size > 0) notificationsList.setAttribute('aria-busy', 'true');
    else notificationsList.removeAttribute('aria-busy');
    if (notifications.size > 0) {
        emptyState.style.display = 'none';
        return;
    }
    emptyState.style.display = 'block';
    // A notification still arriving keeps the window open: the timer starts once nothing is listed or arriving.
    // Never cancelled: each timer looks at the list when it fires.
    if (arriving.size > 0) return;
    setTimeout(() => {
        if (notifications.size === 0 && arriving.size === 0) closeWindow();
    }, EMPTY_CLOSE_DELAY_MS);
}

// Cards leave the list together: the first to leave slides out for CARD_LEAVE_MS, and those that start to leave
// meanwhile (dismissals from another device come in pieces) go with it, without a slide of their own. A slide
// changes the card's height at every frame, and each change to a long list costs the engine a pass over the whole
// list: sixty slides at once, and sixty removals one after another, kept every other window waiting.
let leaving = null;

function removeCardLater(card) {
    if (leaving) {
        if (card) leaving.push(card);
        return;
    }
    leaving = card ? [card] : [];
    setTimeout(() => {
        for (const gone of leaving) gone.remove();
        leaving = null;
        renderNotifications();
    }, CARD_LEAVE_MS);
}

// A card that starts to leave: it slides out, or goes with the cards already leaving, and can no longer be
// dismissed.
function leave(card, button) {
    card.classList.add('dismissing');
    if (leaving) card.classList.add('along');
    button.disabled = true;
}

// Makes the record's card, its texts built by the page budget (formatted or collapsed), and puts it on top.
function addNotificationCard(notification, share) {
    emptyState.style.display = 'none';

    const hasContext = share.texts.length > 1;
    const body = el('div', { class: 'notification-body md-content' });
    const context = hasContext ? el('div', { class: 'notification-context md-content' }) : null;
    const button = el('button', { class: 'dismiss-btn' }, ['Dismiss']);
    const card = el('div', { class: 'notification-card' }, [
        el('div', { class: 'notification-header' }, [
            el('div', { class: 'notification-title' }, [shortText(notification.title ?? '')]),
            el('div', { class: 'notification-time' }, [formatTime(notification.timestamp)]),
        ]),
        body,
        ...(context ? [context] : []),
        el('div', { class: 'notification-dismiss' }, [button]),
    ]);
    page.build(share, context ? [body, context] : [body]);
    // Set through the DOM rather than the markup: an id may hold quotes.
    card.dataset.id = notification.messageId;
    // Cards listed before the window shows are painted in place, and so are those of a burst but its last: a
    // hundred cards sliding in one after another would keep the page drawing frames for as long as they come.
    if (!shown || arrivalHead < arrivalOrder.length) card.classList.add('at-open');
    button.dataset.id = notification.messageId;

    madeCards.push(card);
    // Whether the notification came encrypted travels with its card: its dismissal never depends on finding the
    // record again at click time.
    const encrypted = notification._wasEncrypted === true;
    cards.set(notification.messageId, { card, button, share, encrypted });
    button.addEventListener('click', () => dismissNotification(notification.messageId, card, button, encrypted));
}

function askSlice() {
    if (sliceAsked) return;
    sliceAsked = true;
    sliceChannel.port2.postMessage(null);
}

// Puts the cards made since the last batch on top of the list, in order of arrival.
function listBatch() {
    // A card removed before its batch (its leave is over, or nearly) is not listed at all.
    for (const card of madeCards) if (!card.classList.contains('dismissing')) notificationsList.insertBefore(card, notificationsList.firstChild);
    madeCards = [];
    lastBatch = performance.now();
    renderNotifications();
}

// Makes, in order of arrival, the cards of the notifications whose rendering is done, up to the first one still
// rendering, for at most SLICE_MS; the rest in the next slice. They go into the list when no more is ready, or
// BATCH_MS after the last batch. The notification the page opens with is listed on its own.
function listArrived() {
    sliceAsked = false;
    const started = performance.now();
    let first = false;
    let more = false;
    while (arrivalHead < arrivalOrder.length) {
        const entry = arrivalOrder[arrivalHead];
        if (!entry.gone && !entry.share) break;
        arrivalOrder[arrivalHead++] = undefined;
        if (entry.gone) continue;
        const { record, share, done } = entry;
        arriving.delete(record.messageId);
        notifications.set(record.messageId, record);
        try {
            addNotificationCard(record, share);
        } catch (error) {
            notifications.delete(record.messageId);
            cards.delete(record.messageId);
            page.release(share);
            console.error('Failed to list notification:', error);
        }
        done();
        first = entry.first;
        if (first || performance.now() - started >= SLICE_MS) {
            more = true;
            askSlice();
            break;
        }
    }
    // What was taken from the front is dropped once it is most of the array.
    if (arrivalHead > 1024 && arrivalHead * 2 > arrivalOrder.length) {
        arrivalOrder.splice(0, arrivalHead);
        arrivalHead = 0;
    }
    if (first || !more || performance.now() - lastBatch >= BATCH_MS) listBatch();
}

// Renders a record's texts and lists it once every notification that came before it is listed; a value that is
// no record is refused at once. The promise settles once the card is listed (or the notification was removed
// while it was arriving).
function listNotification(notification, first = false) {
    if (notification === null || typeof notification !== 'object' || Array.isArray(notification)) {
        throw new TypeError('notification is not a record');
    }
    const hasContext = typeof notification.context === 'string' && notification.context !== '';
    const texts = [{ text: notification.body }, ...(hasContext ? [{ text: notification.context }] : [])];
    return new Promise((done) => {
        const entry = { record: notification, share: null, done, gone: false, first };
        arriving.set(notification.messageId, entry);
        arrivalOrder.push(entry);
        renderNotifications();
        renderMarkdown(texts, { page, first }).then((share) => {
            entry.share = share;
            if (entry.gone) page.release(share);
            else askSlice();
        });
    });
}

async function dismissNotification(messageId, card, button, encrypted) {
    // A card already leaving (dismissed here or on another device) is not dismissed again.
    if (card.classList.contains('dismissing')) return;
    leave(card, button);
    try {
        await invoke('dismiss_notification', { notificationId: messageId, encrypted });
    } catch (error) {
        console.error('Failed to dismiss notification:', error);
    }
    // Unless the record left meanwhile and came again with a card of its own.
    if (cards.get(messageId)?.card === card) takeOutOfList(messageId);
    removeCardLater(card);
}

function removeNotificationById(id) {
    // One still arriving never appears.
    const entry = arriving.get(id);
    if (entry) {
        arriving.delete(id);
        entry.gone = true;
        if (entry.share) page.release(entry.share);
        entry.done();
        askSlice();
        renderNotifications();
        return;
    }
    if (!notifications.has(id)) return;
    const listed = takeOutOfList(id);
    if (listed) leave(listed.card, listed.button);
    removeCardLater(listed?.card);
}

// Settles once the notification's card is complete, or at once when there is none.
function loadInitialNotification() {
    const text = new URLSearchParams(window.location.search).get('notification');
    let rendered = Promise.resolve();
    if (text) {
        try {
            rendered = listNotification(JSON.parse(text), true);
        } catch (error) {
            console.error('Failed to parse initial notification:', error);
        }
    }
    renderNotifications();
    return rendered;
}

// Shows (or updates) the line saying how many notifications the shell could not hand to the page.
function showDropped(count) {
    droppedCount += count;
    const text = droppedCount === 1 ? '1 notification was not shown' : `${droppedCount} notifications were not shown`;
    if (droppedLine) {
        droppedLine.textContent = text;
        return;
    }
    droppedLine = el('div', { class: 'notifications-dropped' }, [text]);
    notificationsList.insertBefore(droppedLine, notificationsList.firstChild);
}

async function setupListeners() {
    await listen('add-notification', (event) => {
        // The shell's count of the events it dropped before this handler listened: no notification.
        if (event && event.payload === null && Number.isSafeInteger(event.dropped)) {
            if (event.dropped > 0) showDropped(event.dropped);
            return;
        }
        try {
            const payload = event.payload;
            const notification = typeof payload === 'string' ? JSON.parse(payload) : payload;
            if (notification && isKnown(notification.messageId)) return;
            listNotification(notification);
        } catch (error) {
            console.error('Failed to handle add-notification:', error);
        }
    });
    await listen('remove-notification', (event) => removeNotificationById(event.payload));
}

function start() {
    sliceChannel.port1.onmessage = listArrived;
    try {
        ({ invoke } = window.__SHELL__.core);
        ({ listen } = window.__SHELL__.event);
        appWindow = window.__SHELL__.window.getCurrentWindow();
        notificationsList = document.getElementById('notifications-list');
        emptyState = document.getElementById('empty-state');
        countBadge = document.getElementById('count-badge');
    } catch (error) {
        console.error(error);
        return;
    }

    const rendered = loadInitialNotification();
    setupListeners().catch((error) => console.error('Failed to register listeners:', error));

    // Two frames after the first card is complete: the window appears only once the list has been painted.
    rendered.then(() => {
        requestAnimationFrame(() => {
            requestAnimationFrame(() => {
                shown = true;
                Promise.resolve(appWindow.show())
                    .then(() => appWindow.setFocus())
                    .catch(() => {});
            });
        });
    });
}

start();
