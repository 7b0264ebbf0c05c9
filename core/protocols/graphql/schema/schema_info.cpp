/*
 * Bundles a schema with its key, source, warnings and two counts taken in one pass over its types.
 */
#include "core/protocols/graphql/schema/schema_info.h"

#include <cstddef>

namespace corvanite {

GraphqlSchemaInfo build_schema_info(std::string key, std::string source, const GraphqlSchema& schema,
                                    std::vector<std::string> warnings) {
  std::size_t types = 0;
  std::size_t fields = 0;
  for (const auto& type : schema.types) {
    // Introspection types are left out of this count only: Query with 2 fields and `__Type` with 9
    // give 1 type, 11 fields.
    if (!(type.name.size() >= 2 && type.name.starts_with("__"))) ++types;
    fields += type.fields.size() + type.input_fields.size();
  }
  return {std::move(key),
          std::move(source),
          schema,
          static_cast<std::uint32_t>(types),
          static_cast<std::uint32_t>(fields),
          std::move(warnings)};
}

}  // namespace corvanite
