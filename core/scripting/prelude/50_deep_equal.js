  // Deep equality, property paths and the path walker shared by the assertions and `_`.

  // Own key test that does not go through the object's own `hasOwnProperty`.
  function hasOwn(object, key) {
    return object !== null && object !== undefined && Object.prototype.hasOwnProperty.call(object, key);
  }

  // Deep equality of two values. Zero and minus zero differ, NaN equals NaN, prototypes must
  // match, and a pair met again while it is being compared counts as equal, so cycles end.
  function deepEqual(a, b) {
    const met = new Map();
    function equal(x, y) {
      if (x === y) return x !== 0 || 1 / x === 1 / y;
      if (typeof x === "number" && typeof y === "number") return x !== x && y !== y;
      if (x === null || y === null || typeof x !== "object" || typeof y !== "object") return false;
      if (Object.getPrototypeOf(x) !== Object.getPrototypeOf(y)) return false;
      if (x instanceof Date) return x.getTime() === y.getTime();
      if (x instanceof RegExp) return String(x) === String(y);
      let partners = met.get(x);
      if (partners === undefined) met.set(x, (partners = new Set()));
      if (partners.has(y)) return true;
      partners.add(y);
      if (x instanceof Map) {
        if (x.size !== y.size) return false;
        for (const [key, value] of x) {
          if (!y.has(key) || !equal(value, y.get(key))) return false;
        }
        return true;
      }
      if (x instanceof Set) {
        // Both ways, so that {o, o'} and {o, p} differ although each member of the first
        // finds a partner in the second.
        const within = (member, set) => {
          for (const other of set) if (equal(member, other)) return true;
          return false;
        };
        if (x.size !== y.size) return false;
        for (const member of x) if (!within(member, y)) return false;
        for (const member of y) if (!within(member, x)) return false;
        return true;
      }
      if (Array.isArray(x)) {
        if (x.length !== y.length) return false;
        for (let i = 0; i < x.length; i++) {
          if (!equal(x[i], y[i])) return false;
        }
        return true;
      }
      const keys = Object.keys(x);
      if (keys.length !== Object.keys(y).length) return false;
      for (const key of keys) {
        if (!hasOwn(y, key) || !equal(x[key], y[key])) return false;
      }
      return true;
    }
    return equal(a, b);
  }

  // The segments of a property path: a list is taken as it is (each element as text); a
  // text is read as `a.b[0]["c.d"]['e']`, dots only separating.
  function parsePath(path) {
    if (Array.isArray(path)) return path.map((segment) => String(segment));
    const text = String(path);
    const segments = [];
    let i = 0;
    while (i < text.length) {
      const c = text[i];
      if (c === "[") {
        const quote = text[i + 1];
        if (quote === "'" || quote === '"') {
          const close = text.indexOf(quote + "]", i + 2);
          if (close >= 0) {
            segments.push(text.slice(i + 2, close));
            i = close + 2;
            continue;
          }
        }
        const end = text.indexOf("]", i + 1);
        if (end >= 0) {
          segments.push(text.slice(i + 1, end));
          i = end + 1;
        } else {
          i++;
        }
        continue;
      }
      if (c === "." || c === "]") {
        i++;
        continue;
      }
      let j = i;
      while (j < text.length && text[j] !== "." && text[j] !== "[" && text[j] !== "]") j++;
      segments.push(text.slice(i, j));
      i = j;
    }
    return segments;
  }

  // Walks a path from `object`: `found` says whether every segment named a property (own or
  // inherited; a text has only its length and its digit indexes), `value` is what was reached.
  function getPath(object, path) {
    const notFound = { found: false, value: undefined };
    let current = object;
    for (const segment of parsePath(path)) {
      if (current === null || current === undefined) return notFound;
      if (typeof current !== "object" && typeof current !== "function") {
        if (typeof current !== "string" || (segment !== "length" && !/^\d+$/.test(segment))) return notFound;
        current = current[segment];
        continue;
      }
      if (!(segment in current)) return notFound;
      current = current[segment];
    }
    return { found: true, value: current };
  }
