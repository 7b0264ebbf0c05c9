#pragma once
// The row of a protocol section's disabled-path list. The writers leave the member out
// while the list is empty, so a section written by its field table ends with its filled
// lists only; the bindings and the schema mark the member optional, and the interface
// reads an absent list as an empty one.

#include <string_view>

#include "core/reader/record_table.h"

namespace corvanite {

template <auto M>
constexpr auto omitted_when_empty_field(std::string_view name, std::string_view doc = {}) {
  auto row = reader::field_omitted_at_default<M>(name, doc);
  row.presence = reader::Presence::MayBeAbsent;
  return row;
}

}  // namespace corvanite
