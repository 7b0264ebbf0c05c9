  // pm.sendRequest: the script's request becomes a description (SendSpec) that the host
  // sends along the ordinary send road; its answer becomes a response object, or the
  // error that the returned promise rejects with.

  const sendFormdataWarning = "pm.sendRequest: formdata bodies are sent as urlencoded";

  function isUrlObject(value) {
    return (
      value !== null &&
      typeof value === "object" &&
      typeof value.getHost === "function" &&
      typeof value.getPathWithQuery === "function"
    );
  }

  // A value as a row holds it: undefined gives an empty text.
  function sendValueText(value) {
    return value === undefined ? "" : storedForm(value);
  }

  // Header or field rows from a list, a property list (its active rows), "K: v" lines or
  // an object's own entries.
  function sendRows(source) {
    if (!source) return [];
    if (Array.isArray(source)) return source.map((item) => makeRow(item));
    if (source instanceof PropertyList) return source.all().map((item) => makeRow(item));
    if (typeof source === "string") {
      return source
        .split("\n")
        .map((line) => (line.endsWith("\r") ? line.slice(0, -1) : line))
        .filter((line) => line.trim() !== "")
        .map((line) => makeRow(line));
    }
    if (typeof source === "object") {
      return Object.keys(source).map((name) => ({ key: name, value: sendValueText(source[name]), disabled: false }));
    }
    return [];
  }

  function sendJsonText(value) {
    const text = safeJson(value);
    return typeof text === "string" ? text : "";
  }

  function sendBody(body, spec) {
    if (typeof body === "string") {
      spec.body_mode = "raw";
      spec.body = body;
      return;
    }
    if (body === null || typeof body !== "object") return;
    let mode = body.mode;
    if (mode === undefined || mode === null || mode === "") {
      if (body.raw !== undefined) mode = "raw";
      else if (body.urlencoded) mode = "urlencoded";
      else mode = "none";
    }
    switch (mode) {
      case "raw":
        spec.body_mode = "raw";
        spec.body = typeof body.raw === "string" ? body.raw : sendJsonText(body.raw);
        break;
      case "urlencoded":
        spec.body_mode = "url_encoded";
        spec.urlencoded = sendRows(body.urlencoded);
        break;
      case "formdata":
        spec.body_mode = "url_encoded";
        spec.urlencoded = sendRows(body.formdata);
        pushConsole("warn", [sendFormdataWarning]);
        break;
      case "graphql":
        spec.body_mode = "raw";
        spec.body = sendJsonText(body.graphql === undefined || body.graphql === null ? {} : body.graphql);
        break;
      default:
        break;
    }
  }

  // The description of what the script passed; throws what the call rejects with.
  function sendSpecOf(request) {
    const spec = { url: "", method: "GET", headers: [], body_mode: "none", body: "", urlencoded: [] };
    if (typeof request === "string" || isUrlObject(request)) {
      spec.url = String(request);
      return spec;
    }
    if (request === null || typeof request !== "object") {
      throw new TypeError("pm.sendRequest expects a URL or a request object, got " + inspect(request));
    }
    const url = request.url;
    if (typeof url === "string") spec.url = url;
    else if (url !== null && typeof url === "object") spec.url = String(url.raw === undefined || url.raw === null ? url : url.raw);
    if (spec.url === "") throw new TypeError("pm.sendRequest: the request needs a url");
    spec.method = String(request.method || "GET").toUpperCase();
    spec.headers = sendRows(request.header === undefined || request.header === null ? request.headers : request.header);
    sendBody(request.body, spec);
    return spec;
  }

  function pmSendRequest(request, callback) {
    let promise;
    try {
      const spec = sendSpecOf(request);
      // The secrets read so far are masked in what the host stores of this request.
      spec.environment_read = Array.from(environmentRead);
      promise = native.sendRequest(JSON.stringify(spec)).then((text) => {
        const answer = JSON.parse(text);
        if (answer.error) throw new Error(answer.error);
        return makeResponseObject(answer.response, answer.body);
      });
    } catch (error) {
      promise = Promise.reject(error);
    }
    if (typeof callback === "function") {
      const call = (error, response) => {
        try {
          callback(error, response);
        } catch (thrown) {
          reportAsyncError(thrown, "pm.sendRequest callback");
        }
      };
      promise.then(
        (response) => call(null, response),
        (error) => call(error, null),
      );
      promise.catch(() => {});
    }
    return promise;
  }
