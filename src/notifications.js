// The notifications page: lists notifications as cards (newest on top), dismisses them on every device through
// the shell, removes those dismissed anywhere else, and closes its own window once the list has stayed empty.
//
// A card goes on the list whole, with its rendered texts. Rendering takes a while (content.js), so each
// notification first waits among the arriving ones, and cards go on the list in the order their notifications
// came, whatever order their rendering ends in.
//
// The list has no limit, but what its cards hold together is bounded (content.js's page budget): the newest cards
// are formatted, older ones are collapsed behind a line that shows them again on demand, and a card that leaves
// gives its share back.

import { createPageBudget, el, renderMarkdown, shortText } from './content.js';

const EMPTY_CLOSE_DELAY_MS = 1500;
const CARD_LEAVE_MS = 300;

// The listed records, in order of arrival: one card each.
const notifications = [];
// The card of each listed record: the page finds its cards by reference, never by searching the document,
// where rendered notifications could hold look-alikes.
const cards = new Map();
// Notifications being rendered, in order of arrival: { record, contents (once rendered), done (settles the
// promise of listNotification) }.
const arriving = [];
// What the listed cards hold together; and the rendered contents of each listed record, whose share of it the
// record gives back when its card leaves.
const page = createPageBudget();
const renderedContents = new Map();
// Whether the window has been shown: cards listed before are painted before it appears and do not slide in (the
// page is offscreen until then, and its animations would only start as the window appears).
let shown = false;
// The line saying how many notifications the shell dropped before the page listened (null while there is none).
let droppedLine = null;
let droppedCount = 0;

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

// Takes the record with that id out of the list; gives its card, or null when none was listed.
function takeOutOfList(messageId) {
    const index = notifications.findIndex((record) => record.messageId === messageId);
    if (index === -1) return null;
    const [record] = notifications.splice(index, 1);
    const card = cards.get(record) ?? null;
    cards.delete(record);
    page.release(renderedContents.get(record));
    renderedContents.delete(record);
    return card;
}

function isKnown(messageId) {
    const same = (record) => record.messageId === messageId;
    return notifications.some(same) || arriving.some((entry) => same(entry.record));
}

function renderNotifications() {
    countBadge.textContent = String(notifications.length);
    if (arriving.length > 0) notificationsList.setAttribute('aria-busy', 'true');
    else notificationsList.removeAttribute('aria-busy');
    if (notifications.length > 0) {
        emptyState.style.display = 'none';
        return;
    }
    emptyState.style.display = 'block';
    // A notification still arriving keeps the window open: the timer starts once nothing is listed or arriving.
    // Never cancelled: each timer looks at the list when it fires.
    if (arriving.length > 0) return;
    setTimeout(() => {
        if (notifications.length === 0 && arriving.length === 0) closeWindow();
    }, EMPTY_CLOSE_DELAY_MS);
}

function removeCardLater(card) {
    setTimeout(() => {
        if (card) card.remove();
        renderNotifications();
    }, CARD_LEAVE_MS);
}

// Makes the record's card with its rendered body (and context) and puts it on top.
function addNotificationCard(notification, contents) {
    emptyState.style.display = 'none';

    const hasContext = contents.length > 1;
    const button = el('button', { class: 'dismiss-btn' }, ['Dismiss']);
    const card = el('div', { class: 'notification-card' }, [
        el('div', { class: 'notification-header' }, [
            el('div', { class: 'notification-title' }, [shortText(notification.title ?? '')]),
            el('div', { class: 'notification-time' }, [formatTime(notification.timestamp)]),
        ]),
        el('div', { class: 'notification-body md-content' }, [contents[0]]),
        ...(hasContext ? [el('div', { class: 'notification-context md-content' }, [contents[1]])] : []),
        el('div', { class: 'notification-dismiss' }, [button]),
    ]);
    // Set through the DOM rather than the markup: an id may hold quotes.
    card.dataset.id = notification.messageId;
    if (!shown) card.classList.add('at-open');
    button.dataset.id = notification.messageId;

    notificationsList.insertBefore(card, notificationsList.firstChild);
    cards.set(notification, card);
    button.addEventListener('click', () => dismissNotification(notification.messageId, card));
    renderNotifications();
}

// Lists, in order of arrival, the notifications whose rendering is done, up to the first one still rendering.
function listArrived() {
    while (arriving.length > 0 && arriving[0].contents) {
        const { record, contents, done } = arriving.shift();
        notifications.push(record);
        renderedContents.set(record, contents);
        try {
            addNotificationCard(record, contents);
        } catch (error) {
            notifications.splice(notifications.indexOf(record), 1);
            page.release(contents);
            renderedContents.delete(record);
            console.error('Failed to list notification:', error);
        }
        done();
    }
    renderNotifications();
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
        const entry = { record: notification, contents: null, done };
        arriving.push(entry);
        renderNotifications();
        renderMarkdown(texts, { page, first }).then((contents) => {
            entry.contents = contents;
            if (arriving.includes(entry)) listArrived();
            else page.release(contents);
        });
    });
}

async function dismissNotification(messageId, card) {
    card.classList.add('dismissing');
    const record = notifications.find((entry) => entry.messageId === messageId);
    const encrypted = record ? record._wasEncrypted === true : false;
    try {
        await invoke('dismiss_notification', { notificationId: messageId, encrypted });
    } catch (error) {
        console.error('Failed to dismiss notification:', error);
    }
    takeOutOfList(messageId);
    removeCardLater(card);
}

function removeNotificationById(id) {
    // One still arriving never appears.
    const waiting = arriving.findIndex((entry) => entry.record.messageId === id);
    if (waiting !== -1) {
        arriving.splice(waiting, 1)[0].done();
        listArrived();
        return;
    }
    if (!notifications.some((record) => record.messageId === id)) return;
    const card = takeOutOfList(id);
    if (card) card.classList.add('dismissing');
    removeCardLater(card);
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
