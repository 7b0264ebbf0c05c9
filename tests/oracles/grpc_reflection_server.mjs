// A @grpc/grpc-js server of the services in .proto files, with @grpc/reflection's server
// reflection (v1 and v1alpha), for the reflection client's tests:
//   node grpc_reflection_server.mjs PORT_FILE INCLUDE_DIR FILE...
// It listens on a free loopback port and writes that port to PORT_FILE. The methods are
// not implemented; only reflection answers.
import { renameSync, writeFileSync } from 'node:fs';
import * as grpc from '@grpc/grpc-js';
import * as protoLoader from '@grpc/proto-loader';
import { ReflectionService } from '@grpc/reflection';

const [portFile, includeDir, ...files] = process.argv.slice(2);
const definition = protoLoader.loadSync(files, { includeDirs: [includeDir, '/usr/include'] });
const server = new grpc.Server();
for (const [name, entry] of Object.entries(definition)) {
  if (entry && typeof entry === 'object' && !('format' in entry) && !('type' in entry)) {
    // A service definition: one record per method.
    server.addService(entry, {});
  }
  void name;
}
new ReflectionService(definition).addToServer(server);
server.bindAsync('127.0.0.1:0', grpc.ServerCredentials.createInsecure(), (error, port) => {
  if (error) {
    console.error(error.message);
    process.exit(1);
  }
  writeFileSync(`${portFile}.tmp`, String(port));
  renameSync(`${portFile}.tmp`, portFile);
});
