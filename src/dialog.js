// Renders one question into the dialog: the frame (title bar, badges, context, error line, footer), the option
// groups with their preview panels, the single question's free text and the stepper of a batch question.

const INPUT_GUARD_MS = 500;
const ERROR_VISIBLE_MS = 5000;
const DEFAULT_SUCCESS_MESSAGE = 'Response submitted successfully!';

// While true, Enter and Space on the footer are swallowed: a key press meant for another application must not
// press a button of a dialog that has just taken the focus.
let inputGuardActive = false;

function isGiven(text) {
    return text !== undefined && text !== null && text !== '';
}

function escapeHtml(value) {
    return String(value)
        .replace(/&/g, '&amp;')
        .replace(/</g, '&lt;')
        .replace(/>/g, '&gt;')
        .replace(/"/g, '&quot;')
        .replace(/'/g, '&#039;');
}

// Texts that went through JSON encoding twice carry a backslash and "n" where a line feed was meant.
function normalizeNewlines(text) {
    if (!isGiven(text)) return '';
    return String(text).replace(/\\n/g, '\n');
}

function plainTextHtml(text) {
    return escapeHtml(text).replace(/\n/g, '<br>');
}

function renderMarkdown(text, inline = false) {
    if (!isGiven(text)) return '';
    const normalized = normalizeNewlines(text);
    if (typeof marked === 'undefined') return plainTextHtml(normalized);
    try {
        marked.setOptions({ breaks: true, gfm: true });
        return inline ? marked.parseInline(normalized) : marked.parse(normalized);
    } catch {
        return plainTextHtml(normalized);
    }
}

function hasPreviewPanel(options, allowMultiple) {
    return !allowMultiple && options.some((option) => isGiven(option.preview));
}

function buildOptionsHtml(options, inputType, groupName) {
    return options
        .map((option, index) => {
            const description = isGiven(option.description)
                ? `<div class="option-description">${renderMarkdown(option.description)}</div>`
                : '';
            return `<div class="option" data-index="${index}">
                <input type="${inputType}" name="${groupName}" id="${groupName}-${index}" value="${escapeHtml(option.value)}">
                <div class="option-content">
                    <div class="option-label">${renderMarkdown(option.label, true)}</div>
                    ${description}
                </div>
            </div>`;
        })
        .join('');
}

// The option group of one question: the cards alone, or the cards beside a preview panel.
function buildGroupHtml(options, allowMultiple, groupName) {
    const cards = buildOptionsHtml(options, allowMultiple ? 'checkbox' : 'radio', groupName);
    if (!hasPreviewPanel(options, allowMultiple)) {
        return `<div class="options-container" data-group-root="${groupName}">${cards}</div>`;
    }
    const firstPreview = options.length > 0 ? renderMarkdown(options[0].preview) : '';
    return `<div class="options-preview-wrapper">
        <div class="options-column" data-group-root="${groupName}">${cards}</div>
        <div class="preview-panel">
            <div class="preview-panel-label">Preview</div>
            <div class="preview-content md-content" id="preview-panel-${groupName}">${firstPreview}</div>
        </div>
    </div>`;
}

function updatePreviewPanel(panelId, markdown) {
    const panel = document.getElementById(panelId);
    if (!panel) return;
    panel.innerHTML = renderMarkdown(markdown);
}

// Every click on a card, on its own input as much as anywhere else on it, changes the group exactly once.
function wireOptionGroup(container, options, allowMultiple, groupName) {
    const root = container.querySelector(`[data-group-root="${groupName}"]`);
    if (!root) return;
    const cards = Array.from(root.querySelectorAll('.option'));
    const inputs = cards.map((card) => card.querySelector('input'));
    const withPreview = hasPreviewPanel(options, allowMultiple);

    cards.forEach((card, index) => {
        const input = inputs[index];
        card.addEventListener('click', (event) => {
            if (allowMultiple) {
                // A click on the box itself has already flipped it.
                if (event.target !== input) input.checked = !input.checked;
                card.classList.toggle('selected', input.checked);
                return;
            }
            inputs.forEach((other, otherIndex) => {
                other.checked = false;
                cards[otherIndex].classList.remove('selected');
            });
            input.checked = true;
            card.classList.add('selected');
            if (withPreview) updatePreviewPanel(`preview-panel-${groupName}`, options[index].preview);
        });
    });

    if (withPreview && cards.length > 0) {
        inputs[0].checked = true;
        cards[0].classList.add('selected');
    }
}

function checkedValues(container, groupName) {
    return Array.from(container.querySelectorAll(`input[name="${groupName}"]:checked`)).map((input) => input.value);
}

function trimmedFieldText(id) {
    const field = document.getElementById(id);
    return field ? field.value.trim() : '';
}

function renderSingleQuestion(question) {
    return buildGroupHtml(question.options, question.allowMultiple === true, 'options');
}

function wireSingleOptions(container, question) {
    wireOptionGroup(container, question.options, question.allowMultiple === true, 'options');
}

function wireSingleButtons(container, question, callbacks) {
    document.getElementById('btn-submit').addEventListener('click', () => {
        const selectedValues = checkedValues(container, 'options');
        const otherText = question.allowOther === true ? trimmedFieldText('other-input') : '';
        if (selectedValues.length === 0 && otherText === '') {
            showError('Please select at least one option and/or provide additional context');
            return;
        }
        callbacks.onSubmit(selectedValues, otherText);
    });
    document.getElementById('btn-skip').addEventListener('click', () => callbacks.onSkip());
}

function renderBatchQuestions(questions) {
    const tabs = questions
        .map((subQuestion, index) => {
            const label = isGiven(subQuestion.header) ? escapeHtml(subQuestion.header) : `Q${index + 1}`;
            const active = index === 0 ? ' active' : '';
            return `<button class="stepper-tab${active}" data-step="${index}">${label}</button>`;
        })
        .join('');
    const steps = questions
        .map((subQuestion, index) => {
            const hidden = index === 0 ? '' : ' stepper-step-hidden';
            const chip = isGiven(subQuestion.header)
                ? `<span class="sub-question-chip">${escapeHtml(subQuestion.header)}</span>`
                : '';
            const other =
                subQuestion.allowOther === false
                    ? ''
                    : `<div class="other-section">
                    <label class="other-label" for="other-input-${index}">Additional Context (optional):</label>
                    <textarea class="other-input" id="other-input-${index}" rows="2" placeholder="Provide any additional context..."></textarea>
                </div>`;
            return `<div class="sub-question${hidden}" id="sub-question-${index}" data-index="${index}">
                <div class="sub-question-header">
                    ${chip}
                    <div class="sub-question-text md-content">${renderMarkdown(subQuestion.question)}</div>
                </div>
                ${buildGroupHtml(subQuestion.options, subQuestion.allowMultiple === true, `options-${index}`)}
                ${other}
            </div>`;
        })
        .join('');
    return `<div class="stepper-tabs">${tabs}</div><div class="stepper-body">${steps}</div>`;
}

function wireBatchOptions(container, questions) {
    questions.forEach((subQuestion, index) => {
        wireOptionGroup(container, subQuestion.options, subQuestion.allowMultiple === true, `options-${index}`);
    });
}

function responseTypeOf(hasSelection, hasText) {
    if (hasSelection) return hasText ? 'selection_with_context' : 'selection';
    return hasText ? 'context_only' : 'none';
}

function collectBatchAnswers(container, questions) {
    return questions.map((subQuestion, index) => {
        const selectedValues = checkedValues(container, `options-${index}`);
        const otherText = subQuestion.allowOther === false ? '' : trimmedFieldText(`other-input-${index}`);
        let selectedPreview;
        if (subQuestion.allowMultiple !== true && selectedValues.length > 0) {
            const chosen = subQuestion.options.find((option) => String(option.value) === selectedValues[0]);
            if (chosen && isGiven(chosen.preview)) selectedPreview = chosen.preview;
        }
        const record = { questionIndex: index, questionText: subQuestion.question, selectedValues };
        if (otherText !== '') record.otherText = otherText;
        record.responseType = responseTypeOf(selectedValues.length > 0, otherText !== '');
        if (selectedPreview !== undefined) record.selectedPreview = selectedPreview;
        return record;
    });
}

function initBatchStepper(container, questions, callbacks) {
    const totalSteps = questions.length;
    let currentStep = 0;
    const tabs = Array.from(container.querySelectorAll('.stepper-tab'));
    const steps = Array.from(container.querySelectorAll('.sub-question'));
    const body = container.querySelector('.stepper-body');
    const skipButton = document.getElementById('btn-skip');
    const prevButton = document.getElementById('btn-prev');
    const nextButton = document.getElementById('btn-next');

    function isStepAnswered(index) {
        if (checkedValues(container, `options-${index}`).length > 0) return true;
        return trimmedFieldText(`other-input-${index}`) !== '';
    }

    function updateTabStates() {
        tabs.forEach((tab, index) => {
            tab.classList.toggle('active', index === currentStep);
            tab.classList.toggle('answered', index !== currentStep && isStepAnswered(index));
        });
    }

    function updateFooterButtons() {
        skipButton.style.display = currentStep === 0 ? '' : 'none';
        prevButton.style.display = currentStep === 0 ? 'none' : '';
        nextButton.textContent = currentStep === totalSteps - 1 ? 'Submit Response' : 'Next';
    }

    function goToStep(step) {
        if (step < 0 || step >= totalSteps) return;
        steps.forEach((element, index) => element.classList.toggle('stepper-step-hidden', index !== step));
        currentStep = step;
        updateTabStates();
        updateFooterButtons();
        const scrollArea = container.querySelector('.dialog-scroll');
        if (scrollArea) scrollArea.scrollTop = 0;
    }

    function submit() {
        const answers = collectBatchAnswers(container, questions);
        const anyAnswer = answers.some((answer) => answer.selectedValues.length > 0 || answer.otherText);
        if (!anyAnswer) {
            showError('Please answer at least one question');
            return;
        }
        callbacks.onSubmit([], null, answers);
    }

    tabs.forEach((tab, index) => tab.addEventListener('click', () => goToStep(index)));
    prevButton.addEventListener('click', () => goToStep(currentStep - 1));
    nextButton.addEventListener('click', () => {
        if (currentStep === totalSteps - 1) submit();
        else goToStep(currentStep + 1);
    });
    skipButton.addEventListener('click', () => callbacks.onSkip());
    body.addEventListener('change', updateTabStates);
    body.addEventListener('input', updateTabStates);

    goToStep(0);
}

function showError(message) {
    const line = document.getElementById('error-message');
    if (!line) return;
    line.textContent = message;
    line.style.display = 'block';
    setTimeout(() => {
        line.style.display = 'none';
    }, ERROR_VISIBLE_MS);
}

function buildBadgesHtml(repo) {
    if (!repo) return '';
    let badges = `<span class="badge"><span class="badge-icon">📁</span> ${escapeHtml(repo.name)}</span>`;
    if (isGiven(repo.branch)) {
        badges += `<span class="badge"><span class="badge-icon">🌿</span> ${escapeHtml(repo.branch)}</span>`;
    }
    return `<div class="meta-row">${badges}</div>`;
}

const CONTEXT_SECTION_HTML = `<div class="context-section">
    <button id="context-toggle" class="context-toggle"><span id="context-arrow" class="arrow open">▶</span> Context</button>
    <div id="context-body" class="context-body"><div id="context-content"></div></div>
</div>`;

const SINGLE_FOOTER_HTML = `<div class="button-container">
    <button id="btn-skip" class="button button-secondary">Skip</button>
    <button id="btn-submit" class="button button-primary">Submit Response</button>
</div>`;

const BATCH_FOOTER_HTML = `<div class="button-container stepper-footer">
    <button id="btn-skip" class="button button-secondary">Skip</button>
    <button id="btn-prev" class="button button-secondary" style="display: none;">Previous</button>
    <button id="btn-next" class="button button-primary">Next</button>
</div>`;

const OTHER_SECTION_HTML = `<div class="other-section">
    <label class="other-label" for="other-input">Additional Context (optional):</label>
    <textarea class="other-input" id="other-input" rows="3" placeholder="Provide any additional context, clarifications, or notes..."></textarea>
</div>`;

function wireContextToggle() {
    const toggle = document.getElementById('context-toggle');
    if (!toggle) return;
    const body = document.getElementById('context-body');
    const arrow = document.getElementById('context-arrow');
    toggle.addEventListener('click', () => {
        if (body.style.display === 'none') {
            body.style.display = 'block';
            arrow.classList.add('open');
        } else {
            body.style.display = 'none';
            arrow.classList.remove('open');
        }
    });
}

function closeOwnWindow() {
    const shell = window.__SHELL__;
    if (shell && shell.window && typeof shell.window.getCurrentWindow === 'function') {
        Promise.resolve(shell.window.getCurrentWindow().close()).catch(() => {});
    } else {
        window.close();
    }
}

function startInputGuard(footer) {
    inputGuardActive = true;
    footer.addEventListener(
        'keydown',
        (event) => {
            if (!inputGuardActive || (event.key !== 'Enter' && event.key !== ' ')) return;
            event.preventDefault();
            event.stopPropagation();
        },
        true,
    );
    setTimeout(() => {
        inputGuardActive = false;
    }, INPUT_GUARD_MS);
}

export function renderDialog(container, question, callbacks) {
    const isBatch = Array.isArray(question.questions) && question.questions.length > 0;
    const badges = buildBadgesHtml(question.repo);
    // Built before the container is touched: a question lacking a list throws here and leaves the page as it was.
    const mainContent = isBatch ? renderBatchQuestions(question.questions) : renderSingleQuestion(question);
    const questionText = isBatch ? '' : `<div class="question md-content">${renderMarkdown(question.question)}</div>`;
    const contextSection = isGiven(question.context) ? CONTEXT_SECTION_HTML : '';
    const otherSection = !isBatch && question.allowOther === true ? OTHER_SECTION_HTML : '';

    container.innerHTML = `<div class="dialog-titlebar">
        <span class="dialog-titlebar-label">Human Input Required</span>
        <button id="btn-close" class="dialog-close" title="Close">✕</button>
    </div>
    <div class="dialog-scroll">
        ${badges}
        ${questionText}
        ${contextSection}
        ${mainContent}
        ${otherSection}
        <div id="error-message" class="error-message"></div>
    </div>
    <div class="dialog-footer">${isBatch ? BATCH_FOOTER_HTML : SINGLE_FOOTER_HTML}</div>`;

    if (contextSection) document.getElementById('context-content').innerHTML = renderMarkdown(question.context);
    wireContextToggle();

    if (isBatch) {
        wireBatchOptions(container, question.questions);
        initBatchStepper(container, question.questions, callbacks);
    } else {
        wireSingleOptions(container, question);
        wireSingleButtons(container, question, callbacks);
    }

    document.getElementById('btn-close').addEventListener('click', closeOwnWindow);

    container.querySelectorAll('.other-input').forEach((field) => {
        field.addEventListener('keydown', (event) => {
            if (event.key !== 'Enter' || !event.ctrlKey) return;
            const button = document.getElementById('btn-submit') || document.getElementById('btn-next');
            if (button) button.click();
        });
    });

    startInputGuard(container.querySelector('.dialog-footer'));

    if (document.activeElement && typeof document.activeElement.blur === 'function') {
        document.activeElement.blur();
    }
}

export function showSuccess(container, message = DEFAULT_SUCCESS_MESSAGE) {
    container.innerHTML = `<div class="success-container">
        <div class="success-icon">✓</div>
        <h2 class="success-title">${escapeHtml(message)}</h2>
        <p class="success-subtitle">You can close this window now.</p>
    </div>`;
}
