#include "core/storage/collections_fs/collection_parse_error.h"

#include <array>

#include "core/reader/record_table.h"

namespace corvanite {

const reader::RecordSpec<CollectionParseError>& describe_record(reader::tag<CollectionParseError>) {
  using E = CollectionParseError;
  using reader::field;
  static constexpr std::array kFields{
      field<&E::collection_id>("collection_id"),
      field<&E::file_path>("file_path"),
      field<&E::message>("message"),
      field<&E::line>("line"),
      field<&E::column>("column"),
  };
  static constexpr reader::RecordSpec<CollectionParseError> kSpec{"CollectionParseError", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(CollectionParseError)

}  // namespace corvanite
