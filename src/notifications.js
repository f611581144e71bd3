// The notifications page: lists notifications as cards (newest on top), dismisses them on every device through
// the shell, removes those dismissed anywhere else, and closes its own window once the list has stayed empty.

import { el, prepareNextRender, renderMarkdown } from './content.js';

const EMPTY_CLOSE_DELAY_MS = 1500;
const CARD_LEAVE_MS = 300;

const notifications = [];
// The card of each listed record: the page finds its cards by reference, never by searching the document,
// where rendered notifications could hold look-alikes.
const cards = new Map();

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

function closeWindow() {
    Promise.resolve(appWindow.close()).catch(() => {});
}

// Takes the record with that id out of the list; gives its card, or null when none was listed.
function takeOutOfList(messageId) {
    const index = notifications.findIndex((record) => record.messageId === messageId);
    if (index === -1) return null;
    const [record] = notifications.splice(index, 1);
    const card = cards.get(record) ?? null;
    cards.delete(record);
    return card;
}

function renderNotifications() {
    countBadge.textContent = String(notifications.length);
    if (notifications.length > 0) {
        emptyState.style.display = 'none';
        return;
    }
    emptyState.style.display = 'block';
    // Never cancelled: each timer looks at the list when it fires.
    setTimeout(() => {
        if (notifications.length === 0) closeWindow();
    }, EMPTY_CLOSE_DELAY_MS);
}

function removeCardLater(card) {
    setTimeout(() => {
        if (card) card.remove();
        renderNotifications();
    }, CARD_LEAVE_MS);
}

// Puts the record's card on top at once; its Markdown follows when rendered (the card is busy until then).
function addNotificationCard(notification) {
    emptyState.style.display = 'none';

    const body = el('div', { class: 'notification-body md-content' });
    const hasContext = typeof notification.context === 'string' && notification.context !== '';
    const context = hasContext ? [el('div', { class: 'notification-context md-content' })] : [];
    const button = el('button', { class: 'dismiss-btn' }, ['Dismiss']);
    const card = el('div', { class: 'notification-card', 'aria-busy': 'true' }, [
        el('div', { class: 'notification-header' }, [
            el('div', { class: 'notification-title' }, [String(notification.title ?? '')]),
            el('div', { class: 'notification-time' }, [formatTime(notification.timestamp)]),
        ]),
        body,
        ...context,
        el('div', { class: 'notification-dismiss' }, [button]),
    ]);
    // Set through the DOM rather than the markup: an id may hold quotes.
    card.dataset.id = notification.messageId;
    button.dataset.id = notification.messageId;

    notificationsList.insertBefore(card, notificationsList.firstChild);
    cards.set(notification, card);
    button.addEventListener('click', () => dismissNotification(notification.messageId, card));
    renderNotifications();

    const texts = [{ text: notification.body }, ...(hasContext ? [{ text: notification.context }] : [])];
    const rendered = renderMarkdown(texts);
    prepareNextRender();
    return rendered.then((contents) => {
        body.replaceChildren(contents[0]);
        if (hasContext) context[0].replaceChildren(contents[1]);
        card.removeAttribute('aria-busy');
    });
}

// Lists a record and makes its card; a value that is no record leaves the list as it was. The promise
// settles once the card's Markdown is in place.
function listNotification(notification) {
    if (notification === null || typeof notification !== 'object' || Array.isArray(notification)) {
        throw new TypeError('notification is not a record');
    }
    notifications.push(notification);
    try {
        return addNotificationCard(notification);
    } catch (error) {
        notifications.splice(notifications.indexOf(notification), 1);
        throw error;
    }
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
            rendered = listNotification(JSON.parse(text));
        } catch (error) {
            console.error('Failed to parse initial notification:', error);
        }
    }
    renderNotifications();
    return rendered;
}

async function setupListeners() {
    await listen('add-notification', (event) => {
        try {
            const payload = event.payload;
            const notification = typeof payload === 'string' ? JSON.parse(payload) : payload;
            if (notification && notifications.some((entry) => entry.messageId === notification.messageId)) return;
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
                Promise.resolve(appWindow.show())
                    .then(() => appWindow.setFocus())
                    .catch(() => {});
            });
        });
    });
}

start();
