// The prelude's assertion library, compiled apart from the rest of the prelude: a run
// instantiates it only when its script first reaches `expect`, `assert`, `chai` or a
// response's `to`. Evaluating this script gives a function of the prelude's helpers it
// uses, which builds and returns the library.
(function (deepEqual, errorInfo, getPath, hasOwn, inspect, typeName) {
  "use strict";
