#pragma once
// The schema explorer's view of a loaded schema: where it is cached, where it came from, a
// copy of it, two counts and the load's warnings.

#include <cstdint>
#include <string>
#include <vector>

#include "core/protocols/graphql/schema/graphql_schema.h"

namespace corvanite {

struct GraphqlSchemaInfo {
  std::string key;     //!< "introspection|" + endpoint URL, or "sdl|" + file path
  std::string source;  //!< "Introspection of " + endpoint URL, or "SDL file " + path
  GraphqlSchema schema;
  std::uint32_t type_count = 0;   //!< types whose name does not start with `__`
  std::uint32_t field_count = 0;  //!< fields plus input fields over every type
  std::vector<std::string> warnings;
  bool operator==(const GraphqlSchemaInfo&) const = default;
};

CORV_DECLARE_RECORD(GraphqlSchemaInfo);

//! Copies the schema whole and counts its types and fields.
GraphqlSchemaInfo build_schema_info(std::string key, std::string source, const GraphqlSchema& schema,
                                    std::vector<std::string> warnings);

}  // namespace corvanite
