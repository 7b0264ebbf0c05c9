/*
 * Names a JSON value's type as a phrase with its article, ready to stand inside a sentence.
 */
#include "desktop/bridge/arg_readers.h"

namespace corvanite::desktop {

std::string_view json_kind_text(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "a boolean";
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::object: return "an object";
    case nlohmann::json::value_t::number_float: return "a floating-point number";
    // The library stores 5 as unsigned and -5 as signed; both read as an integer, while 5.0 is a
    // floating-point number.
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "an integer";
    case nlohmann::json::value_t::binary: return "binary data";
    case nlohmann::json::value_t::discarded: break;
  }
  return "an unreadable value";
}

}  // namespace corvanite::desktop
