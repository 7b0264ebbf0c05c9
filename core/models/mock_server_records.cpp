#include "core/models/mock_server_records.h"

#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<MockServerConfig>& describe_record(reader::tag<MockServerConfig>) {
  static constexpr std::array kFields{
      CORV_FIELD(MockServerConfig, id, Presence::Required, "Empty when creating; assigned by the server."),
      CORV_FIELD(MockServerConfig, name, Presence::Required),
      CORV_FIELD(MockServerConfig, port, Presence::Required),
      field<&MockServerConfig::listen_all>(
          "listen_all", Presence::Required,
          "Listen on every interface (`0.0.0.0`) so phones, VMs and containers can reach it."),
      CORV_FIELD(MockServerConfig, cors, Presence::Required,
                 "Add `Access-Control-Allow-*` headers and answer CORS preflights."),
      field<&MockServerConfig::delay_ms>(
          "delay_ms", Presence::Required,
          "Extra delay before every response, to simulate a slow network (max 60,000 ms)."),
      field<&MockServerConfig::autostart>(
          "autostart", Presence::Required,
          "Start when Corvanite starts (set when you start it, cleared when you stop it)."),
      // Absent and null both read as no collection; it is always written (null when absent).
      field<&MockServerConfig::collection_id>(
          "collection_id", Presence::Defaulted,
          "Collection the server was made from; \"Sync from collection\" re-imports it."),
  };
  static constexpr reader::RecordSpec<MockServerConfig> kSpec{
      "MockServerConfig", kFields, "One mock server (stored in `app_settings`). Each has its own port and routes."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MockServerConfig)

const reader::RecordSpec<MockStats>& describe_record(reader::tag<MockStats>) {
  static constexpr std::array kFields{
      CORV_FIELD(MockStats, requests, Presence::Required),
      CORV_FIELD(MockStats, matched, Presence::Required),
      CORV_FIELD(MockStats, unmatched, Presence::Required),
  };
  static constexpr reader::RecordSpec<MockStats> kSpec{"MockStats", kFields,
                                                       "Counters since the mock server started."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MockStats)

const reader::RecordSpec<MockServerStatus>& describe_record(reader::tag<MockServerStatus>) {
  static constexpr std::array kFields{
      CORV_FIELD(MockServerStatus, config, Presence::Required),
      CORV_FIELD(MockServerStatus, running, Presence::Required),
      CORV_FIELD(MockServerStatus, base_url, Presence::Required, "`http://127.0.0.1:<port>`."),
      CORV_FIELD(MockServerStatus, error, Presence::Defaulted, "Why the last start failed (port in use, ...)."),
      CORV_FIELD(MockServerStatus, stats, Presence::Required),
      CORV_FIELD(MockServerStatus, route_count, Presence::Required),
      CORV_FIELD(MockServerStatus, enabled_route_count, Presence::Required),
      CORV_FIELD(MockServerStatus, active_connections, Presence::Required),
  };
  static constexpr reader::RecordSpec<MockServerStatus> kSpec{"MockServerStatus", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MockServerStatus)

void json_write_mock_server_status(reader::JsonWriter& w, const MockServerStatus& status) {
  reader::Codec<MockServerStatus>::write(w, status);
}

std::string mock_server_status_json(const MockServerStatus& status) {
  reader::JsonWriter w(reader::DoubleForm::Decimal, 128);
  json_write_mock_server_status(w, status);
  return w.take();
}

}  // namespace corvanite
