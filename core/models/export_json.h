#pragma once
// The request, authentication and network records in the pretty form of exported
// documents. Each record is written by its field table (the same members, order and
// omissions as its compact form) and laid out by the pretty writer: the five protocol
// objects always, their disabled-path lists only when filled, an authentication object
// with `type` and the sections that differ from their defaults, all fifteen network
// settings. Nothing here fails: every record can be written.

#include <span>
#include <string_view>

#include "core/models/auth_config.h"
#include "core/models/network_settings.h"
#include "core/models/request_tab.h"
#include "core/reader/pretty_json_writer.h"

namespace corvanite {

//! The requests as the elements of an array the caller has opened (and closes), in order.
void export_request(reader::PrettyJsonWriter& w, std::span<const RequestTabState> requests);
//! The authentication object, as the value of a key the caller has written.
void export_auth_config(reader::PrettyJsonWriter& w, const AuthConfig& auth);
//! The network object, as the value of a key the caller has written.
void export_network_settings(reader::PrettyJsonWriter& w, const NetworkSettings& network);

//! The `method` member.
void json_pretty_write_method_field(reader::PrettyJsonWriter& w, HttpMethod method);
//! A member holding a list of rows under `key` (`params`, `headers`, `url_encoded`, ...).
void json_pretty_write_key_value_rows_field(reader::PrettyJsonWriter& w, std::string_view key,
                                            std::span<const KeyValueRow> rows);
//! A member holding a raw body language's name under `key` (`raw_language`, ...).
void json_pretty_write_body_language_field(reader::PrettyJsonWriter& w, std::string_view key,
                                           RawBodyLanguage language);

}  // namespace corvanite
