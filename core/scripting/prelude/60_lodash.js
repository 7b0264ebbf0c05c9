  // The utility library that scripts see as `_` (and `require("lodash")`). Its code is a
  // script of its own (lodash/lodash.js), which the host instantiates in a run only when
  // the run first reaches the library.
  const lodash = lazyValue(() => native.lodash()(deepEqual, getPath, hasOwn, parsePath));
