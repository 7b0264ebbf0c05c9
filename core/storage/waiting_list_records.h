#pragma once
// Records of a settings list (one JSON list under one settings key, such as the OAuth 2.0
// tokens' "oauth2.tokens") that are not in the database yet (waiting_records.h), each kept
// as its stored JSON text under its list's settings key and its own key in that list.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/storage/waiting_records.h"

namespace corvanite {

using WaitingListRecords = WaitingRecords<std::string>;

//! Lists `text` (a record's stored JSON) under the list `setting_key` and the record's
//! `record_key` until the mark goes. A null registry lists nothing.
WaitingListRecords::Mark list_waiting_list_record(const std::shared_ptr<WaitingListRecords>& registry,
                                                  std::string_view setting_key, std::string_view record_key,
                                                  std::shared_ptr<const std::string> text);
//! The texts waiting for that record, in the order they came.
WaitingListRecords::Listed waiting_list_record(const WaitingListRecords& registry, std::string_view setting_key,
                                               std::string_view record_key);
//! Every text waiting in that list, by record key (each key's in the order they came).
std::vector<std::pair<std::string, WaitingListRecords::Listed>> waiting_in_list(const WaitingListRecords& registry,
                                                                              std::string_view setting_key);

}  // namespace corvanite
