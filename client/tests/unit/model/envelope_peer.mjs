// An independent AES-256-GCM envelope peer built on node's own crypto, for cross-checking the wire format.
//   node envelope_peer.mjs seal <key hex> <plaintext hex>   prints the envelope JSON
//   node envelope_peer.mjs open <key hex> <envelope JSON>   prints the plaintext as hex
// Opening is strict about form: exactly the keys _encrypted, iv, data in that order, canonical base64,
// a 12-byte nonce. Any failure exits non-zero with the reason on standard error.
import { createCipheriv, createDecipheriv, randomBytes } from 'node:crypto';

process.on('uncaughtException', (error) => {
  process.stderr.write(`envelope peer: ${error.message}\n`);
  process.exit(1);
});

const [mode, keyHex, arg] = process.argv.slice(2);
const key = Buffer.from(keyHex, 'hex');
if (key.length !== 32) throw new Error('key must be 32 bytes');

function strictBase64(text) {
  const bytes = Buffer.from(text, 'base64');
  if (bytes.toString('base64') !== text) throw new Error(`not canonical base64: ${text}`);
  return bytes;
}

if (mode === 'seal') {
  const iv = randomBytes(12);
  const cipher = createCipheriv('aes-256-gcm', key, iv);
  const data = Buffer.concat([cipher.update(Buffer.from(arg, 'hex')), cipher.final(), cipher.getAuthTag()]);
  process.stdout.write(JSON.stringify({ _encrypted: true, iv: iv.toString('base64'), data: data.toString('base64') }));
} else if (mode === 'open') {
  const envelope = JSON.parse(arg);
  const keys = Object.keys(envelope).join(',');
  if (keys !== '_encrypted,iv,data' || envelope._encrypted !== true) throw new Error(`not an envelope: ${keys}`);
  if (JSON.stringify(envelope) !== arg) throw new Error('envelope is not compact JSON');
  const iv = strictBase64(envelope.iv);
  if (iv.length !== 12) throw new Error(`nonce of ${iv.length} bytes`);
  const data = strictBase64(envelope.data);
  const decipher = createDecipheriv('aes-256-gcm', key, iv);
  decipher.setAuthTag(data.subarray(data.length - 16));
  const plaintext = Buffer.concat([decipher.update(data.subarray(0, data.length - 16)), decipher.final()]);
  process.stdout.write(plaintext.toString('hex'));
} else {
  throw new Error(`unknown mode ${mode}`);
}
