#pragma once
// A document record shaped like a collection request file (texts, an enumeration, row
// lists, a list of texts, an optional section, required keys and the protocol sections),
// and helpers that read YAML or TOML text into it through the one entry point.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/models/auth_config.h"
#include "core/models/network_settings.h"
#include "core/models/rows.h"
#include "core/models/websocket_settings.h"
#include "core/reader/document_reader.h"
#include "core/reader/record_table.h"

namespace corvanite::testing {

struct SampleDocument {
  std::string id;
  std::string name;
  HttpMethod method = HttpMethod::Get;
  std::string url;
  std::vector<KeyValueRow> params;
  std::vector<FormDataField> form_data;
  std::vector<std::string> disabled_json_paths;
  std::optional<NetworkSettings> network;
  AuthConfig auth;
  WebSocketSettings websocket;

  bool operator==(const SampleDocument&) const = default;
};

inline const reader::RecordSpec<SampleDocument>& describe_record(reader::tag<SampleDocument>) {
  using D = SampleDocument;
  using reader::Presence;
  static constexpr std::array kFields{
      CORV_FIELD(D, id),
      CORV_FIELD(D, name, Presence::Required),
      CORV_FIELD(D, method),
      CORV_FIELD(D, url, Presence::Required),
      CORV_FIELD(D, params),
      CORV_FIELD(D, form_data),
      CORV_FIELD(D, disabled_json_paths),
      CORV_FIELD(D, network),
      CORV_FIELD(D, auth),
      CORV_FIELD(D, websocket),
  };
  static constexpr reader::RecordSpec<SampleDocument> kSpec{"SampleDocument", kFields};
  return kSpec;
}
CORV_DEFINE_INLINE_RECORD_CODECS(SampleDocument)

//! "" when the text reads, else "<message> @<line>:<column>".
template <class T = SampleDocument>
std::string read_outcome(std::string_view text, reader::DocumentFormat format) {
  auto r = reader::read_document<T>(text, format);
  if (r) return "";
  return r.error().message + " @" + std::to_string(r.error().line) + ":" + std::to_string(r.error().column);
}

template <class T = SampleDocument>
T read_ok(std::string_view text, reader::DocumentFormat format) {
  auto r = reader::read_document<T>(text, format);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message) << "\n--- text:\n" << text;
  return r ? std::move(*r) : T{};
}

}  // namespace corvanite::testing
