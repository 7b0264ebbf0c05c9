#pragma once
// `MockStateEntry`: one key of the shared mock state as the State tab lists it.

#include <cstdint>
#include <string>

#include "core/reader/record_reader.h"

namespace corvanite {

struct MockStateEntry {
  std::string key;
  std::string value;       //!< the value as pretty JSON
  std::uint32_t size = 0;  //!< bytes of the value as compact JSON
  bool operator==(const MockStateEntry&) const = default;
};

CORV_DECLARE_RECORD(MockStateEntry);

}  // namespace corvanite
