// The parts busboy reads from multipart/form-data bodies, for the capture tests.
// argv[2]: a JSON list of {"content_type": ..., "body": <file>}; prints a JSON list with,
// per body, {"parts": [{name, filename, type, size, sha256}, ...]} or {"error": text}.
// File names are kept as sent (preservePath) and read as UTF-8; no limit applies.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import busboy from 'busboy';

function partsOf(contentType, body) {
  return new Promise((resolve) => {
    const parts = [];
    let bb;
    try {
      bb = busboy({
        headers: { 'content-type': contentType },
        preservePath: true,
        defParamCharset: 'utf8',
        limits: { fieldNameSize: Infinity, fieldSize: Infinity, fields: Infinity, fileSize: Infinity, files: Infinity, parts: Infinity },
      });
    } catch (e) {
      resolve({ error: String(e.message) });
      return;
    }
    bb.on('field', (name, value, info) => {
      const bytes = Buffer.from(value, 'utf8');
      parts.push({ name: name ?? '', filename: null, type: info.mimeType, size: bytes.length,
                   sha256: createHash('sha256').update(bytes).digest('hex') });
    });
    bb.on('file', (name, stream, info) => {
      const part = { name: name ?? '', filename: info.filename ?? null, type: info.mimeType, size: 0, sha256: '' };
      parts.push(part);
      const hash = createHash('sha256');
      stream.on('data', (chunk) => { hash.update(chunk); part.size += chunk.length; });
      stream.on('end', () => { part.sha256 = hash.digest('hex'); });
    });
    bb.on('error', (e) => resolve({ error: String(e.message) }));
    bb.on('close', () => resolve({ parts }));
    bb.end(body);
  });
}

const results = [];
for (const item of JSON.parse(readFileSync(process.argv[2], 'utf8'))) {
  results.push(await partsOf(item.content_type, readFileSync(item.body)));
}
console.log(JSON.stringify(results));
