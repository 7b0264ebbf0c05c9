/*
 * Describes the fields of CollectionParseError in one table for the record codecs; a field added
 * to the struct needs its line here too.
 */
#include "core/storage/collections_fs/collection_parse_error.h"

#include <array>

#include "core/reader/record_table.h"

namespace corvanite {

const reader::RecordSpec<CollectionParseError>& describe_record(reader::tag<CollectionParseError>) {
  using E = CollectionParseError;
  static constexpr std::array kFields{
      CORV_FIELD(E, collection_id),
      CORV_FIELD(E, file_path),
      CORV_FIELD(E, message),
      CORV_FIELD(E, line),
      CORV_FIELD(E, column),
  };
  // Static, because the function returns a reference to it.
  static constexpr reader::RecordSpec<CollectionParseError> kSpec{"CollectionParseError", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(CollectionParseError)

}  // namespace corvanite
