(function (global) {
  "use strict";
