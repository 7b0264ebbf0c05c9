#pragma once
// The named types that the typed command list refers to: every record and enumeration an
// argument or a result names, with every type those nest, each held once. Ordered by the
// bytes of the name, then by the 64-bit identifier (derived from the name), which is the
// order the generated bindings and schema list them in.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "core/reader/record_reader.h"

namespace corvanite::desktop {

//! A type's identity: its name and a 64-bit identifier (FNV-1a of the name).
struct TypeKey {
  std::string name;
  std::uint64_t id = 0;
  auto operator<=>(const TypeKey&) const = default;
};

std::uint64_t type_id_of(std::string_view name);

class TypeCollection {
 public:
  //! Adds every named type inside `type` (itself included when it is a record or an
  //! enumeration) that is not held yet. Adding a held type again changes nothing.
  void add(const reader::TypeInfo& type);
  bool contains(std::string_view name) const;
  std::size_t size() const { return types_.size(); }
  const std::map<TypeKey, reader::TypeInfo>& types() const { return types_; }

 private:
  std::map<TypeKey, reader::TypeInfo> types_;
};

}  // namespace corvanite::desktop
