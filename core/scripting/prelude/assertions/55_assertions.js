  // `expect` chains, `assert` and the `chai` module object.

  class AssertionError extends Error {}
  AssertionError.prototype.name = "AssertionError";

  function isResponse(value) {
    return value !== null && value !== undefined && Boolean(value.__corvaniteResponse);
  }

  // The length of a value for the assertions: a Map's or Set's size, else its `length`.
  function lengthOf(value) {
    if (value instanceof Map || value instanceof Set) return value.size;
    return value.length;
  }

  // Whether `container` holds `item`, as `include` of `expect` and of `assert` decide it.
  function contains(container, item, deep) {
    const same = deep ? deepEqual : (a, b) => a === b || (a !== a && b !== b);
    if (typeof container === "string") return container.includes(String(item));
    if (Array.isArray(container)) return container.some((element) => same(element, item));
    if (container instanceof Set) {
      if (!deep) return container.has(item);
      for (const member of container) if (deepEqual(member, item)) return true;
      return false;
    }
    if (container instanceof Map) {
      for (const value of container.values()) if (same(value, item)) return true;
      return false;
    }
    if (container !== null && typeof container === "object") {
      if (item !== null && typeof item === "object") {
        return Object.keys(item).every((key) => hasOwn(container, key) && (deep ? deepEqual(container[key], item[key]) : container[key] === item[key]));
      }
      return Object.keys(container).some((key) => same(container[key], item));
    }
    return false;
  }

  // Whether a thrown message or a text matches: a regular expression finds a match, a text
  // is contained.
  function messageMatches(message, pattern) {
    return pattern instanceof RegExp ? message.search(pattern) >= 0 : message.includes(String(pattern));
  }

  // The state of one assertion chain, shared by the assertion and the callable words read from it.
  const chainState = Symbol("assertion");

  // The class of assertions, made by the first `expect` of a run: a phase that never
  // asserts never builds it.
  let Assertion = null;

  function expect(value, message) {
    if (Assertion === null) Assertion = assertionClass();
    return new Assertion(value, message);
  }

  expect.fail = function (message) {
    const text = message === undefined || message === null ? "" : String(message);
    throw new AssertionError(text === "" ? "expect.fail()" : text);
  };

  // Throws unless the check came out as the chain wants (passing, or failing under `not`).
  function verify(st, pass, failure, negated) {
    if (st.negate ? !pass : pass) return;
    const prefix = st.message ? String(st.message) + ": " : "";
    throw new AssertionError(prefix + (st.negate ? negated : failure));
  }

  // The common message form: "expected S to P" and "expected S not to P".
  function verifyPhrase(st, pass, phrase) {
    const shown = inspect(st.subject);
    verify(st, pass, "expected " + shown + " to " + phrase, "expected " + shown + " not to " + phrase);
  }

  function subjectLength(st) {
    if (st.subject === null || st.subject === undefined) {
      throw new AssertionError("expected " + inspect(st.subject) + " to have a length");
    }
    return lengthOf(st.subject);
  }

  // The subject that comparisons use (its length after `length`) and its label.
  function compared(st) {
    return st.doLength ? subjectLength(st) : st.subject;
  }

  function label(st) {
    return inspect(st.subject) + (st.doLength ? " length" : "");
  }

  function responseOf(st, word) {
    if (!isResponse(st.subject)) {
      throw new AssertionError("." + word + "() can only be used on pm.response (got " + inspect(st.subject) + ")");
    }
    return st.subject;
  }

  function statusCode(st) {
    return st.subject === null || st.subject === undefined ? undefined : st.subject.code;
  }

  // Parses a response's body: { ok, value } or { ok: false, message }.
  function parseBody(response) {
    try {
      return { ok: true, value: JSON.parse(response.text()) };
    } catch (error) {
      return { ok: false, message: error && error.message !== undefined ? String(error.message) : String(error) };
    }
  }

  function verifyJsonBody(st, parsed) {
    if (parsed.ok) return true;
    verify(st, false, "expected response to have a JSON body (" + parsed.message + ")", "");
    return false;
  }

  // The class of assertions (56_assertion_words.js) with the checks its words run.
  function assertionClass() {
    function statusRange(st, low, high) {
      const code = statusCode(st);
      verifyPhrase(st, code >= low && code <= high, "have a status code between " + low + " and " + high + " (got " + code + ")");
    }

    function statusIs(st, wanted) {
      const code = statusCode(st);
      verifyPhrase(st, code === wanted, "have status code " + wanted + " (got " + code + ")");
    }

    // Getter assertions: each checks as soon as it is read.
    const getters = {
      ok(st) {
        if (isResponse(st.subject)) {
          verifyPhrase(st, st.subject.code === 200, "have status code 200 (got " + st.subject.code + ")");
        } else {
          verifyPhrase(st, Boolean(st.subject), "be truthy");
        }
      },
      true: (st) => verifyPhrase(st, st.subject === true, "be true"),
      false: (st) => verifyPhrase(st, st.subject === false, "be false"),
      null: (st) => verifyPhrase(st, st.subject === null, "be null"),
      undefined: (st) => verifyPhrase(st, st.subject === undefined, "be undefined"),
      NaN: (st) => verifyPhrase(st, typeof st.subject === "number" && st.subject !== st.subject, "be NaN"),
      exist: (st) => verifyPhrase(st, st.subject !== null && st.subject !== undefined, "exist"),
      exists: (st) => verifyPhrase(st, st.subject !== null && st.subject !== undefined, "exist"),
      finite: (st) => verifyPhrase(st, typeof st.subject === "number" && Number.isFinite(st.subject), "be a finite number"),
      empty(st) {
        const v = st.subject;
        let empty;
        if (typeof v === "string" || Array.isArray(v)) empty = v.length === 0;
        else if (v instanceof Map || v instanceof Set) empty = v.size === 0;
        else if (v !== null && typeof v === "object") empty = Object.keys(v).length === 0;
        else throw new AssertionError(".empty was passed a " + typeName(v) + ": " + inspect(v));
        verifyPhrase(st, empty, "be empty");
      },
      withBody: (st) => verifyPhrase(st, isResponse(st.subject) && st.subject.text() !== "", "have a body"),
      json(st) {
        if (!isResponse(st.subject)) return verifyPhrase(st, false, "be a response");
        const parsed = parseBody(st.subject);
        const shown = inspect(st.subject);
        verify(
          st,
          parsed.ok,
          "expected " + shown + " to have a valid JSON body" + (parsed.ok ? "" : " (" + parsed.message + ")"),
          "expected " + shown + " not to have a valid JSON body",
        );
      },
      success: (st) => statusRange(st, 200, 299),
      info: (st) => statusRange(st, 100, 199),
      redirection: (st) => statusRange(st, 300, 399),
      clientError: (st) => statusRange(st, 400, 499),
      serverError: (st) => statusRange(st, 500, 599),
      error: (st) => statusRange(st, 400, 599),
      accepted: (st) => statusIs(st, 202),
      badRequest: (st) => statusIs(st, 400),
      unauthorized: (st) => statusIs(st, 401),
      forbidden: (st) => statusIs(st, 403),
      notFound: (st) => statusIs(st, 404),
      rateLimited: (st) => statusIs(st, 429),
    };

    // Methods: each checks when called, and returns the assertion so that the chain goes on.
    function comparison(word) {
      return function (n) {
        const st = this[chainState];
        const value = compared(st);
        const pass = word === "above" ? value > n : word === "below" ? value < n : word === "at least" ? value >= n : value <= n;
        const shown = label(st);
        verify(st, pass, "expected " + shown + " to be " + word + " " + inspect(n), "expected " + shown + " not to be " + word + " " + inspect(n));
      };
    }

    function typeWord(type) {
      const st = this[chainState];
      const wanted = String(type).toLowerCase();
      const article = /^[aeiou]/.test(wanted) ? "an" : "a";
      verifyPhrase(st, typeName(st.subject) === wanted, "be " + article + " " + wanted);
    }

    function includeWord(item) {
      const st = this[chainState];
      verifyPhrase(st, contains(st.subject, item, st.deep), "include " + inspect(item));
    }

    function lengthWord(n) {
      const st = this[chainState];
      const length = subjectLength(st);
      const shown = inspect(st.subject);
      verify(st, length === n, "expected " + shown + " to have a length of " + n + " but got " + length, "expected " + shown + " not to have a length of " + n);
    }

    function propertyWord(name, ...rest) {
      const st = this[chainState];
      const subject = st.subject;
      let found;
      let value;
      if (st.nested) {
        ({ found, value } = getPath(subject, name));
      } else if (st.own) {
        found = hasOwn(subject, name);
        value = found ? subject[name] : undefined;
      } else if (subject === null || subject === undefined) {
        found = false;
      } else if (typeof subject === "object" || typeof subject === "function") {
        found = name in subject;
        value = found ? subject[name] : undefined;
      } else {
        value = subject[name];
        found = value !== undefined;
      }
      const kind = st.nested ? "nested property" : st.own ? "own property" : "property";
      const head = "expected " + inspect(subject);
      const what = kind + " " + inspect(name);
      if (rest.length === 0) {
        verify(st, found, head + " to have " + what, head + " not to have " + what);
      } else {
        const wanted = rest[0];
        const pass = found && (st.deep ? deepEqual(value, wanted) : value === wanted);
        const failure = found ? head + " to have " + what + " of " + inspect(wanted) + ", but got " + inspect(value) : head + " to have " + what;
        verify(st, pass, failure, head + " not to have " + what + " of " + inspect(wanted));
      }
      if (!st.negate) st.subject = value;
    }

    function keysWord(...given) {
      const st = this[chainState];
      let wanted;
      if (given.length === 1 && Array.isArray(given[0])) wanted = given[0];
      else if (given.length === 1 && given[0] !== null && typeof given[0] === "object") wanted = Object.keys(given[0]);
      else wanted = given;
      wanted = wanted.map((key) => String(key));
      const subject = st.subject;
      const present =
        subject instanceof Map
          ? Array.from(subject.keys(), (key) => String(key))
          : subject === null || subject === undefined
            ? []
            : Object.keys(subject);
      let pass;
      let kind;
      if (st.any) {
        pass = wanted.some((key) => present.includes(key));
        kind = "any of";
      } else if (st.contains) {
        pass = wanted.every((key) => present.includes(key));
        kind = "all of";
      } else {
        pass = wanted.every((key) => present.includes(key)) && present.length === wanted.length;
        kind = "exactly";
      }
      verifyPhrase(st, pass, "have " + kind + " keys " + inspect(wanted));
    }

    function membersWord(list) {
      const st = this[chainState];
      const have = Array.isArray(st.subject) ? st.subject : [...st.subject];
      const same = st.deep ? deepEqual : (a, b) => a === b;
      const within = (items, item) => items.some((element) => same(element, item));
      let pass;
      if (st.ordered && st.contains) pass = list.length <= have.length && list.every((item, i) => same(have[i], item));
      else if (st.ordered) pass = list.length === have.length && list.every((item, i) => same(have[i], item));
      else if (st.contains) pass = list.every((item) => within(have, item));
      else pass = list.length === have.length && list.every((item) => within(have, item)) && have.every((item) => within(list, item));
      const shown = inspect(have);
      const members = inspect(list);
      verify(st, pass, "expected " + shown + " to have the same members as " + members, "expected " + shown + " not to have the same members as " + members);
    }

    function throwWord(expected, matching) {
      const st = this[chainState];
      let threw = false;
      let thrown;
      try {
        st.subject();
      } catch (error) {
        threw = true;
        thrown = error;
      }
      const message = thrown !== null && thrown !== undefined && thrown.message !== undefined ? String(thrown.message) : String(thrown);
      let pass = threw;
      let what = "throw an error";
      if (pass && typeof expected === "function") {
        pass = thrown instanceof expected;
        what = "throw " + expected.name;
      } else if (pass && (typeof expected === "string" || expected instanceof RegExp)) {
        pass = messageMatches(message, expected);
        what = "throw an error matching " + inspect(expected);
      }
      if (pass && matching !== undefined) {
        pass = messageMatches(message, matching);
        what += " with message matching " + inspect(matching);
      }
      verify(st, pass, "expected [Function] to " + what + (threw ? " but got " + inspect(thrown) : ""), "expected [Function] not to " + what);
    }

    const methods = {
      equal(x) {
        const st = this[chainState];
        const value = compared(st);
        const shown = label(st);
        verify(
          st,
          st.deep ? deepEqual(value, x) : value === x,
          "expected " + shown + " to " + (st.deep ? "deeply " : "") + "equal " + inspect(x),
          "expected " + shown + " not to equal " + inspect(x),
        );
      },
      eql(x) {
        const st = this[chainState];
        verifyPhrase(st, deepEqual(st.subject, x), "deeply equal " + inspect(x));
      },
      above: comparison("above"),
      below: comparison("below"),
      least: comparison("at least"),
      most: comparison("at most"),
      within(low, high) {
        const st = this[chainState];
        const value = compared(st);
        const shown = label(st);
        const range = low + ".." + high;
        verify(st, low <= value && value <= high, "expected " + shown + " to be within " + range, "expected " + shown + " not to be within " + range);
      },
      closeTo(expected, delta) {
        const st = this[chainState];
        verifyPhrase(st, Math.abs(st.subject - expected) <= delta, "be close to " + expected + " +/- " + delta);
      },
      property: propertyWord,
      ownProperty(...args) {
        this[chainState].own = true;
        return propertyWord.apply(this, args);
      },
      nestedProperty(...args) {
        this[chainState].nested = true;
        return propertyWord.apply(this, args);
      },
      keys: keysWord,
      members: membersWord,
      oneOf(list) {
        const st = this[chainState];
        const pass = st.deep ? list.some((item) => deepEqual(item, st.subject)) : list.includes(st.subject);
        verifyPhrase(st, pass, "be one of " + inspect(list));
      },
      match(re) {
        const st = this[chainState];
        verifyPhrase(st, String(st.subject).search(re) >= 0, "match " + String(re));
      },
      string(x) {
        const st = this[chainState];
        verifyPhrase(st, typeof st.subject === "string" && st.subject.includes(String(x)), "contain " + inspect(x));
      },
      instanceOf(ctor) {
        const st = this[chainState];
        verifyPhrase(st, st.subject instanceof ctor, "be an instance of " + ctor.name);
      },
      satisfy(fn) {
        const st = this[chainState];
        verifyPhrase(st, Boolean(fn(st.subject)), "satisfy " + inspect(fn));
      },
      throw: throwWord,

      status(x) {
        const st = this[chainState];
        const response = responseOf(st, "status");
        const byCode = typeof x === "number";
        const pass = byCode ? response.code === x : String(response.status).toLowerCase() === String(x).toLowerCase();
        verify(
          st,
          pass,
          "expected response to have status " + (byCode ? "code " : "") + inspect(x) + " but got " + response.code + " " + response.status,
          "expected response not to have status " + inspect(x),
        );
      },
      header(name, ...rest) {
        const st = this[chainState];
        const response = responseOf(st, "header");
        const present = response.headers.has(name);
        const shownName = inspect(name);
        if (rest.length === 0) {
          verify(st, present, "expected response to have header " + shownName, "expected response not to have header " + shownName);
          return;
        }
        const wanted = rest[0];
        const value = present ? response.headers.get(name) : undefined;
        const pass = present && (wanted instanceof RegExp ? String(value).search(wanted) >= 0 : String(value) === String(wanted));
        verify(
          st,
          pass,
          present
            ? "expected response header " + shownName + " to be " + inspect(wanted) + " but got " + inspect(value)
            : "expected response to have header " + shownName,
          "expected response header " + shownName + " not to be " + inspect(wanted),
        );
      },
      body(...args) {
        const st = this[chainState];
        const response = responseOf(st, "body");
        const text = response.text();
        if (args.length === 0) {
          verify(st, text !== "", "expected response to have a body", "expected response not to have a body");
          return;
        }
        const x = args[0];
        if (typeof x === "string") {
          verify(st, text === x, "expected response body to equal " + inspect(x), "expected response body not to equal " + inspect(x));
        } else if (x instanceof RegExp) {
          verify(st, text.search(x) >= 0, "expected response body to match " + String(x), "expected response body not to match " + String(x));
        } else {
          const parsed = parseBody(response);
          if (!parsed.ok) return verify(st, false, "expected response body to be JSON", "");
          verify(
            st,
            deepEqual(parsed.value, x),
            "expected response body to deeply equal " + inspect(x),
            "expected response body not to deeply equal " + inspect(x),
          );
        }
      },
      jsonBody(...args) {
        const st = this[chainState];
        const response = responseOf(st, "jsonBody");
        const parsed = parseBody(response);
        if (args.length === 0) {
          verify(
            st,
            parsed.ok,
            "expected response to have a JSON body (" + parsed.message + ")",
            "expected response not to have a JSON body",
          );
          return;
        }
        if (!verifyJsonBody(st, parsed)) return;
        const x = args[0];
        if (args.length === 1 && typeof x === "object") {
          verify(st, deepEqual(parsed.value, x), "expected JSON body to deeply equal " + inspect(x), "expected JSON body not to deeply equal " + inspect(x));
          return;
        }
        const walked = getPath(parsed.value, x);
        const shownPath = inspect(x);
        if (args.length === 1) {
          verify(st, walked.found, "expected JSON body to have " + shownPath, "expected JSON body not to have " + shownPath);
          return;
        }
        const wanted = args[1];
        verify(
          st,
          walked.found && deepEqual(walked.value, wanted),
          "expected JSON body " + shownPath + " to equal " + inspect(wanted) + " but got " + inspect(walked.value),
          "expected JSON body " + shownPath + " not to equal " + inspect(wanted),
        );
      },
      jsonSchema(schema) {
        const st = this[chainState];
        let data = st.subject;
        if (isResponse(data)) {
          const parsed = parseBody(data);
          if (!verifyJsonBody(st, parsed)) return;
          data = parsed.value;
        }
        const errors = collectSchemaErrors(data, schema);
        verify(
          st,
          errors.length === 0,
          "expected data to match the JSON schema: " + errors.slice(0, 5).join("; "),
          "expected data not to match the JSON schema",
        );
      },
      responseTime(max) {
        const st = this[chainState];
        const response = responseOf(st, "responseTime");
        verify(
          st,
          response.responseTime <= max,
          "expected response time " + response.responseTime + " ms to be at most " + max + " ms",
          "expected response time not to be at most " + max + " ms",
        );
      },
    };

    return assertionClassOf(getters, methods, { typeWord: typeWord, includeWord: includeWord, lengthWord: lengthWord });
  }

  // `assert` and its functions; the last argument, when not empty, replaces the failure text.
  function assertThat(pass, message, text) {
    if (pass) return;
    const custom = message === undefined || message === null ? "" : String(message);
    throw new AssertionError(custom !== "" ? custom : text);
  }

  function assert(condition, message) {
    assertThat(condition, message, "assertion failed");
  }
  Object.assign(assert, {
    ok: (x, m) => assertThat(x, m, "expected " + inspect(x) + " to be truthy"),
    isOk: (x, m) => assertThat(x, m, "expected " + inspect(x) + " to be truthy"),
    notOk: (x, m) => assertThat(!x, m, "expected " + inspect(x) + " to be falsy"),
    isTrue: (x, m) => assertThat(x === true, m, "expected " + inspect(x) + " to be true"),
    isFalse: (x, m) => assertThat(x === false, m, "expected " + inspect(x) + " to be false"),
    equal: (a, b, m) => assertThat(a == b, m, "expected " + inspect(a) + " to equal " + inspect(b)),
    notEqual: (a, b, m) => assertThat(a != b, m, "expected " + inspect(a) + " not to equal " + inspect(b)),
    strictEqual: (a, b, m) => assertThat(a === b, m, "expected " + inspect(a) + " to equal " + inspect(b)),
    notStrictEqual: (a, b, m) => assertThat(a !== b, m, "expected " + inspect(a) + " not to equal " + inspect(b)),
    deepEqual: (a, b, m) => assertThat(deepEqual(a, b), m, "expected " + inspect(a) + " to deeply equal " + inspect(b)),
    notDeepEqual: (a, b, m) => assertThat(!deepEqual(a, b), m, "expected " + inspect(a) + " not to deeply equal " + inspect(b)),
    include: (h, n, m) => assertThat(contains(h, n, false), m, "expected " + inspect(h) + " to include " + inspect(n)),
    match: (x, re, m) => assertThat(String(x).search(re) >= 0, m, "expected " + inspect(x) + " to match " + String(re)),
    typeOf: (x, t, m) => assertThat(typeName(x) === t, m, "expected " + inspect(x) + " to be a " + t),
    lengthOf: (x, n, m) =>
      assertThat(x !== null && x !== undefined && lengthOf(x) === n, m, "expected " + inspect(x) + " to have a length of " + n),
    property: (o, p, m) =>
      assertThat(o !== null && o !== undefined && p in Object(o), m, "expected " + inspect(o) + " to have property " + inspect(p)),
    exists: (x, m) => assertThat(x !== null && x !== undefined, m, "expected " + inspect(x) + " to exist"),
    fail: (m) => assertThat(false, m, "assert.fail()"),
  });

  // The object that `require("chai")` gives.
  const chaiModule = { expect: expect, assert: assert, AssertionError: AssertionError };
