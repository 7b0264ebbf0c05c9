  // Rows and the lists over them. The request's headers and fields, the response's
  // headers and cookies and a URL's query are arrays of {key, value, disabled}; a
  // property list reads and changes one such array in place.

  // The text that a variable scope or a row keeps for a value; undefined stays undefined.
  function storedForm(value) {
    if (typeof value === "string") return value;
    if (value === undefined) return undefined;
    if (value === null) return "null";
    if (typeof value === "object") return safeJson(value);
    return String(value);
  }

  function makeRow(item, value) {
    if (typeof item === "string") {
      if (value !== undefined) return { key: item, value: storedForm(value), disabled: false };
      const colon = item.indexOf(":");
      if (colon < 0) return { key: item.trim(), value: "", disabled: false };
      return { key: item.slice(0, colon).trim(), value: item.slice(colon + 1).trim(), disabled: false };
    }
    if (item !== null && typeof item === "object") {
      let key = "";
      if (item.key !== undefined && item.key !== null) key = String(item.key);
      else if (item.name !== undefined && item.name !== null) key = String(item.name);
      return { key: key, value: item.value === undefined ? "" : storedForm(item.value), disabled: Boolean(item.disabled) };
    }
    throw new TypeError("Expected {key, value}, got " + inspect(item));
  }

  const rowCopy = (row) => ({ key: row.key, value: row.value });

  class PropertyList {
    #rows;
    #ignoreCase;
    #onChange;

    constructor(rows, ignoreCase, onChange) {
      this.#rows = rows;
      this.#ignoreCase = ignoreCase;
      this.#onChange = onChange;
    }

    #same(a, b) {
      const left = String(a);
      const right = String(b);
      return this.#ignoreCase ? left.toLowerCase() === right.toLowerCase() : left === right;
    }

    #active() {
      return this.#rows.filter((row) => !row.disabled);
    }

    #changed() {
      if (this.#onChange) this.#onChange();
      return this;
    }

    get(key) {
      const row = this.#active().find((r) => this.#same(r.key, key));
      return row ? row.value : undefined;
    }

    one(key) {
      const row = this.#active().find((r) => this.#same(r.key, key));
      return row ? rowCopy(row) : undefined;
    }

    has(key, value) {
      return this.#active().some(
        (r) => this.#same(r.key, key) && (value === undefined || r.value === storedForm(value)),
      );
    }

    add(item, value) {
      this.#rows.push(makeRow(item, value));
      return this.#changed();
    }

    append(item, value) {
      return this.add(item, value);
    }

    upsert(item, value) {
      const row = makeRow(item, value);
      const existing = this.#rows.find((r) => this.#same(r.key, row.key));
      if (existing) {
        existing.value = row.value;
        existing.disabled = false;
      } else {
        this.#rows.push(row);
      }
      return this.#changed();
    }

    remove(predicate) {
      let matches;
      if (typeof predicate === "function") matches = (row) => Boolean(predicate(rowCopy(row)));
      else if (predicate !== null && typeof predicate === "object") matches = (row) => this.#same(row.key, predicate.key);
      else matches = (row) => this.#same(row.key, predicate);
      for (let i = this.#rows.length - 1; i >= 0; i--) {
        if (matches(this.#rows[i])) this.#rows.splice(i, 1);
      }
      return this.#changed();
    }

    clear() {
      this.#rows.splice(0, this.#rows.length);
      return this.#changed();
    }

    all() {
      return this.#active().map(rowCopy);
    }

    toObject() {
      const out = {};
      for (const row of this.#active()) out[row.key] = row.value;
      return out;
    }

    each(fn) {
      this.all().forEach(fn);
    }

    forEach(fn) {
      this.all().forEach(fn);
    }

    map(fn) {
      return this.all().map(fn);
    }

    filter(fn) {
      return this.all().filter(fn);
    }

    find(fn) {
      return this.all().find(fn);
    }

    idx(position) {
      return this.all()[position];
    }

    count() {
      return this.#active().length;
    }

    get length() {
      return this.#active().length;
    }

    toString() {
      return this.#active()
        .map((row) => row.key + ": " + row.value)
        .join("\n");
    }

    toJSON() {
      return this.all();
    }

    [Symbol.iterator]() {
      return this.all()[Symbol.iterator]();
    }
  }
