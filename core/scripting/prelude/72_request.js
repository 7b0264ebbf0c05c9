  // `pm.request`: the request of the input document, changed in place, with a URL object
  // that parses the current URL text on every read and a body object that speaks the
  // scripts' names of the body modes.

  const bodyModeScriptNames = {
    none: "none",
    raw: "raw",
    form_data: "formdata",
    url_encoded: "urlencoded",
    binary: "file",
    graphql: "graphql",
  };
  const bodyModeHostNames = {
    none: "none",
    raw: "raw",
    formdata: "form_data",
    urlencoded: "url_encoded",
    file: "binary",
    graphql: "graphql",
  };

  const schemePattern = /^[A-Za-z][A-Za-z0-9+.-]*:\/\//;
  const protocolPattern = /^([A-Za-z][A-Za-z0-9+.-]*):/;

  // The URL text cut into what comes before the query, the query and the fragment (with
  // its number sign); the fragment starts at the first number sign, the query at the
  // first question mark before it.
  function splitUrl(text) {
    const hashAt = text.indexOf("#");
    const beforeFragment = hashAt < 0 ? text : text.slice(0, hashAt);
    const fragment = hashAt < 0 ? "" : text.slice(hashAt);
    const queryAt = beforeFragment.indexOf("?");
    if (queryAt < 0) return { base: beforeFragment, query: "", fragment: fragment };
    return { base: beforeFragment.slice(0, queryAt), query: beforeFragment.slice(queryAt + 1), fragment: fragment };
  }

  // Where the host and the path begin in a URL with a scheme; null without one.
  function urlAuthority(text) {
    const scheme = schemePattern.exec(text);
    if (!scheme) return null;
    const start = scheme[0].length;
    let end = text.length;
    for (const sign of ["/", "?", "#"]) {
      const at = text.indexOf(sign, start);
      if (at >= 0 && at < end) end = at;
    }
    const authority = text.slice(start, end);
    const at = authority.lastIndexOf("@");
    return { hostPart: at < 0 ? authority : authority.slice(at + 1), pathStart: end };
  }

  function urlHost(text) {
    const authority = urlAuthority(text);
    if (!authority) return "";
    const rest = authority.hostPart;
    if (rest.startsWith("[")) {
      const close = rest.indexOf("]");
      return close < 0 ? rest : rest.slice(0, close + 1);
    }
    const colon = rest.indexOf(":");
    return colon < 0 ? rest : rest.slice(0, colon);
  }

  function urlPath(text) {
    const authority = urlAuthority(text);
    const base = splitUrl(text).base;
    if (!authority) return base;
    const path = base.slice(authority.pathStart);
    return path === "" ? "/" : path;
  }

  function queryRows(query) {
    return query
      .split("&")
      .filter((piece) => piece !== "")
      .map((piece) => {
        const equals = piece.indexOf("=");
        return equals < 0
          ? { key: piece, value: "", disabled: false }
          : { key: piece.slice(0, equals), value: piece.slice(equals + 1), disabled: false };
      });
  }

  function makeUrlObject(request) {
    const query = () => {
      const parts = splitUrl(request.url);
      const rows = queryRows(parts.query);
      return new PropertyList(rows, false, () => {
        const active = rows.filter((row) => !row.disabled);
        const written = active.map((row) => (row.value === "" ? row.key : row.key + "=" + row.value));
        request.url = parts.base + (written.length > 0 ? "?" + written.join("&") : "") + parts.fragment;
      });
    };
    const asList = (value) => (Array.isArray(value) ? value : [value]);
    return {
      toString: () => request.url,
      toJSON: () => request.url,
      update(value) {
        request.url = String(value);
      },
      getHost: () => urlHost(request.url),
      getPath: () => urlPath(request.url),
      getQueryString: () => splitUrl(request.url).query,
      getPathWithQuery() {
        const queryText = splitUrl(request.url).query;
        return urlPath(request.url) + (queryText === "" ? "" : "?" + queryText);
      },
      get protocol() {
        const match = protocolPattern.exec(request.url);
        return match ? match[1] : "";
      },
      get host() {
        const host = urlHost(request.url);
        return host === "" ? [] : host.split(".");
      },
      get path() {
        return urlPath(request.url)
          .split("/")
          .filter((piece) => piece !== "");
      },
      get query() {
        return query();
      },
      addQueryParams(params) {
        const list = query();
        for (const param of asList(params)) list.add(param);
      },
      removeQueryParams(params) {
        const list = query();
        for (const param of asList(params)) {
          list.remove(param !== null && typeof param === "object" ? param.key : param);
        }
      },
    };
  }

  function makeBodyObject(request) {
    const switchFromNone = (hostName) => () => {
      if (request.body_mode === "none") request.body_mode = hostName;
    };
    const body = {
      get mode() {
        const name = request.body_mode;
        return hasOwn(bodyModeScriptNames, name) ? bodyModeScriptNames[name] : name;
      },
      set mode(value) {
        if (typeof value !== "string" || !hasOwn(bodyModeHostNames, value)) {
          throw new TypeError(
            "Unknown body mode " + inspect(value) + " (use raw, urlencoded, formdata, graphql or none)",
          );
        }
        request.body_mode = bodyModeHostNames[value];
      },
      get raw() {
        return request.body;
      },
      set raw(value) {
        request.body = typeof value === "string" ? value : safeJson(value);
        if (request.body_mode === "none") request.body_mode = "raw";
      },
      get urlencoded() {
        return new PropertyList(request.urlencoded, false, switchFromNone("url_encoded"));
      },
      get formdata() {
        return new PropertyList(request.formdata, false, switchFromNone("form_data"));
      },
      update(value) {
        if (value !== null && typeof value === "object" && typeof value.mode === "string") {
          body.mode = value.mode;
          if ("raw" in value) body.raw = value.raw;
        } else {
          body.raw = value;
        }
      },
      isEmpty: () => request.body_mode === "none" || (request.body_mode === "raw" && request.body === ""),
      toString: () => request.body,
      toJSON: () => ({ mode: body.mode, raw: request.body }),
    };
    return body;
  }

  function makeRequestObject(request, info) {
    for (const list of ["headers", "urlencoded", "formdata"]) {
      if (!Array.isArray(request[list])) request[list] = [];
    }
    if (typeof request.body !== "string") request.body = "";
    const url = makeUrlObject(request);
    const body = makeBodyObject(request);
    const headers = new PropertyList(request.headers, true, null);
    return {
      get id() {
        return info.request_id;
      },
      get name() {
        return info.request_name;
      },
      get url() {
        return url;
      },
      set url(value) {
        request.url = String(value);
      },
      get method() {
        return request.method;
      },
      set method(value) {
        request.method = String(value).toUpperCase();
      },
      get headers() {
        return headers;
      },
      get body() {
        return body;
      },
      set body(value) {
        body.update(value);
      },
      addHeader: (item, value) => headers.add(item, value),
      upsertHeader: (item, value) => headers.upsert(item, value),
      removeHeader: (name) => headers.remove(name),
      getHeaders: () => headers.toObject(),
      addQueryParams: (params) => url.addQueryParams(params),
      removeQueryParams: (params) => url.removeQueryParams(params),
      toJSON: () => ({ method: request.method, url: request.url, header: headers.all(), body: body.toJSON() }),
    };
  }
