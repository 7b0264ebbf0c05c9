#pragma once
// The header rows of a received request or answer head, as the servers that record what
// they received show them (the capture proxy, the webhook receiver, the mock servers'
// call log): one row per value, the name in lower case, the values of one name next to
// each other in the order they came, the names in the order of their first appearance.

#include <vector>

#include <boost/beast/http/fields.hpp>

#include "core/models/rows.h"

namespace corvanite {

//! Each row: `key` the lower-case name, `value` the value's bytes as UTF-8 (invalid
//! sequences become U+FFFD), `id` and `description` empty, `enabled` true.
std::vector<KeyValueRow> received_head_rows(const boost::beast::http::fields& head);

}  // namespace corvanite
