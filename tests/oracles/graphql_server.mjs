// A graphql-js server for the schema-loading tests: `node graphql_server.mjs PORT_FILE SDL_FILE
// SEEN_FILE`. It executes every POSTed query against the SDL's schema and writes the request
// headers it saw last to SEEN_FILE; it listens on a free loopback port and writes that port
// to PORT_FILE.
import { createServer } from 'node:http';
import { readFileSync, renameSync, writeFileSync } from 'node:fs';
import { buildSchema, graphql } from 'graphql';

const [portFile, sdlFile, seenFile] = process.argv.slice(2);
const schema = buildSchema(readFileSync(sdlFile, 'utf8'));

const server = createServer((request, response) => {
  let body = '';
  request.on('data', (chunk) => { body += chunk; });
  request.on('end', async () => {
    writeFileSync(seenFile, JSON.stringify(request.headers));
    let payload;
    try {
      payload = JSON.parse(body);
    } catch (e) {
      response.writeHead(400, { 'content-type': 'application/json' });
      response.end(JSON.stringify({ errors: [{ message: `body is not JSON: ${e.message}` }] }));
      return;
    }
    const result = await graphql({
      schema,
      source: payload.query,
      operationName: payload.operationName,
      variableValues: payload.variables,
    });
    response.writeHead(200, { 'content-type': 'application/json' });
    response.end(JSON.stringify(result));
  });
});
server.listen(0, '127.0.0.1', () => {
  writeFileSync(`${portFile}.tmp`, String(server.address().port));
  renameSync(`${portFile}.tmp`, portFile);
});
