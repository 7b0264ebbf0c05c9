#include "core/mock/unreadable_copy.h"

#include "core/processing/dynamic_vars/utc_clock.h"
#include "core/storage/settings.h"

namespace corvanite {

Result<std::string> keep_unreadable_copy(const Storage& storage, std::string_view key, std::string_view json_text) {
  const std::string prefix = std::string(key) + ".unreadable-";
  // The same text kept by an earlier start (nothing has saved over it since) is not kept twice.
  if (auto kept = CORV_TRY(find_setting_key_holding(storage, prefix, json_text))) return *std::move(kept);
  std::string copy_key = prefix + iso_timestamp_text(utc_now());
  CORV_TRY(write_setting_text(storage, copy_key, json_text));
  return copy_key;
}

}  // namespace corvanite
