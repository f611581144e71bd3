// Renders one question into the dialog: the frame (title bar, badges, context, error line, footer), the option
// groups with their preview panels, the single question's free text and the stepper of a batch question.
//
// The dialog is built element by element and every control it reads later (options, free texts, buttons) is
// held by reference from the moment it is made: the answer never depends on a look-up that content rendered
// from the question could match. The question's Markdown is rendered off the page's thread and put in place
// once it is ready (see content.js).
import { el, renderMarkdown, shortText } from './content.js';

const INPUT_GUARD_MS = 500;
const ERROR_VISIBLE_MS = 5000;
const DEFAULT_SUCCESS_MESSAGE = 'Response submitted successfully!';

// What an option's card and a batch step cost the page besides their texts (their elements, their markup and
// the lines they take), charged to the message's budget: thousands of them leave their texts plain.
const CARD_COST = Object.freeze({ tags: 8, chars: 200, lines: 1 });
const STEP_COST = Object.freeze({ tags: 16, chars: 500, lines: 4 });

const activeElementOf = Object.getOwnPropertyDescriptor(Document.prototype, 'activeElement').get;
const pageDocument = document;

// While true, Enter and Space on the footer are swallowed (and after it, those pressed before the guard's end): a
// key press meant for another application must not press a button of a dialog that has just taken the focus.
let inputGuardActive = false;

// The error line of the dialog on the page (a page holds one dialog at a time).
let errorLine = null;

function isGiven(text) {
    return text !== undefined && text !== null && text !== '';
}

function hasPreviewPanel(options, allowMultiple) {
    return !allowMultiple && options.some((option) => isGiven(option.preview));
}

// Collects the Markdown texts of the dialog with the elements they go into, to render them all in one go.
class MarkdownSlots {
    constructor() {
        this.slots = [];
    }

    // A div with these attributes whose content will be `text` rendered as Markdown (inline: an option's label).
    block(attributes, text, inline = false) {
        const target = el('div', attributes);
        this.slots.push({ target, text, inline, label: inline });
        return target;
    }

    async fill(charge) {
        const contents = await renderMarkdown(this.slots, { charge });
        this.slots.forEach((slot, index) => slot.target.replaceChildren(contents[index]));
    }
}

// The cards of one option group, with their inputs, in option order. The inputs get their group's name only once
// the dialog is in the page (`nameInputs`): the engine registers a named radio button that is not yet in a
// document at a cost that grows with every other one, so naming thousands of them first takes minutes.
function buildOptionCards(options, inputType, groupName, markdown) {
    return options.map((option, index) => {
        const input = el('input', { type: inputType, id: `${groupName}-${index}` });
        input.value = String(option.value);
        const content = el('div', { class: 'option-content' }, [markdown.block({ class: 'option-label' }, option.label, true)]);
        if (isGiven(option.description)) content.append(markdown.block({ class: 'option-description' }, option.description));
        return { card: el('div', { class: 'option', 'data-index': String(index) }, [input, content]), input };
    });
}

function nameInputs(group) {
    group.cards.forEach(({ input }) => input.setAttribute('name', group.name));
}

// The engine lays out a block's flex-row children at a cost that grows faster than their number (10,000 cards in
// one block took seconds, 20,000 three times that), so past this many the cards go in plain blocks of this many:
// the cost is linear again. The blocks have no box of their own (no margin, padding, border or formatting
// context), so the cards look and space exactly as when they are the group's own children.
const CARDS_PER_BLOCK = 100;

function cardBlocks(cards) {
    const nodes = cards.map((c) => c.card);
    if (nodes.length <= CARDS_PER_BLOCK) return nodes;
    const blocks = [];
    for (let start = 0; start < nodes.length; start += CARDS_PER_BLOCK) {
        blocks.push(el('div', { class: 'options-block' }, nodes.slice(start, start + CARDS_PER_BLOCK)));
    }
    return blocks;
}

// The option group of one question: the cards alone, or the cards beside a preview panel that shows the
// chosen option's preview (each preview is rendered once, up front).
function buildGroup(options, allowMultiple, groupName, markdown) {
    const cards = buildOptionCards(options, allowMultiple ? 'checkbox' : 'radio', groupName, markdown);
    const group = { name: groupName, options, allowMultiple, cards, chosen: new Set(), panel: null, previews: [], shownPreview: 0 };
    if (!hasPreviewPanel(options, allowMultiple)) {
        group.root = el('div', { class: 'options-container', 'data-group-root': groupName }, cardBlocks(cards));
        group.cardsRoot = group.root;
        return group;
    }
    group.previews = options.map((option) => markdown.block({}, option.preview));
    group.panel = el('div', { class: 'preview-content md-content', id: `preview-panel-${groupName}` });
    group.cardsRoot = el('div', { class: 'options-column', 'data-group-root': groupName }, cardBlocks(cards));
    group.root = el('div', { class: 'options-preview-wrapper' }, [
        group.cardsRoot,
        el('div', { class: 'preview-panel' }, [el('div', { class: 'preview-panel-label' }, ['Preview']), group.panel]),
    ]);
    return group;
}

function updatePreviewPanel(group, index) {
    if (!group.panel) return;
    group.shownPreview = index;
    const rendered = group.previews[index];
    group.panel.replaceChildren(...(rendered ? rendered.cloneNode(true).childNodes : []));
}

// Every click on a card, on its own input as much as anywhere else on it, changes the group exactly once. The
// choice is kept here, and the inputs only show it: what the page sends follows the person's clicks alone,
// whatever else might change an input (a same-named radio button elsewhere on the page unchecks it).
// One listener serves the whole group, and a click redraws only the cards whose state it changed, so a group
// of any size costs the same per click.
function wireOptionGroup(group) {
    const { cards, allowMultiple, cardsRoot } = group;
    const indexOfCard = new Map(cards.map(({ card }, index) => [card, index]));
    const showChoice = (indices) =>
        indices.forEach((index) => {
            const { card, input } = cards[index];
            input.checked = group.chosen.has(index);
            card.classList.toggle('selected', group.chosen.has(index));
        });
    const choose = (index) => {
        if (allowMultiple) {
            if (!group.chosen.delete(index)) group.chosen.add(index);
            showChoice([index]);
            return;
        }
        const before = [...group.chosen];
        group.chosen.clear();
        group.chosen.add(index);
        updatePreviewPanel(group, index);
        showChoice([...before, index]);
    };
    cardsRoot.addEventListener('click', (event) => {
        // The card is the nearest ancestor of the clicked node that is one of the group's cards.
        let node = event.target;
        while (node && node !== cardsRoot && !indexOfCard.has(node)) node = node.parentNode;
        const index = node ? indexOfCard.get(node) : undefined;
        if (index !== undefined) choose(index);
    });

    if (group.panel && cards.length > 0) {
        group.chosen.add(0);
        showChoice([0]);
    }
}

// The values of the chosen options, in option order.
function checkedValues(group) {
    return group.options.filter((_, index) => group.chosen.has(index)).map((option) => String(option.value));
}

function trimmedFieldText(field) {
    return field ? field.value.trim() : '';
}

function buildOtherSection(id, rows, placeholder) {
    const field = el('textarea', { class: 'other-input', id, rows: String(rows), placeholder });
    const section = el('div', { class: 'other-section' }, [
        el('label', { class: 'other-label', for: id }, ['Additional Context (optional):']),
        field,
    ]);
    return { section, field };
}

function button(id, classes, text, attributes = {}) {
    return el('button', { id, class: `button ${classes}`, ...attributes }, [text]);
}

function buildSingleQuestion(question, markdown) {
    const group = buildGroup(question.options, question.allowMultiple === true, 'options', markdown);
    const other =
        question.allowOther === true
            ? buildOtherSection('other-input', 3, 'Provide any additional context, clarifications, or notes...')
            : null;
    const skip = button('btn-skip', 'button-secondary', 'Skip');
    const submit = button('btn-submit', 'button-primary', 'Submit Response');
    return {
        group,
        other,
        content: [group.root, ...(other ? [other.section] : [])],
        footer: el('div', { class: 'button-container' }, [skip, submit]),
        skip,
        submit,
        primary: submit,
        fields: other ? [other.field] : [],
    };
}

function wireSingleQuestion(view, question, callbacks) {
    wireOptionGroup(view.group);
    view.submit.addEventListener('click', () => {
        const selectedValues = checkedValues(view.group);
        const otherText = question.allowOther === true ? trimmedFieldText(view.other?.field) : '';
        if (selectedValues.length === 0 && otherText === '') {
            showError('Please select at least one option and/or provide additional context');
            return;
        }
        callbacks.onSubmit(selectedValues, otherText);
    });
    view.skip.addEventListener('click', () => callbacks.onSkip());
}

function buildBatchQuestions(questions, markdown) {
    const steps = questions.map((subQuestion, index) => {
        const header = isGiven(subQuestion.header) ? String(subQuestion.header) : null;
        const tab = el('button', { class: index === 0 ? 'stepper-tab active' : 'stepper-tab', 'data-step': String(index) }, [
            header === null ? `Q${index + 1}` : shortText(header),
        ]);
        const headerBlock = el('div', { class: 'sub-question-header' }, [
            ...(header === null ? [] : [el('span', { class: 'sub-question-chip' }, [shortText(header)])]),
            markdown.block({ class: 'sub-question-text md-content' }, subQuestion.question),
        ]);
        const group = buildGroup(subQuestion.options, subQuestion.allowMultiple === true, `options-${index}`, markdown);
        const other =
            subQuestion.allowOther === false ? null : buildOtherSection(`other-input-${index}`, 2, 'Provide any additional context...');
        const element = el(
            'div',
            { class: index === 0 ? 'sub-question' : 'sub-question stepper-step-hidden', id: `sub-question-${index}`, 'data-index': String(index) },
            [headerBlock, group.root, ...(other ? [other.section] : [])],
        );
        return { subQuestion, tab, group, field: other ? other.field : null, element };
    });
    const body = el('div', { class: 'stepper-body' }, steps.map((step) => step.element));
    const skip = button('btn-skip', 'button-secondary', 'Skip');
    const prev = button('btn-prev', 'button-secondary', 'Previous', { style: 'display: none;' });
    const next = button('btn-next', 'button-primary', 'Next');
    return {
        steps,
        body,
        content: [el('div', { class: 'stepper-tabs' }, steps.map((step) => step.tab)), body],
        footer: el('div', { class: 'button-container stepper-footer' }, [skip, prev, next]),
        skip,
        prev,
        next,
        primary: next,
        fields: steps.flatMap((step) => (step.field ? [step.field] : [])),
    };
}

function responseTypeOf(hasSelection, hasText) {
    if (hasSelection) return hasText ? 'selection_with_context' : 'selection';
    return hasText ? 'context_only' : 'none';
}

function collectBatchAnswers(steps) {
    return steps.map(({ subQuestion, group, field }, index) => {
        const selectedValues = checkedValues(group);
        const otherText = subQuestion.allowOther === false ? '' : trimmedFieldText(field);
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

function initBatchStepper(view, scrollArea, callbacks) {
    const { steps, skip, prev, next } = view;
    const totalSteps = steps.length;
    let currentStep = 0;

    function isStepAnswered(step) {
        return step.group.chosen.size > 0 || trimmedFieldText(step.field) !== '';
    }

    function updateTabState(step, index) {
        step.tab.classList.toggle('active', index === currentStep);
        step.tab.classList.toggle('answered', index !== currentStep && isStepAnswered(step));
    }

    function updateTabStates() {
        steps.forEach(updateTabState);
    }

    // A change or an input inside a step can change that step's mark alone: only its tab is refreshed, so that a
    // key press costs the same however many steps there are.
    const indexOfStep = new Map(steps.map((step, index) => [step.element, index]));
    function updateTabStateAt(event) {
        let node = event.target;
        while (node && node.parentNode !== view.body) node = node.parentNode;
        const index = node ? indexOfStep.get(node) : undefined;
        if (index !== undefined) updateTabState(steps[index], index);
    }

    function updateFooterButtons() {
        skip.style.display = currentStep === 0 ? '' : 'none';
        prev.style.display = currentStep === 0 ? 'none' : '';
        next.textContent = currentStep === totalSteps - 1 ? 'Submit Response' : 'Next';
    }

    function goToStep(target) {
        if (target < 0 || target >= totalSteps) return;
        steps.forEach((step, index) => step.element.classList.toggle('stepper-step-hidden', index !== target));
        currentStep = target;
        updateTabStates();
        updateFooterButtons();
        scrollArea.scrollTop = 0;
    }

    function submit() {
        const answers = collectBatchAnswers(steps);
        const anyAnswer = answers.some((answer) => answer.selectedValues.length > 0 || answer.otherText);
        if (!anyAnswer) {
            showError('Please answer at least one question');
            return;
        }
        callbacks.onSubmit([], null, answers);
    }

    steps.forEach((step, index) => {
        wireOptionGroup(step.group);
        step.tab.addEventListener('click', () => goToStep(index));
    });
    prev.addEventListener('click', () => goToStep(currentStep - 1));
    next.addEventListener('click', () => {
        if (currentStep === totalSteps - 1) submit();
        else goToStep(currentStep + 1);
    });
    skip.addEventListener('click', () => callbacks.onSkip());
    view.body.addEventListener('change', updateTabStateAt);
    view.body.addEventListener('input', updateTabStateAt);

    goToStep(0);
}

function showError(message) {
    const line = errorLine;
    if (!line) return;
    line.textContent = message;
    line.style.display = 'block';
    setTimeout(() => {
        line.style.display = 'none';
    }, ERROR_VISIBLE_MS);
}

function buildBadges(repo) {
    if (!repo) return [];
    const badge = (icon, text) => el('span', { class: 'badge' }, [el('span', { class: 'badge-icon' }, [icon]), ' ', shortText(text)]);
    const badges = [badge('📁', repo.name)];
    if (isGiven(repo.branch)) badges.push(badge('🌿', repo.branch));
    return [el('div', { class: 'meta-row' }, badges)];
}

// The context section, shown at first; its toggle hides and shows the body.
function buildContextSection(context, markdown) {
    const arrow = el('span', { id: 'context-arrow', class: 'arrow open' }, ['▶']);
    const toggle = el('button', { id: 'context-toggle', class: 'context-toggle' }, [arrow, ' Context']);
    const body = el('div', { id: 'context-body', class: 'context-body' }, [markdown.block({ id: 'context-content' }, context)]);
    toggle.addEventListener('click', () => {
        if (body.style.display === 'none') {
            body.style.display = 'block';
            arrow.classList.add('open');
        } else {
            body.style.display = 'none';
            arrow.classList.remove('open');
        }
    });
    return el('div', { class: 'context-section' }, [toggle, body]);
}

function closeOwnWindow() {
    const shell = window.__SHELL__;
    if (shell && shell.window && typeof shell.window.getCurrentWindow === 'function') {
        Promise.resolve(shell.window.getCurrentWindow().close()).catch(() => {});
    } else {
        window.close();
    }
}

const hasFocus = Document.prototype.hasFocus;
const PageEvent = Event;

// Now, on the clock of events' time stamps, which tell when a key was pressed, however late the page gets to it.
function eventClock() {
    return new PageEvent('clock').timeStamp;
}

function delay(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

// Settles once the page has the focus, with when it learned so (on the clock of events' time stamps; no earlier
// than it took it): at once when it has it, else at the window's next focus event.
function pageFocused() {
    return new Promise((resolve) => {
        if (hasFocus.call(pageDocument)) resolve(eventClock());
        else window.addEventListener('focus', () => resolve(eventClock()), { once: true });
    });
}

// The guard runs from the end of rendering for INPUT_GUARD_MS and, when the page shows its window itself
// (`windowShown` settles once it is shown), also until INPUT_GUARD_MS after the window has taken the focus: on
// a busy machine the window may appear, and take the focus, long after rendering ended. A window that never
// takes the focus gets no key presses, so the guard staying on meanwhile costs nothing. A busy page may handle a
// key press after the guard's time is up: the press is judged by when it was made, from its time stamp.
function startInputGuard(footer, windowShown) {
    inputGuardActive = true;
    const renderedAt = eventClock();
    let guardEndsAt = windowShown ? Infinity : renderedAt + INPUT_GUARD_MS;
    footer.addEventListener(
        'keydown',
        (event) => {
            if (event.key !== 'Enter' && event.key !== ' ') return;
            if (!inputGuardActive && event.timeStamp >= guardEndsAt) return;
            event.preventDefault();
            event.stopPropagation();
        },
        true,
    );
    const afterFocus = windowShown
        ? windowShown.then(pageFocused).then((focusedAt) => {
              guardEndsAt = Math.max(renderedAt, focusedAt) + INPUT_GUARD_MS;
              return delay(INPUT_GUARD_MS);
          })
        : null;
    Promise.all([delay(INPUT_GUARD_MS), afterFocus]).then(() => {
        inputGuardActive = false;
    });
}

// Builds and wires the dialog at once; its Markdown follows when rendered. The returned promise settles once
// the rendered texts are in place and the input guard has started (the container is marked busy until then).
// `windowShown`, when the caller shows the dialog's window, is a promise that settles once it is shown.
export function renderDialog(container, question, callbacks, windowShown = null) {
    const isBatch = Array.isArray(question.questions) && question.questions.length > 0;
    // The texts are rendered in reading order, so that a message over its budget loses its formatting at the end
    // (the last options), never the question itself.
    const markdown = new MarkdownSlots();
    const questionText = isBatch ? [] : [markdown.block({ class: 'question md-content' }, question.question)];
    const contextSection = isGiven(question.context) ? [buildContextSection(question.context, markdown)] : [];
    // Built before the container is touched: a question lacking a list throws here and leaves the page as it was.
    const view = isBatch ? buildBatchQuestions(question.questions, markdown) : buildSingleQuestion(question, markdown);
    const closeButton = el('button', { id: 'btn-close', class: 'dialog-close', title: 'Close' }, ['✕']);
    errorLine = el('div', { id: 'error-message', class: 'error-message' });
    const scrollArea = el('div', { class: 'dialog-scroll' }, [
        ...buildBadges(question.repo),
        ...questionText,
        ...contextSection,
        ...view.content,
        errorLine,
    ]);
    const footer = el('div', { class: 'dialog-footer' }, [view.footer]);

    container.setAttribute('aria-busy', 'true');
    container.replaceChildren(
        el('div', { class: 'dialog-titlebar' }, [el('span', { class: 'dialog-titlebar-label' }, ['Human Input Required']), closeButton]),
        scrollArea,
        footer,
    );

    const groups = isBatch ? view.steps.map((step) => step.group) : [view.group];
    groups.forEach(nameInputs);
    if (isBatch) initBatchStepper(view, scrollArea, callbacks);
    else wireSingleQuestion(view, question, callbacks);

    closeButton.addEventListener('click', closeOwnWindow);

    view.fields.forEach((field) => {
        field.addEventListener('keydown', (event) => {
            if (event.key === 'Enter' && event.ctrlKey) view.primary.click();
        });
    });

    const focused = activeElementOf.call(pageDocument);
    if (focused && typeof focused.blur === 'function') focused.blur();

    const cards = groups.reduce((sum, group) => sum + group.cards.length, 0);
    const steps = isBatch ? view.steps.length : 0;
    const charge = {};
    for (const key of Object.keys(CARD_COST)) charge[key] = cards * CARD_COST[key] + steps * STEP_COST[key];
    return markdown.fill(charge).then(() => {
        groups.forEach((group) => updatePreviewPanel(group, group.shownPreview));
        container.removeAttribute('aria-busy');
        startInputGuard(footer, windowShown);
    });
}

export function showSuccess(container, message = DEFAULT_SUCCESS_MESSAGE) {
    container.replaceChildren(
        el('div', { class: 'success-container' }, [
            el('div', { class: 'success-icon' }, ['✓']),
            el('h2', { class: 'success-title' }, [String(message)]),
            el('p', { class: 'success-subtitle' }, ['You can close this window now.']),
        ]),
    );
}
