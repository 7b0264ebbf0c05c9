#include "desktop/bindings/type_collection.h"

namespace corvanite::desktop {

std::uint64_t type_id_of(std::string_view name) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : name) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

void TypeCollection::add(const reader::TypeInfo& type) {
  switch (type.kind) {
    case reader::TypeKind::List:
    case reader::TypeKind::Optional:
    case reader::TypeKind::Channel:
      if (type.element) add(type.element());
      return;
    case reader::TypeKind::Enum:
      types_.try_emplace(TypeKey{std::string(type.name), type_id_of(type.name)}, type);
      return;
    case reader::TypeKind::Record: {
      // Inserted before its fields are visited, so a record that nests itself ends.
      auto [it, inserted] = types_.try_emplace(TypeKey{std::string(type.name), type_id_of(type.name)}, type);
      if (!inserted || type.fields == nullptr) return;  // no field table: a free-form JSON section
      for (const auto& field : type.fields()) add(field.type());
      return;
    }
    case reader::TypeKind::Union: {
      // The variants' fields are written inline: only the types they name are collected.
      auto [it, inserted] = types_.try_emplace(TypeKey{std::string(type.name), type_id_of(type.name)}, type);
      if (!inserted || type.alternatives == nullptr) return;
      for (const auto& alternative : type.alternatives()) {
        for (const auto& field : alternative.fields()) add(field.type());
      }
      return;
    }
    case reader::TypeKind::Tuple:
      for (const auto& element : type.alternatives()) add(element);
      return;
    case reader::TypeKind::Text:
    case reader::TypeKind::Bool:
    case reader::TypeKind::Integer:
    case reader::TypeKind::Float: return;
  }
}

bool TypeCollection::contains(std::string_view name) const {
  return types_.contains(TypeKey{std::string(name), type_id_of(name)});
}

}  // namespace corvanite::desktop
