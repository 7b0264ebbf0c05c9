// graphql-js's side of bench_graphql_schema: warm medians of JSON.parse + buildClientSchema
// on an introspection answer, and of buildSchema(sdl, {assumeValidSDL: true}) on its printed
// SDL, which it also writes for the engine's side; then of parse + validate on four documents
// (the introspection query, every Query field two levels deep, 1,000 and 10,000 chained
// fragments), which it writes as a JSON array for the engine's side.
//
//   node bench/graphql_schema.mjs <introspection.json> <sdl-out-file> <runs> <documents-out-file>
// prints {"client_ms": median, "sdl_ms": median, "validate_ms": [median per document]}
import { readFileSync, writeFileSync } from 'node:fs';
import {
  buildClientSchema, buildSchema, getIntrospectionQuery, getNamedType, isLeafType, parse, printSchema, validate,
} from '../tests/oracles/node_modules/graphql/index.mjs';

const [answerPath, sdlPath, runsText, documentsPath] = process.argv.slice(2);
const runs = Number(runsText || 15);
const text = readFileSync(answerPath, 'utf8');
const dataOf = (answer) => (answer.data ? answer.data : answer);

function median(fn) {
  for (let i = 0; i < 3; ++i) fn();  // warm-up: the JIT and the caches
  const times = [];
  for (let i = 0; i < runs; ++i) {
    const start = process.hrtime.bigint();
    fn();
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

const clientMs = median(() => buildClientSchema(dataOf(JSON.parse(text))));
const sdl = printSchema(buildClientSchema(dataOf(JSON.parse(text))));
writeFileSync(sdlPath, sdl);
const sdlMs = median(() => buildSchema(sdl, { assumeValidSDL: true }));

const schema = buildClientSchema(dataOf(JSON.parse(text)));
const selectionOf = (field, depth) => {
  const type = getNamedType(field.type);
  if (isLeafType(type)) return field.name;
  if (depth === 0 || !type.getFields) return `${field.name} { __typename }`;
  const inner = Object.values(type.getFields()).map((f) => selectionOf(f, depth - 1)).join(' ');
  return `${field.name} { ${inner} }`;
};
const everyField = `{ ${Object.values(schema.getQueryType().getFields()).map((f) => selectionOf(f, 1)).join('\n')} }`;
const chain = (count) => {
  const parts = ['query Chain { ...F0 }'];
  for (let i = 0; i < count; ++i) {
    parts.push(`fragment F${i} on ${schema.getQueryType().name} { __typename${i + 1 < count ? ` ...F${i + 1}` : ''} }`);
  }
  return parts.join('\n');
};
const documents = [getIntrospectionQuery(), everyField, chain(1000), chain(10000)];
writeFileSync(documentsPath, JSON.stringify(documents));
// null where graphql-js fails (its fragment-cycle check recurses once per chained fragment
// and runs out of stack on long chains).
const validateMs = documents.map((doc) => {
  try {
    return median(() => validate(schema, parse(doc)));
  } catch {
    return null;
  }
});
process.stdout.write(JSON.stringify({ client_ms: clientMs, sdl_ms: sdlMs, validate_ms: validateMs }));
