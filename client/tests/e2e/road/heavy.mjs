// Publishes costly messages the way a hostile agent would, straight from node (a text of megabytes does not
// fit in one command-line argument):
//
//   burst TOPIC_URL N PREFIX      N small notifications one after the other, as fast as the server takes them;
//                                 the i-th (from 1) has the id PREFIX-i and the title "Burst i"
//   tables TOPIC_URL N PREFIX     the same with notifications whose body is a table of 60 columns and 95 rows in
//                                 529 bytes (11,718 tags: one message's budget, nearly)
//   notification TOPIC_URL KIND ID  one notification whose body is of the named kind (below)
//   question TOPIC_URL KIND ID    one question whose text is of the named kind:
//       lines   just over what the renderer gets through in its time, then a million line feeds (2.1 MB)
//       rows    a table of 100,000 rows (1.9 MB)
//       wide    a table of 480 columns and 640 one-cell rows (4 KB; 307,200 cells once filled in)
//       title   a paragraph of words under one `title` (the tooltip) of 100 KB
//       marks10k, marks30k  one grapheme cluster: "a" and 10,000 or 30,000 combining acute accents
//       zwj     80,000 emoji joined by zero-width joiners (one cluster)
//       link    a link whose text is one word of 700 KB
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

function question(kind, id) {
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

const TABLE = `|${'h|'.repeat(60)}\n|${'-|'.repeat(60)}\n${'|x\n'.repeat(95)}`;

try {
  if (command === 'burst' || command === 'tables') {
    const [count, prefix] = args;
    const body = command === 'tables' ? TABLE : undefined;
    for (let n = 1; n <= Number(count); n++) await publish(notification(`${prefix}-${n}`, n, body));
  } else if (command === 'notification') {
    const make = questionTexts[args[0]];
    if (!make) throw new Error(`no text of the kind ${args[0]}`);
    await publish(notification(args[1], 1, make()));
  } else if (command === 'question') {
    await publish(question(args[0], args[1]));
  } else {
    console.error('usage: heavy.mjs burst|tables TOPIC_URL N PREFIX | question|notification TOPIC_URL KIND ID');
    process.exit(2);
  }
} catch (error) {
  console.error(`heavy.mjs: ${error.message}`);
  process.exit(1);
}
