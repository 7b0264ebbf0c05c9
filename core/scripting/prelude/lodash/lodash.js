// The utility library that scripts see as `_` (and `require("lodash")`), compiled apart
// from the rest of the prelude: a run instantiates it only when its script first reaches
// `_`. Evaluating this script gives a function of the prelude's helpers it uses, which
// builds and returns the library.
(function (deepEqual, getPath, hasOwn, parsePath) {
  "use strict";

  let lastUniqueId = 0;

  function identity(value) {
    return value;
  }

  // Sets a key as an own data property, also when the key is "__proto__".
  function putKey(object, key, value) {
    if (key === "__proto__") {
      Object.defineProperty(object, key, { value: value, writable: true, enumerable: true, configurable: true });
    } else {
      object[key] = value;
    }
  }

  // The callback shorthands: a function, a property path, a [path, value] pair, or an object
  // of properties that must be deeply equal; anything else is the identity.
  function iteratee(f) {
    if (typeof f === "function") return f;
    if (typeof f === "string" || typeof f === "number") return (value) => getPath(value, f).value;
    if (Array.isArray(f)) return (value) => deepEqual(getPath(value, f[0]).value, f[1]);
    if (f !== null && typeof f === "object") {
      const keys = Object.keys(f);
      return (value) => keys.every((key) => deepEqual(value === null || value === undefined ? undefined : value[key], f[key]));
    }
    return identity;
  }

  // The values of a collection: an array itself, a text's characters, an object's own
  // enumerable values.
  function valueList(c) {
    if (Array.isArray(c)) return c;
    if (typeof c === "string") return Array.from(c);
    if (c !== null && typeof c === "object") return Object.values(c);
    return [];
  }

  // The [key, value] entries of a collection: an array's indexes or an object's own keys.
  function entryList(c) {
    if (Array.isArray(c)) return c.map((value, index) => [index, value]);
    if (c !== null && typeof c === "object") return Object.entries(c);
    return [];
  }

  function arrayOf(value) {
    return value === null || value === undefined ? [] : value;
  }

  function toText(value) {
    return value === null || value === undefined ? "" : String(value);
  }

  function sameValueZero(a, b) {
    return a === b || (a !== a && b !== b);
  }

  function flattenOnce(list) {
    const out = [];
    for (const item of list) {
      if (Array.isArray(item)) out.push(...item);
      else out.push(item);
    }
    return out;
  }

  // A stable sort of the value list by the callbacks in turn; `descending[i]` reverses key i.
  function sortValues(c, callbacks, descending) {
    const fns = callbacks.map(iteratee);
    const rows = valueList(c).map((value, index) => ({ value: value, index: index, keys: fns.map((fn) => fn(value)) }));
    rows.sort((x, y) => {
      for (let i = 0; i < fns.length; i++) {
        const order = descending[i] ? -1 : 1;
        if (x.keys[i] < y.keys[i]) return -order;
        if (x.keys[i] > y.keys[i]) return order;
      }
      return x.index - y.index;
    });
    return rows.map((row) => row.value);
  }

  // The words of a text for the case functions: split before a capital that follows a lower
  // case letter or digit, and at every run of characters that are not ASCII letters or digits.
  function words(text) {
    return toText(text)
      .replace(/([a-z0-9])([A-Z])/g, "$1 $2")
      .split(/[^A-Za-z0-9]+/)
      .filter((word) => word !== "");
  }

  function upperFirst(text) {
    const s = toText(text);
    return s.charAt(0).toUpperCase() + s.slice(1);
  }

  function lowerFirst(text) {
    const s = toText(text);
    return s.charAt(0).toLowerCase() + s.slice(1);
  }

  function capitalize(text) {
    const s = toText(text);
    return s.charAt(0).toUpperCase() + s.slice(1).toLowerCase();
  }

  function cloneDeep(value) {
    if (value === null || typeof value !== "object") return value;
    if (value instanceof Date) return new Date(value.getTime());
    if (value instanceof RegExp) return new RegExp(value.source, value.flags);
    if (value instanceof Map) return new Map(Array.from(value, ([key, v]) => [key, cloneDeep(v)]));
    if (value instanceof Set) return new Set(Array.from(value, cloneDeep));
    if (Array.isArray(value)) return value.map(cloneDeep);
    const copy = {};
    for (const key of Object.keys(value)) putKey(copy, key, cloneDeep(value[key]));
    return copy;
  }

  function isPlainObject(value) {
    if (value === null || typeof value !== "object") return false;
    const proto = Object.getPrototypeOf(value);
    return proto === Object.prototype || proto === null;
  }

  function mergeInto(target, source) {
    if (source === null || source === undefined) return;
    for (const key of Object.keys(source)) {
      const value = source[key];
      if (isPlainObject(value) || Array.isArray(value)) {
        if (target[key] === null || typeof target[key] !== "object") putKey(target, key, Array.isArray(value) ? [] : {});
        mergeInto(target[key], value);
      } else if (value !== undefined) {
        putKey(target, key, value);
      }
    }
  }

  function sum(array) {
    let total = 0;
    for (const value of arrayOf(array)) total = total + value;
    return total;
  }

  function sortBy(c, ...callbacks) {
    const list = callbacks.length === 1 && Array.isArray(callbacks[0]) ? callbacks[0] : callbacks;
    return sortValues(c, list.length === 0 ? [identity] : list, []);
  }

  function fillText(fill) {
    return fill === undefined ? " " : toText(fill);
  }

  function each(c, fn) {
    for (const [key, value] of entryList(c)) {
      if (fn(value, key, c) === false) break;
    }
    return c;
  }

  function includes(c, value) {
    if (typeof c === "string") return c.includes(String(value));
    return valueList(c).some((item) => sameValueZero(item, value));
  }

  function assign(target, ...sources) {
    for (const source of sources) {
      if (source === null || source === undefined) continue;
      for (const key of Object.keys(source)) target[key] = source[key];
    }
    return target;
  }

  function toPairs(object) {
    return object === null || object === undefined ? [] : Object.entries(object);
  }

  function first(array) {
    return arrayOf(array)[0];
  }

  const lodash = {
    // Objects and paths.
    get(object, path, fallback) {
      const walked = getPath(object, path);
      return walked.found && walked.value !== undefined ? walked.value : fallback;
    },
    has(object, path) {
      let current = object;
      for (const segment of parsePath(path)) {
        if (!hasOwn(current, segment)) return false;
        current = current[segment];
      }
      return true;
    },
    set(object, path, value) {
      const segments = parsePath(path);
      if (segments.length === 0) return object;
      let current = object;
      for (let i = 0; i < segments.length - 1; i++) {
        const next = current[segments[i]];
        if (next === null || typeof next !== "object") {
          putKey(current, segments[i], /^\d+$/.test(segments[i + 1]) ? [] : {});
        }
        current = current[segments[i]];
      }
      putKey(current, segments[segments.length - 1], value);
      return object;
    },
    isEqual: deepEqual,
    cloneDeep: cloneDeep,
    clone(value) {
      if (Array.isArray(value)) return value.slice();
      if (value !== null && typeof value === "object") return Object.assign({}, value);
      return value;
    },
    merge(target, ...sources) {
      for (const source of sources) mergeInto(target, source);
      return target;
    },
    assign: assign,
    extend: assign,
    defaults(target, ...sources) {
      for (const source of sources) {
        if (source === null || source === undefined) continue;
        for (const key of Object.keys(source)) {
          if (target[key] === undefined) target[key] = source[key];
        }
      }
      return target;
    },
    pick(object, ...keys) {
      const out = {};
      if (object === null || object === undefined) return out;
      const boxed = Object(object);
      for (const key of flattenOnce(keys)) {
        if (key in boxed) putKey(out, key, boxed[key]);
      }
      return out;
    },
    omit(object, ...keys) {
      const out = {};
      if (object === null || object === undefined) return out;
      const left = new Set(flattenOnce(keys).map((key) => String(key)));
      for (const key of Object.keys(object)) {
        if (!left.has(key)) putKey(out, key, object[key]);
      }
      return out;
    },
    keys: (object) => (object === null || object === undefined ? [] : Object.keys(object)),
    values: (object) => (object === null || object === undefined ? [] : Object.values(object)),
    entries: toPairs,
    toPairs: toPairs,
    fromPairs(pairs) {
      const out = {};
      for (const pair of arrayOf(pairs)) putKey(out, pair[0], pair[1]);
      return out;
    },
    mapValues(object, f) {
      const fn = iteratee(f);
      const out = {};
      for (const [key, value] of toPairs(object)) putKey(out, key, fn(value, key, object));
      return out;
    },
    mapKeys(object, f) {
      const fn = iteratee(f);
      const out = {};
      for (const [key, value] of toPairs(object)) putKey(out, fn(value, key, object), value);
      return out;
    },
    invert(object) {
      const out = {};
      for (const [key, value] of toPairs(object)) putKey(out, String(value), key);
      return out;
    },

    // Collections.
    map(c, f) {
      const fn = iteratee(f);
      return entryList(c).map(([key, value]) => fn(value, key, c));
    },
    filter(c, f) {
      const fn = iteratee(f);
      return entryList(c)
        .filter(([key, value]) => fn(value, key, c))
        .map(([, value]) => value);
    },
    reject(c, f) {
      const fn = iteratee(f);
      return entryList(c)
        .filter(([key, value]) => !fn(value, key, c))
        .map(([, value]) => value);
    },
    find(c, f) {
      const fn = iteratee(f);
      for (const [key, value] of entryList(c)) if (fn(value, key, c)) return value;
      return undefined;
    },
    findIndex(array, f) {
      const fn = iteratee(f);
      const list = arrayOf(array);
      for (let i = 0; i < list.length; i++) if (fn(list[i], i, list)) return i;
      return -1;
    },
    each: each,
    forEach: each,
    reduce(c, fn, accumulator) {
      const entries = entryList(c);
      let start = 0;
      let acc = accumulator;
      if (acc === undefined && entries.length > 0) {
        acc = entries[0][1];
        start = 1;
      }
      for (let i = start; i < entries.length; i++) acc = fn(acc, entries[i][1], entries[i][0], c);
      return acc;
    },
    some(c, f) {
      const fn = iteratee(f);
      return valueList(c).some((value, index, list) => fn(value, index, list));
    },
    every(c, f) {
      const fn = iteratee(f);
      return valueList(c).every((value, index, list) => fn(value, index, list));
    },
    includes: includes,
    contains: includes,
    size(c) {
      if (c === null || c === undefined) return 0;
      if (typeof c === "string" || Array.isArray(c)) return c.length;
      if (c instanceof Map || c instanceof Set) return c.size;
      return typeof c === "object" ? Object.keys(c).length : 0;
    },
    isEmpty(c) {
      if (c === null || c === undefined) return true;
      if (typeof c === "string" || Array.isArray(c)) return c.length === 0;
      if (c instanceof Map || c instanceof Set) return c.size === 0;
      if (typeof c === "object") return Object.keys(c).length === 0;
      return true;
    },
    uniq: (array) => Array.from(new Set(arrayOf(array))),
    uniqBy(array, f) {
      const fn = iteratee(f);
      const seen = new Set();
      const out = [];
      for (const value of arrayOf(array)) {
        const key = fn(value);
        if (seen.has(key)) continue;
        seen.add(key);
        out.push(value);
      }
      return out;
    },
    sortBy: sortBy,
    orderBy(c, callbacks, orders) {
      const list = Array.isArray(callbacks) ? callbacks : [callbacks];
      const directions = Array.isArray(orders) ? orders : [orders];
      return sortValues(
        c,
        list.length === 0 ? [identity] : list,
        list.map((_f, i) => directions[i] === "desc"),
      );
    },
    groupBy(c, f) {
      const fn = iteratee(f);
      const out = {};
      for (const value of valueList(c)) {
        const key = fn(value);
        if (hasOwn(out, key)) out[key].push(value);
        else putKey(out, String(key), [value]);
      }
      return out;
    },
    keyBy(c, f) {
      const fn = iteratee(f);
      const out = {};
      for (const value of valueList(c)) putKey(out, String(fn(value)), value);
      return out;
    },
    countBy(c, f) {
      const fn = iteratee(f);
      const out = {};
      for (const value of valueList(c)) {
        const key = String(fn(value));
        putKey(out, key, hasOwn(out, key) ? out[key] + 1 : 1);
      }
      return out;
    },
    partition(c, f) {
      const fn = iteratee(f);
      const yes = [];
      const no = [];
      for (const value of valueList(c)) (fn(value) ? yes : no).push(value);
      return [yes, no];
    },
    sample(c) {
      const list = valueList(c);
      return list.length === 0 ? undefined : list[Math.floor(Math.random() * list.length)];
    },
    shuffle(c) {
      const list = valueList(c).slice();
      for (let i = list.length - 1; i > 0; i--) {
        const j = Math.floor(Math.random() * (i + 1));
        [list[i], list[j]] = [list[j], list[i]];
      }
      return list;
    },

    // Arrays.
    flatten: (array) => flattenOnce(arrayOf(array)),
    flattenDeep: (array) => arrayOf(array).flat(Infinity),
    compact: (array) => arrayOf(array).filter(Boolean),
    chunk(array, size) {
      let n = Math.floor(size === undefined ? 1 : Number(size));
      if (!(n >= 1)) n = 1;
      const list = arrayOf(array);
      const out = [];
      for (let i = 0; i < list.length; i += n) out.push(list.slice(i, i + n));
      return out;
    },
    zip(...arrays) {
      const lists = arrays.map(arrayOf);
      const count = Math.max(0, ...lists.map((list) => list.length));
      const out = [];
      for (let i = 0; i < count; i++) out.push(lists.map((list) => list[i]));
      return out;
    },
    zipObject(keys, values) {
      const out = {};
      const list = arrayOf(values);
      arrayOf(keys).forEach((key, i) => putKey(out, key, list[i]));
      return out;
    },
    difference(array, ...others) {
      const excluded = flattenOnce(others.map(arrayOf));
      return arrayOf(array).filter((item) => !excluded.some((other) => sameValueZero(item, other)));
    },
    intersection(array, ...others) {
      const lists = others.map(arrayOf);
      return Array.from(new Set(arrayOf(array))).filter((item) => lists.every((list) => list.includes(item)));
    },
    union: (...arrays) => Array.from(new Set(flattenOnce(arrays.map(arrayOf)))),
    without: (array, ...values) => arrayOf(array).filter((item) => !values.some((value) => sameValueZero(item, value))),
    first: first,
    head: first,
    last(array) {
      const list = arrayOf(array);
      return list[list.length - 1];
    },
    nth(array, n) {
      const list = arrayOf(array);
      const index = n === undefined ? 0 : Number(n);
      return list[index < 0 ? list.length + index : index];
    },
    take: (array, n) => arrayOf(array).slice(0, Math.max(n === undefined ? 1 : n, 0)),
    takeRight(array, n) {
      const count = n === undefined ? 1 : n;
      return count <= 0 ? [] : arrayOf(array).slice(-count);
    },
    drop: (array, n) => arrayOf(array).slice(Math.max(n === undefined ? 1 : n, 0)),
    dropRight(array, n) {
      const list = arrayOf(array);
      const count = Math.max(n === undefined ? 1 : n, 0);
      return count >= list.length ? [] : list.slice(0, list.length - count);
    },

    // Numbers.
    range(start, end, step) {
      let from = Number(start) || 0;
      let to = Number(end);
      if (end === undefined) {
        to = from;
        from = 0;
      }
      const by = step === undefined ? (to < from ? -1 : 1) : Number(step);
      const out = [];
      if (by === 0 || by !== by) return out;
      if (by > 0) for (let x = from; x < to; x += by) out.push(x);
      else for (let x = from; x > to; x += by) out.push(x);
      return out;
    },
    times(n, fn) {
      const f = typeof fn === "function" ? fn : identity;
      const out = [];
      for (let i = 0; i < n; i++) out.push(f(i));
      return out;
    },
    sum: sum,
    sumBy(array, f) {
      const fn = iteratee(f);
      return sum(arrayOf(array).map((value) => fn(value)));
    },
    mean(array) {
      const list = arrayOf(array);
      return sum(list) / list.length;
    },
    min(array) {
      if (array === null || array === undefined || array.length === 0) return undefined;
      return Math.min(...array);
    },
    max(array) {
      if (array === null || array === undefined || array.length === 0) return undefined;
      return Math.max(...array);
    },
    minBy: (array, f) => sortBy(arrayOf(array), f)[0],
    maxBy(array, f) {
      const sorted = sortBy(arrayOf(array), f);
      return sorted[sorted.length - 1];
    },
    clamp: (n, lower, upper) => Math.min(Math.max(n, lower), upper),
    inRange(n, start, end) {
      const low = end === undefined ? Math.min(0, start) : Math.min(start, end);
      const high = end === undefined ? Math.max(0, start) : Math.max(start, end);
      return n >= low && n < high;
    },
    random(lower, upper, floating) {
      let low = lower;
      let high = upper;
      if (arguments.length === 1) {
        high = lower;
        low = 0;
      }
      low = low === undefined ? 0 : Number(low);
      high = high === undefined ? 1 : Number(high);
      const r = Math.random();
      if (floating === true || !Number.isInteger(low) || !Number.isInteger(high)) return low + r * (high - low);
      return Math.floor(low + r * (high - low + 1));
    },

    // Type tests.
    isString: (v) => typeof v === "string",
    isNumber: (v) => typeof v === "number",
    isInteger: (v) => Number.isInteger(v),
    isBoolean: (v) => typeof v === "boolean",
    isArray: (v) => Array.isArray(v),
    isObject: (v) => (v !== null && typeof v === "object") || typeof v === "function",
    isPlainObject: isPlainObject,
    isFunction: (v) => typeof v === "function",
    isNil: (v) => v === null || v === undefined,
    isNull: (v) => v === null,
    isUndefined: (v) => v === undefined,
    isNaN: (v) => typeof v === "number" && v !== v,
    isDate: (v) => v instanceof Date,
    isRegExp: (v) => v instanceof RegExp,

    // Texts.
    camelCase: (text) =>
      words(text)
        .map((word, i) => (i === 0 ? word.toLowerCase() : capitalize(word)))
        .join(""),
    snakeCase: (text) =>
      words(text)
        .map((word) => word.toLowerCase())
        .join("_"),
    kebabCase: (text) =>
      words(text)
        .map((word) => word.toLowerCase())
        .join("-"),
    startCase: (text) => words(text).map(upperFirst).join(" "),
    capitalize: capitalize,
    upperFirst: upperFirst,
    lowerFirst: lowerFirst,
    toUpper: (text) => toText(text).toUpperCase(),
    toLower: (text) => toText(text).toLowerCase(),
    trim(text, characters) {
      const s = toText(text);
      if (characters === undefined) return s.trim();
      const set = toText(characters);
      return s.replace(new RegExp("^[" + set + "]+|[" + set + "]+$", "g"), "");
    },
    startsWith: (text, target, position) => toText(text).startsWith(toText(target), position),
    endsWith: (text, target, position) => toText(text).endsWith(toText(target), position),
    pad(text, length, fill) {
      const s = toText(text);
      const missing = length - s.length;
      if (!(missing > 0)) return s;
      const chars = fillText(fill);
      const left = Math.floor(missing / 2);
      return s.padStart(s.length + left, chars).padEnd(length, chars);
    },
    padStart: (text, length, fill) => toText(text).padStart(length, fillText(fill)),
    padEnd: (text, length, fill) => toText(text).padEnd(length, fillText(fill)),
    repeat: (text, n) => toText(text).repeat(n === undefined ? 1 : n),
    split: (text, separator, limit) => toText(text).split(separator, limit),
    escape: (text) =>
      toText(text).replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]),
    toString: toText,
    toNumber: (value) => Number(value),

    // Functions and other.
    uniqueId: (prefix) => toText(prefix) + ++lastUniqueId,
    identity: identity,
    noop: () => undefined,
    constant: (value) => () => value,
    now: () => Date.now(),
  };

  return lodash;
});
