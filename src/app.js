// The question dialog page: reads its question from the address, renders it, sends the answer or the skip
// through the shell and closes its own window afterwards, or when any device has answered the question.
import { endWorkerWhenIdle, shortText } from './content.js';
import { renderDialog, showSuccess } from './dialog.js';

const SUCCESS_CLOSE_DELAY_MS = 2000;
const DISMISSED_CLOSE_DELAY_MS = 3000;

let currentQuestionId = null;
let wasEncrypted = false;

let listen;
let invoke;
let getCurrentWindow;
let dialogContainer;
let dismissedContainer;
let dismissedDevice;

function nextAnimationFrame() {
    return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

function closeWindowLater(delayMs) {
    setTimeout(() => {
        // A window that is already gone has nothing left to close.
        Promise.resolve(getCurrentWindow().close()).catch(() => {});
    }, delayMs);
}

async function sendAnswer(answer, failureText, successMessage) {
    try {
        await invoke('submit_answer', { questionId: currentQuestionId, ...answer, encrypted: wasEncrypted });
    } catch (error) {
        // The dialog stays as it is, with the person's input, so a second press tries again.
        console.error(failureText, error);
        return;
    }
    showSuccess(dialogContainer, successMessage);
    closeWindowLater(SUCCESS_CLOSE_DELAY_MS);
}

function handleSubmit(selectedValues, otherText, subAnswers) {
    return sendAnswer(
        {
            selectedValues,
            otherText: otherText ? otherText : null,
            skipped: false,
            subAnswers: subAnswers ? subAnswers : null,
        },
        'Submit failed:',
    );
}

function handleSkip() {
    return sendAnswer(
        { selectedValues: [], otherText: null, skipped: true, subAnswers: null },
        'Skip failed:',
        'Question skipped',
    );
}

function handleDismissQuestion(event) {
    const answer = event ? event.payload : null;
    if (!answer || currentQuestionId === null || currentQuestionId === undefined) return;
    if (answer.questionId !== currentQuestionId) return;
    dialogContainer.style.display = 'none';
    dismissedContainer.style.display = 'block';
    dismissedDevice.replaceChildren('Answered by: ', shortText(answer.respondedFrom));
    closeWindowLater(DISMISSED_CLOSE_DELAY_MS);
}

async function showQuestion(questionText) {
    try {
        const question = JSON.parse(questionText);
        currentQuestionId = question.messageId;
        dismissedContainer.style.display = 'none';
        dialogContainer.style.display = 'block';
        let windowIsShown;
        const windowShown = new Promise((resolve) => (windowIsShown = resolve));
        await renderDialog(dialogContainer, question, { onSubmit: handleSubmit, onSkip: handleSkip }, windowShown);
        endWorkerWhenIdle();
        // Two frames: the window appears only once the rendered dialog has been painted.
        await nextAnimationFrame();
        await nextAnimationFrame();
        const appWindow = getCurrentWindow();
        await appWindow.show();
        windowIsShown();
        await appWindow.setFocus();
    } catch (error) {
        console.error('Failed to parse question from URL:', error);
        dialogContainer.innerHTML =
            '<p style="color: red; padding: 24px;">Failed to load question data.</p>';
    }
}

async function init() {
    try {
        ({ listen } = window.__SHELL__.event);
        ({ invoke } = window.__SHELL__.core);
        ({ getCurrentWindow } = window.__SHELL__.window);
        dialogContainer = document.getElementById('dialog-container');
        dismissedContainer = document.getElementById('dismissed-container');
        // Looked up once, before any content of the question is on the page.
        dismissedDevice = document.getElementById('dismissed-device');
    } catch (error) {
        console.error(error);
        return;
    }

    const params = new URLSearchParams(window.location.search);
    const questionText = params.get('question');
    wasEncrypted = params.get('encrypted') === 'true';

    if (questionText) {
        await showQuestion(questionText);
    }

    try {
        await listen('dismiss-question', handleDismissQuestion);
    } catch (error) {
        console.error(error);
    }
}

init();
