  // The request as `req` and `request`; `req.header(name)` looks a header up by its
  // lower-cased name.
  const req = input.request;
  Object.defineProperty(req, "header", {
    value: function header(name) {
      const key = String(name).toLowerCase();
      return hasOwn(req.headers, key) ? req.headers[key] : undefined;
    },
    writable: true,
    enumerable: false,
    configurable: true,
  });
  global.req = req;
  global.request = req;
