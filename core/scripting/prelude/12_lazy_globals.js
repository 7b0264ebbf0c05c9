  // Values built the first time a script reaches them, so that a phase pays only for the
  // parts of the prelude it uses.

  // A function that builds the value on its first call and gives the same value after.
  function lazyValue(build) {
    let built = false;
    let value;
    return () => {
      if (!built) {
        value = build();
        built = true;
      }
      return value;
    };
  }

  // A property of `object` whose value `value()` (a lazyValue) gives. Until a script reads
  // or sets it, the property is an accessor; from then on an ordinary data property,
  // writable, enumerable and configurable, as an assignment makes one.
  function defineLazyProperty(object, name, value) {
    const settle = (v) =>
      Reflect.defineProperty(object, name, { value: v, writable: true, enumerable: true, configurable: true });
    Object.defineProperty(object, name, {
      get() {
        const v = value();
        settle(v);
        return v;
      },
      set(v) {
        settle(v);
      },
      enumerable: true,
      configurable: true,
    });
  }

  // A global that defineLazyProperty defines.
  function defineLazyGlobal(name, value) {
    defineLazyProperty(global, name, value);
  }
