#include "core/proxy/proxy_types.h"

#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<ProxySettings>& describe_record(reader::tag<ProxySettings>) {
  static constexpr std::array kFields{
      field<&ProxySettings::port>("port", Presence::Required),
      field<&ProxySettings::listen_all>(
          "listen_all", Presence::MayBeAbsent,
          "Listen on every interface (`0.0.0.0`) so phones, VMs and containers can use the proxy."),
      field<&ProxySettings::https_decrypt>(
          "https_decrypt", Presence::MayBeAbsent,
          "Decrypt HTTPS (`CONNECT`) traffic with certificates minted by the Corvanite Root CA. Off: HTTPS is "
          "tunnelled untouched and only the host is logged."),
      field<&ProxySettings::include_hosts>(
          "include_hosts", Presence::MayBeAbsent,
          "Only these hosts are captured (`*.example.com`, `api.local`); empty = every host."),
      field<&ProxySettings::exclude_hosts>(
          "exclude_hosts", Presence::MayBeAbsent,
          "These hosts pass straight through and are never logged or decrypted (`*.apple.com`)."),
      field<&ProxySettings::upstream_insecure>(
          "upstream_insecure", Presence::MayBeAbsent,
          "Accept invalid / self-signed certificates from servers (local dev servers with their own certs)."),
      field<&ProxySettings::autostart>(
          "autostart", Presence::MayBeAbsent,
          "Start the proxy when Corvanite starts (set when you start it, cleared when you stop it)."),
  };
  static constexpr reader::RecordSpec<ProxySettings> kSpec{"ProxySettings", kFields,
                                                           "Proxy settings (stored in `app_settings`)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ProxySettings)

const reader::RecordSpec<ProxyCaInfo>& describe_record(reader::tag<ProxyCaInfo>) {
  static constexpr std::array kFields{
      field<&ProxyCaInfo::ready>(
          "ready", Presence::Defaulted,
          "The CA exists (it is created the first time HTTPS decryption is turned on or the CA is exported)."),
      field<&ProxyCaInfo::common_name>("common_name"),
      field<&ProxyCaInfo::fingerprint_sha256>("fingerprint_sha256", Presence::Defaulted,
                                              "SHA-256 of the certificate (`AB:CD:...`), to check what a device "
                                              "trusts."),
      field<&ProxyCaInfo::not_before>("not_before"),
      field<&ProxyCaInfo::not_after>("not_after"),
      field<&ProxyCaInfo::cert_path>(
          "cert_path", Presence::Defaulted,
          "Where the public certificate is kept (`<app data>/proxy/corvanite-root-ca.pem`)."),
  };
  static constexpr reader::RecordSpec<ProxyCaInfo> kSpec{"ProxyCaInfo", kFields,
                                                         "The Corvanite Root CA used to decrypt HTTPS."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ProxyCaInfo)

const reader::RecordSpec<ProxyStatus>& describe_record(reader::tag<ProxyStatus>) {
  static constexpr std::array kFields{
      field<&ProxyStatus::running>("running"),
      field<&ProxyStatus::settings>("settings"),
      field<&ProxyStatus::proxy_url>("proxy_url", Presence::Defaulted, "`http://127.0.0.1:<port>`."),
      field<&ProxyStatus::error>("error", Presence::Defaulted, "Why the last start failed (port in use, ...)."),
      field<&ProxyStatus::captured>("captured", Presence::Defaulted, "Exchanges captured since the proxy started."),
      field<&ProxyStatus::active_connections>("active_connections", Presence::Defaulted,
                                              "Client connections open right now."),
      field<&ProxyStatus::ca>("ca"),
  };
  static constexpr reader::RecordSpec<ProxyStatus> kSpec{"ProxyStatus", kFields, "Live proxy state."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ProxyStatus)

const reader::RecordSpec<ProxyStatusEvent>& describe_record(reader::tag<ProxyStatusEvent>) {
  static constexpr std::array kFields{
      field<&ProxyStatusEvent::status>("status"),
  };
  static constexpr reader::RecordSpec<ProxyStatusEvent> kSpec{"ProxyStatusEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ProxyStatusEvent)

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
inline constexpr std::array<std::string_view, 1> kProxyEventTypes{"status"};

std::vector<reader::TypeInfo> proxy_event_alternatives() { return {reader::Codec<ProxyStatusEvent>::type()}; }

}  // namespace

void write_proxy_event(reader::JsonWriter& w, const ProxyEvent& event) {
  w.begin_object();
  w.key("type");
  w.text(kProxyEventTypes[event.index()]);
  std::visit([&](const auto& e) { reader::write_fields(w, describe_record(reader::tag<std::decay_t<decltype(e)>>{}), e); },
             event);
  w.end_object();
}

std::string proxy_event_json(const ProxyEvent& event) {
  reader::JsonWriter w(reader::DoubleForm::Decimal, 256);
  write_proxy_event(w, event);
  return w.take();
}

reader::TypeInfo proxy_event_type() {
  reader::TypeInfo type{reader::TypeKind::Union, "ProxyEvent", nullptr, kProxyEventTypes, nullptr};
  type.doc = "Pushed to subscribers.";
  type.tag = "type";
  type.alternatives = &proxy_event_alternatives;
  return type;
}

}  // namespace corvanite
