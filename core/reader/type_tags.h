#pragma once
// The light half of the record framework: what a header needs to declare that a record or
// an enumeration is described, without the readers and writers (core/reader/record_reader.h).

#include <span>
#include <string_view>

namespace corvanite::reader {

template <class T>
struct tag {};

struct EnumSpec {
  std::string_view name;
  std::span<const std::string_view> names;  //!< variant i is the enumerator of value i
  std::string_view doc = {};                //!< for the generated bindings
  std::span<const std::string_view> variant_docs = {};  //!< per variant, in `names` order; may be empty
};

template <class R>
struct RecordSpec;

}  // namespace corvanite::reader
