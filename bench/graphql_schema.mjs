// graphql-js's side of bench_graphql_schema: warm medians of JSON.parse + buildClientSchema
// on an introspection answer, and of buildSchema(sdl, {assumeValidSDL: true}) on its printed
// SDL, which it also writes for the engine's side.
//
//   node bench/graphql_schema.mjs <introspection.json> <sdl-out-file> <runs>
// prints {"client_ms": median, "sdl_ms": median}
import { readFileSync, writeFileSync } from 'node:fs';
import { buildClientSchema, buildSchema, printSchema } from '../tests/oracles/node_modules/graphql/index.mjs';

const [answerPath, sdlPath, runsText] = process.argv.slice(2);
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
process.stdout.write(JSON.stringify({ client_ms: clientMs, sdl_ms: sdlMs }));
