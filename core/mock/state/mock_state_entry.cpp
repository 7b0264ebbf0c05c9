/*
 * Describes the entry type to the record reader as a table of three required fields, and has a
 * macro define the type's codecs.
 */
#include "core/mock/state/mock_state_entry.h"

#include "core/reader/record_table.h"

namespace corvanite {

using reader::Presence;

const reader::RecordSpec<MockStateEntry>& describe_record(reader::tag<MockStateEntry>) {
  static constexpr std::array kFields{
      CORV_FIELD(MockStateEntry, key, Presence::Required),
      CORV_FIELD(MockStateEntry, value, Presence::Required, "The value as pretty JSON."),
      CORV_FIELD(MockStateEntry, size, Presence::Required, "Bytes of compact JSON."),
  };
  // Static, because the function returns a reference to it, which must stay valid after the call.
  static constexpr reader::RecordSpec<MockStateEntry> kSpec{"MockStateEntry", kFields,
                                                            "One key of the shared mock state."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MockStateEntry)

}  // namespace corvanite
