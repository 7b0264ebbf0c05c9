// References for the import tests: `node import_oracle.mjs <command> FILE...` writes one
// JSON value to stdout.
//   har FILE...   -> one boolean per file: har-validator (Debian's node-har-validator, found
//                    through NODE_PATH=/usr/share/nodejs) accepts the log
//   openapi FILE  -> null when @apidevtools/swagger-parser cannot parse the document, else
//                    one [query names, header names] pair per operation of the seven
//                    methods, in path order and get, post, put, patch, delete, head,
//                    options order; parameters are the path-level ones replaced by the
//                    operation's own of the same name and location, in-document `$ref`s
//                    followed, references to other files left out.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const uiRequire = createRequire(path.join(here, '../../ui/package.json'));
const [command, file, ...more] = process.argv.slice(2);

const pointer = (doc, ref) => {
  let v = doc;
  for (const raw of ref.slice(1).split('/').slice(1)) {
    const token = raw.replaceAll('~1', '/').replaceAll('~0', '~');
    if (v === null || typeof v !== 'object' || !(token in v)) return undefined;
    v = v[token];
  }
  return v;
};

const resolve = (doc, value) => {
  for (let hop = 0; hop < 8; hop++) {
    const ref = value && typeof value === 'object' ? value.$ref : undefined;
    if (typeof ref !== 'string' || !ref.startsWith('#')) return value;
    const target = pointer(doc, ref);
    if (target === undefined) return value;
    value = target;
  }
  return value;
};

const operations = (doc) => {
  const out = [];
  for (const [, listed] of Object.entries(doc.paths ?? {})) {
    const item = resolve(doc, listed);
    if (!item || typeof item !== 'object') continue;
    const shared = Array.isArray(item.parameters) ? item.parameters : [];
    for (const method of ['get', 'post', 'put', 'patch', 'delete', 'head', 'options']) {
      if (!(method in item)) continue;
      const op = item[method];
      let params = shared.map((p) => resolve(doc, p));
      for (const listed of Array.isArray(op?.parameters) ? op.parameters : []) {
        const p = resolve(doc, listed);
        params = params.filter((q) => !(q?.name === p?.name && q?.in === p?.in));
        params.push(p);
      }
      const local = params.filter((p) => p && typeof p === 'object' && !('$ref' in p));
      const names = (where) => local.filter((p) => p.in === where).map((p) => p.name ?? '');
      out.push([names('query'), names('header')]);
    }
  }
  return out;
};

let out;
if (command === 'har') {
  const validator = createRequire(import.meta.url)('har-validator');
  out = [];
  for (const f of [file, ...more]) {
    out.push(await validator.har(JSON.parse(readFileSync(f, 'utf8'))).then(() => true, () => false));
  }
} else if (command === 'openapi') {
  const SwaggerParser = uiRequire('@apidevtools/swagger-parser');
  try {
    out = operations(await SwaggerParser.parse(file));
  } catch {
    out = null;
  }
} else {
  throw new Error(`unknown command ${command}`);
}
process.stdout.write(JSON.stringify(out));
