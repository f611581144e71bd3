// The notifications page: lists notifications as cards (newest on top), dismisses them on every device through
// the shell, removes those dismissed anywhere else, and closes its own window once the list has stayed empty.

const EMPTY_CLOSE_DELAY_MS = 1500;
const CARD_LEAVE_MS = 300;

const notifications = [];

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

// Escapes the way a text node serialises; quotes stay as they are, so the result suits element content only.
function escapeHtml(text) {
    const holder = document.createElement('div');
    holder.textContent = text;
    return holder.innerHTML;
}

function normalizeNewlines(text) {
    if (text === undefined || text === null || text === '') return '';
    return String(text).replace(/\\n/g, '\n');
}

function renderMarkdown(text) {
    if (text === undefined || text === null || text === '') return '';
    const normalized = normalizeNewlines(text);
    const fallback = () => escapeHtml(normalized).replace(/\n/g, '<br>');
    if (typeof marked === 'undefined') return fallback();
    try {
        marked.setOptions({ breaks: true, gfm: true });
        return marked.parse(normalized);
    } catch {
        return fallback();
    }
}

function closeWindow() {
    Promise.resolve(appWindow.close()).catch(() => {});
}

function findCard(messageId) {
    return Array.from(notificationsList.querySelectorAll('.notification-card')).find(
        (card) => card.dataset.id === messageId,
    );
}

function takeOutOfList(messageId) {
    const index = notifications.findIndex((record) => record.messageId === messageId);
    if (index === -1) return false;
    notifications.splice(index, 1);
    return true;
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

function addNotificationCard(notification) {
    emptyState.style.display = 'none';

    const card = document.createElement('div');
    card.className = 'notification-card';
    card.dataset.id = notification.messageId;
    const context =
        typeof notification.context === 'string' && notification.context !== ''
            ? `<div class="notification-context md-content">${renderMarkdown(notification.context)}</div>`
            : '';
    card.innerHTML = `<div class="notification-header">
            <div class="notification-title">${escapeHtml(notification.title)}</div>
            <div class="notification-time">${formatTime(notification.timestamp)}</div>
        </div>
        <div class="notification-body md-content">${renderMarkdown(notification.body)}</div>
        ${context}
        <div class="notification-dismiss"><button class="dismiss-btn">Dismiss</button></div>`;
    // Set through the DOM rather than the markup: an id may hold quotes.
    const button = card.querySelector('.dismiss-btn');
    button.dataset.id = notification.messageId;

    notificationsList.insertBefore(card, notificationsList.firstChild);
    button.addEventListener('click', () => dismissNotification(notification.messageId, card));
    renderNotifications();
}

// Lists a record and makes its card; a value that is no record leaves the list as it was.
function listNotification(notification) {
    if (notification === null || typeof notification !== 'object' || Array.isArray(notification)) {
        throw new TypeError('notification is not a record');
    }
    notifications.push(notification);
    try {
        addNotificationCard(notification);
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
    if (!takeOutOfList(id)) return;
    const card = findCard(id);
    if (card) card.classList.add('dismissing');
    removeCardLater(card);
}

function loadInitialNotification() {
    const text = new URLSearchParams(window.location.search).get('notification');
    if (text) {
        try {
            listNotification(JSON.parse(text));
        } catch (error) {
            console.error('Failed to parse initial notification:', error);
        }
    }
    renderNotifications();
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

    loadInitialNotification();
    setupListeners().catch((error) => console.error('Failed to register listeners:', error));

    // Two frames: the window appears only once the list has been painted.
    requestAnimationFrame(() => {
        requestAnimationFrame(() => {
            Promise.resolve(appWindow.show())
                .then(() => appWindow.setFocus())
                .catch(() => {});
        });
    });
}

start();
