  // respond(x): a response name, a status code, or a response of the script's own; the
  // last call decides.
  function customResponse(x) {
    let body = "";
    let json = false;
    if (typeof x.body === "string") {
      body = x.body;
    } else if (x.body !== undefined && x.body !== null) {
      const text = JSON.stringify(x.body, null, 2);
      body = text === undefined ? "" : text;
      json = true;
    }
    const headers = {};
    if (x.headers !== undefined && x.headers !== null) {
      for (const name of Object.keys(x.headers)) headers[name] = String(x.headers[name]);
    }
    const status = x.status === undefined ? 200 : Number(x.status);
    const delay = x.delay ? Number(x.delay) : 0;
    return {
      kind: "custom",
      status: numberForOutput(status),
      headers: headers,
      body: body,
      json: json,
      delay_ms: numberForOutput(delay),
    };
  }

  global.respond = function respond(x) {
    let decision;
    if (typeof x === "number") decision = { kind: "status", status: numberForOutput(x) };
    else if (typeof x === "string") decision = { kind: "name", name: x };
    else if (x !== null && typeof x === "object") decision = customResponse(x);
    else throw new TypeError("respond() takes a response name, a status code or { status, headers, body }");
    out.decision = decision;
    return decision;
  };
