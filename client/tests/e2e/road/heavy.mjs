// Publishes costly messages the way a hostile agent would, straight from node (a text of megabytes does not
// fit in one command-line argument):
//
//   burst TOPIC_URL N PREFIX      N small notifications one after the other, as fast as the server takes them;
//                                 the i-th (from 1) has the id PREFIX-i and the title "Burst i"
//   answers TOPIC_URL N PREFIX    N answers (about 200 bytes each) to questions nobody asked, PREFIX-i their
//                                 question ids
//   tables TOPIC_URL N PREFIX     the same with notifications whose body is a table of 60 columns and 95 rows in
//                                 529 bytes (11,718 tags: one message's budget, nearly)
//   words TOPIC_URL N PREFIX      the same with notifications whose body is one word
//   notification TOPIC_URL KIND ID  one notification whose body is of the named kind (below)
//   question TOPIC_URL KIND ID    one question whose text is of the named kind:
//       lines   just over what the renderer gets through in its time, then a million line feeds (2.1 MB)
//       rows    a table of 100,000 rows (1.9 MB)
//       wide    a table of 480 columns and 640 one-cell rows (4 KB; 307,200 cells once filled in)
//       title   a paragraph of words under one `title` (the tooltip) of 100 KB
//       bound-code  fenced code whose server line is just under the program's 2 MiB line bound (or LINE_BOUND
//                   bytes from the environment)
//       bound-cjk   CJK text (three bytes a character, each a %XX in the page address) as large
//       over-bound  the fenced code just over the bound
//       marks10k, marks30k  one grapheme cluster: "a" and 10,000 or 30,000 combining acute accents
//       zwj     80,000 emoji joined by zero-width joiners (one cluster)
//       link    a link whose text is one word of 700 KB
//     or of the named shape: options10k and options40k (10,000 and 40,000 options of the smallest form), steps3k
//     (3,000 steps of 3 of them)
//
// Prints nothing; exit status 1 when the server refuses a message.
const [command, url, ...args] = process.argv.slice(2);

async function publish(text) {
  const response = await fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: text });
  if (response.status !== 200) throw new Error(`publishing was answered with ${response.status}`);
  await response.arrayBuffer();
}

const cell = (n) => String(n).padStart(6, '0');

const questionTexts = {
  lines: () => 'a\n'.repeat(550000) + '\n'.repeat(1000000),
  rows: () => '| row | value |\n|---|---|\n' + Array.from({ length: 100000 }, (_, i) => `| ${cell(i)} | ${cell(i)} |\n`).join(''),
  wide: () => `|${'a|'.repeat(480)}\n|${'-|'.repeat(480)}\n${'|x\n'.repeat(640)}`,
  marks10k: () => `a${'\u0301'.repeat(10000)}`,
  marks30k: () => `a${'\u0301'.repeat(30000)}`,
  zwj: () => `${'\u{1F469}\u200D'.repeat(79999)}\u{1F469}`,
  link: () => `[${'x'.repeat(700000)}](https://example.com/)`,
  title: () => `<abbr title="${'tooltip text '.repeat(8000).slice(0, 100000)}">${'resting here '.repeat(60)}</abbr>`,
};

// The server's line for a published text: the text as a JSON string inside the message event, whose other
// members take under 200 bytes.
const LINE_BOUND = Number(process.env.LINE_BOUND ?? 2 * 1024 * 1024);
const lineBytes = (q) => Buffer.byteLength(JSON.stringify(JSON.stringify(q))) + 200;
const codeUnit = 'for (const line of text.split("\\n")) { if (line.includes("\\"x\\"")) count += 1; } // tally\n';
const sized = (unit, wrap, target) => (q) => {
  // Grows the text by whole units, then by single characters, while the line stays at most `target`.
  let n = 1;
  while (lineBytes(q(wrap(unit.repeat(n * 2)))) <= target) n *= 2;
  let low = n, high = n * 2;
  while (high - low > 1) {
    const mid = (low + high) >> 1;
    if (lineBytes(q(wrap(unit.repeat(mid)))) <= target) low = mid; else high = mid;
  }
  let text = unit.repeat(low);
  for (const c of unit) {
    if (lineBytes(q(wrap(text + c))) > target) break;
    text += c;
  }
  return wrap(text);
};
const fenced = (code) => `The run failed; the log:\n\n\`\`\`\n${code}\`\`\`\n`;
const boundTexts = {
  'bound-code': sized(codeUnit, fenced, LINE_BOUND),
  'bound-cjk': sized('\u6f22\u5b57\u306e\u6587\u7ae0\u3002', (t) => t, LINE_BOUND),
  'over-bound': sized(codeUnit, fenced, LINE_BOUND + 4096),
};

// Questions whose cost is in their options or steps rather than their text: every option of the smallest valid
// form (no text to render at all).
const tinyOptions = (n) => Array.from({ length: n }, () => ({ label: '', value: 'i' }));
const questionShapes = {
  options10k: () => ({ question: 'Pick one', options: tinyOptions(10000) }),
  options40k: () => ({ question: 'Pick one', options: tinyOptions(40000) }),
  steps3k: () => ({ question: '', options: [], questions: Array.from({ length: 3000 }, () => ({ question: '', options: tinyOptions(3) })) }),
};

function question(kind, id) {
  const now = Date.now();
  const record = (text) => ({
    type: 'question', messageId: id, timestamp: now, repo: null, context: '', question: text,
    options: [{ label: 'Yes', value: 'yes' }, { label: 'No', value: 'no' }], allowMultiple: false, allowOther: false,
  });
  if (boundTexts[kind]) return JSON.stringify(record(boundTexts[kind](record)));
  if (questionShapes[kind]) {
    return JSON.stringify({
      type: 'question', messageId: id, timestamp: Date.now(), repo: null, context: '', allowMultiple: false, allowOther: false,
      ...questionShapes[kind](),
    });
  }
  const make = questionTexts[kind];
  if (!make) throw new Error(`no question of the kind ${kind}`);
  return JSON.stringify({
    type: 'question', messageId: id, timestamp: Date.now(), repo: null, context: '', question: make(),
    options: [{ label: 'Yes', value: 'yes' }, { label: 'No', value: 'no' }], allowMultiple: false, allowOther: false,
  });
}

function notification(id, n, body) {
  return JSON.stringify({
    type: 'notification', messageId: id, timestamp: Date.now(), title: `Burst ${n}`,
    body: body ?? `Step **${n}** of the run finished in \`${n % 60} s\`: see the [log](https://example.com/${n}).`,
  });
}

function answer(questionId, n) {
  return JSON.stringify({
    type: 'answer', messageId: `answer-${questionId}`, questionId, timestamp: Date.now(),
    respondedFrom: 'phone-c', selectedValues: ['red'], otherText: `Answer ${n} to a question this desk never saw.`,
    skipped: false,
  });
}

const TABLE = `|${'h|'.repeat(60)}\n|${'-|'.repeat(60)}\n${'|x\n'.repeat(95)}`;

try {
  if (command === 'burst' || command === 'tables' || command === 'words') {
    const [count, prefix] = args;
    const body = { tables: TABLE, words: 'done' }[command];
    for (let n = 1; n <= Number(count); n++) await publish(notification(`${prefix}-${n}`, n, body));
  } else if (command === 'answers') {
    const [count, prefix] = args;
    for (let n = 1; n <= Number(count); n++) await publish(answer(`${prefix}-${n}`, n));
  } else if (command === 'notification') {
    const make = questionTexts[args[0]];
    if (!make) throw new Error(`no text of the kind ${args[0]}`);
    await publish(notification(args[1], 1, make()));
  } else if (command === 'question') {
    await publish(question(args[0], args[1]));
  } else {
    console.error('usage: heavy.mjs burst|tables|words|answers TOPIC_URL N PREFIX | question|notification TOPIC_URL KIND ID');
    process.exit(2);
  }
} catch (error) {
  console.error(`heavy.mjs: ${error.message}`);
  process.exit(1);
}
