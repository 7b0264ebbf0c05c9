#pragma once
// CollectionParseError: the one failure of reading a collection's files, naming the
// collection, the file and, for a syntax error, its line and column.

#include <cstdint>
#include <optional>
#include <string>

#include "core/reader/record_reader.h"

namespace corvanite {

struct CollectionParseError {
  std::string collection_id;            //!< as the caller passed it
  std::string file_path;                //!< the full path as text, every `\` turned into `/`
  std::string message;                  //!< the whole message shown to the user
  std::optional<std::uint32_t> line;    //!< 1-based; present for a syntax error only
  std::optional<std::uint32_t> column;  //!< 1-based; YAML counts characters, TOML bytes

  bool operator==(const CollectionParseError&) const = default;
};

CORV_DECLARE_RECORD(CollectionParseError);

}  // namespace corvanite
