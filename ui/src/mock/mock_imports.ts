// Route imports into an existing server (a collection, a sync, an OpenAPI file) need
// engine commands this build's bindings do not carry yet; the Settings tab shows their
// controls disabled until they do.

export function mockImportsAvailable(): boolean {
  return false;
}
