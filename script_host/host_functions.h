#pragma once
// The host functions a script's prelude reaches through the global `__native`: one table
// row per function (its name, its `length` and its native), installed in table order.

#include <span>

#include <jsapi.h>

namespace corvanite::script_host {

struct HostFunction {
  const char* name;
  unsigned length;  //!< the function's `length` property
  JSNative native;
};

std::span<const HostFunction> host_functions();

//! A plain object holding every host function, or null with an exception pending.
JSObject* make_native_object(JSContext* cx);

}  // namespace corvanite::script_host
