#include "core/proxy/proxy_types.h"

#include "core/reader/union_table.h"

namespace corvanite {

using reader::Presence;

const reader::RecordSpec<ProxySettings>& describe_record(reader::tag<ProxySettings>) {
  static constexpr std::array kFields{
      CORV_FIELD(ProxySettings, port, Presence::Required),
      CORV_FIELD(ProxySettings, listen_all, Presence::MayBeAbsent,
          "Listen on every interface (`0.0.0.0`) so phones, VMs and containers can use the proxy."),
      CORV_FIELD(ProxySettings, https_decrypt, Presence::MayBeAbsent,
          "Decrypt HTTPS (`CONNECT`) traffic with certificates minted by the Corvanite Root CA. Off: HTTPS is "
          "tunnelled untouched and only the host is logged."),
      CORV_FIELD(ProxySettings, include_hosts, Presence::MayBeAbsent,
          "Only these hosts are captured (`*.example.com`, `api.local`); empty = every host."),
      CORV_FIELD(ProxySettings, exclude_hosts, Presence::MayBeAbsent,
          "These hosts pass straight through and are never logged or decrypted (`*.apple.com`)."),
      CORV_FIELD(ProxySettings, upstream_insecure, Presence::MayBeAbsent,
          "Accept invalid / self-signed certificates from servers (local dev servers with their own certs)."),
      CORV_FIELD(ProxySettings, autostart, Presence::MayBeAbsent,
          "Start the proxy when Corvanite starts (set when you start it, cleared when you stop it)."),
  };
  static constexpr reader::RecordSpec<ProxySettings> kSpec{"ProxySettings", kFields,
                                                           "Proxy settings (stored in `app_settings`)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ProxySettings)

const reader::RecordSpec<ProxyCaInfo>& describe_record(reader::tag<ProxyCaInfo>) {
  static constexpr std::array kFields{
      CORV_FIELD(ProxyCaInfo, ready, Presence::Defaulted,
          "The CA exists (it is created the first time HTTPS decryption is turned on or the CA is exported)."),
      CORV_FIELD(ProxyCaInfo, common_name),
      CORV_FIELD(ProxyCaInfo, fingerprint_sha256, Presence::Defaulted,
                 "SHA-256 of the certificate (`AB:CD:...`), to check what a device "
                 "trusts."),
      CORV_FIELD(ProxyCaInfo, not_before),
      CORV_FIELD(ProxyCaInfo, not_after),
      CORV_FIELD(ProxyCaInfo, cert_path, Presence::Defaulted,
          "Where the public certificate is kept (`<app data>/proxy/corvanite-root-ca.pem`)."),
  };
  static constexpr reader::RecordSpec<ProxyCaInfo> kSpec{"ProxyCaInfo", kFields,
                                                         "The Corvanite Root CA used to decrypt HTTPS."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ProxyCaInfo)

const reader::RecordSpec<ProxyStatus>& describe_record(reader::tag<ProxyStatus>) {
  static constexpr std::array kFields{
      CORV_FIELD(ProxyStatus, running),
      CORV_FIELD(ProxyStatus, settings),
      CORV_FIELD(ProxyStatus, proxy_url, Presence::Defaulted, "`http://127.0.0.1:<port>`."),
      CORV_FIELD(ProxyStatus, error, Presence::Defaulted, "Why the last start failed (port in use, ...)."),
      CORV_FIELD(ProxyStatus, captured, Presence::Defaulted, "Exchanges captured since the proxy started."),
      CORV_FIELD(ProxyStatus, active_connections, Presence::Defaulted,
                 "Client connections open right now."),
      CORV_FIELD(ProxyStatus, ca),
  };
  static constexpr reader::RecordSpec<ProxyStatus> kSpec{"ProxyStatus", kFields, "Live proxy state."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ProxyStatus)

const reader::RecordSpec<ProxyStatusEvent>& describe_record(reader::tag<ProxyStatusEvent>) {
  static constexpr std::array kFields{
      CORV_FIELD(ProxyStatusEvent, status),
  };
  static constexpr reader::RecordSpec<ProxyStatusEvent> kSpec{"ProxyStatusEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ProxyStatusEvent)

const reader::RecordSpec<ProxyExchangesEvent>& describe_record(reader::tag<ProxyExchangesEvent>) {
  static constexpr std::array kFields{
      CORV_FIELD(ProxyExchangesEvent, exchanges),
  };
  static constexpr reader::RecordSpec<ProxyExchangesEvent> kSpec{"ProxyExchangesEvent", kFields,
                                                                 "New or updated exchanges (replace by `id`)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ProxyExchangesEvent)

const reader::RecordSpec<ProxyClearedEvent>& describe_record(reader::tag<ProxyClearedEvent>) {
  static constexpr std::array<reader::FieldSpec<ProxyClearedEvent>, 0> kFields{};
  static constexpr reader::RecordSpec<ProxyClearedEvent> kSpec{"ProxyClearedEvent", kFields,
                                                               "Every exchange was removed."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ProxyClearedEvent)

std::optional<ProxySettings> read_stored_proxy_settings(std::string_view json_text) {
  auto settings = reader::read_json_text<ProxySettings>(json_text, reader::ReadMode::Stored);
  if (!settings) return std::nullopt;
  return std::move(*settings);
}

std::string proxy_settings_json(const ProxySettings& settings) { return reader::to_json_text(settings); }

std::string proxy_status_json(const ProxyStatus& status) {
  reader::JsonWriter w(reader::DoubleForm::Decimal, 128);
  reader::Codec<ProxyStatus>::write(w, status);
  return w.take();
}

namespace {

//! The `type` of each event, in the order of ProxyEvent's alternatives.
inline constexpr std::array<std::string_view, 3> kProxyEventTypes{"status", "exchanges", "cleared"};

}  // namespace

const reader::UnionSpec<ProxyEvent>& describe_union(reader::tag<ProxyEvent>) {
  static constexpr reader::UnionSpec<ProxyEvent> kSpec{"ProxyEvent", "type", kProxyEventTypes,
      "Pushed to subscribers."};
  return kSpec;
}
CORV_DEFINE_UNION_CODECS(ProxyEvent)

std::string proxy_event_json(const ProxyEvent& event) {
  std::size_t reserve = 256;
  if (const auto* changed = std::get_if<ProxyExchangesEvent>(&event)) reserve += 512 * changed->exchanges.size();
  reader::JsonWriter w(reader::DoubleForm::Decimal, reserve);
  reader::Codec<ProxyEvent>::write(w, event);
  return w.take();
}

}  // namespace corvanite
