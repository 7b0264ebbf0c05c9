#include "core/mock/unreadable_copy.h"

#include "core/processing/dynamic_vars/utc_clock.h"
#include "core/storage/settings.h"

namespace corvanite {

Result<std::string> keep_unreadable_copy(const Storage& storage, std::string_view key, std::string_view json_text) {
  std::string copy_key = std::string(key) + ".unreadable-" + iso_timestamp_text(utc_now());
  CORV_TRY(write_setting_text(storage, copy_key, json_text));
  return copy_key;
}

}  // namespace corvanite
