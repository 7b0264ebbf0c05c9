// A @grpc/grpc-js server of the services in .proto files, with @grpc/reflection's server
// reflection (v1 and v1alpha), for the reflection client's tests:
//   node grpc_reflection_server.mjs [--no-reflection] PORT_FILE INCLUDE_DIR FILE...
// It listens on a free loopback port and writes that port to PORT_FILE. The methods are
// not implemented; only reflection answers (unless --no-reflection).
import { renameSync, writeFileSync } from 'node:fs';
import * as grpc from '@grpc/grpc-js';
import * as protoLoader from '@grpc/proto-loader';
import { ReflectionService } from '@grpc/reflection';

const args = process.argv.slice(2);
const reflection = args[0] !== '--no-reflection';
if (!reflection) args.shift();
const [portFile, includeDir, ...files] = args;
const definition = protoLoader.loadSync(files, { includeDirs: [includeDir, '/usr/include'] });
const server = new grpc.Server();
for (const entry of Object.values(definition)) {
  // A service definition is a record of methods; messages and enums carry `format`.
  if (entry && typeof entry === 'object' && !('format' in entry)) server.addService(entry, {});
}
if (reflection) new ReflectionService(definition).addToServer(server);
server.bindAsync('127.0.0.1:0', grpc.ServerCredentials.createInsecure(), (error, port) => {
  if (error) {
    console.error(error.message);
    process.exit(1);
  }
  writeFileSync(`${portFile}.tmp`, String(port));
  renameSync(`${portFile}.tmp`, portFile);
});
