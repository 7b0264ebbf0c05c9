// graphql-js as a reference for the GraphQL tests: `node graphql_oracle.mjs <command> [file]`
// writes one JSON value to stdout.
//   parse FILE          FILE: JSON array of texts -> per text null (accepted) or [line, column, message]
//   string-values FILE  FILE: JSON array of value literals -> per literal its string value, or null
//   introspection-query -> getIntrospectionQuery()
//   client-sdl FILE     FILE: an introspection answer -> printSchema(buildClientSchema(answer))
//   sdl-sdl FILE        FILE: SDL text -> printSchema(buildSchema(sdl))
//   validate FILE       FILE: {"introspection": PATH, "documents": [text]} -> per document its
//                       errors, each {"message", "locations": [[line, column]]}
import { readFileSync } from 'node:fs';
import {
  buildClientSchema, buildSchema, getIntrospectionQuery, parse, parseValue, printSchema, validate,
} from 'graphql';

const [command, file] = process.argv.slice(2);
const input = () => readFileSync(file, 'utf8');
const dataOf = (answer) => (answer.data ? answer.data : answer);

let out;
switch (command) {
  case 'parse':
    out = JSON.parse(input()).map((text) => {
      try {
        parse(text);
        return null;
      } catch (e) {
        const loc = e.locations?.[0];
        return [loc?.line ?? 0, loc?.column ?? 0, e.message];
      }
    });
    break;
  case 'string-values':
    out = JSON.parse(input()).map((text) => {
      try {
        const v = parseValue(text);
        return v.kind === 'StringValue' ? v.value : null;
      } catch {
        return null;
      }
    });
    break;
  case 'introspection-query':
    out = getIntrospectionQuery();
    break;
  case 'client-sdl':
    out = printSchema(buildClientSchema(dataOf(JSON.parse(input()))));
    break;
  case 'sdl-sdl':
    out = printSchema(buildSchema(input()));
    break;
  case 'validate': {
    const { introspection, documents } = JSON.parse(input());
    const schema = buildClientSchema(dataOf(JSON.parse(readFileSync(introspection, 'utf8'))));
    out = documents.map((text) => validate(schema, parse(text)).map((e) => ({
      message: e.message,
      locations: (e.locations ?? []).map((l) => [l.line, l.column]),
    })));
    break;
  }
  default:
    console.error(`unknown command ${command}`);
    process.exit(2);
}
process.stdout.write(JSON.stringify(out));
