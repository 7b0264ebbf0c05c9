#pragma once
// Captured exchanges made by hand, as the proxy's request handler records them when a
// request head arrives: the capture log's tests record them straight into the store.

#include <string>
#include <utility>
#include <vector>

#include "core/processing/dynamic_vars/utc_clock.h"
#include "core/proxy/proxy_server.h"
#include "core/proxy/store/exchange_store.h"

namespace corvanite::testing {

//! A pending plain-HTTP GET of `path` on example.test:80 with the proxy's next id and seq.
inline ProxyExchangeRecord sample_exchange_record(ProxyServer& server, std::string path = "/get?x=1",
                                                  std::string method = "GET") {
  ProxyExchangeRecord record;
  ProxyExchangeSummary& s = record.summary;
  s.id = new_exchange_id();
  s.seq = next_exchange_seq(server);
  s.started_at = iso_timestamp_text(utc_now());
  s.method = std::move(method);
  s.scheme = "http";
  s.host = "example.test";
  s.port = 80;
  s.url = "http://example.test" + path;
  s.path = std::move(path);
  s.client_ip = "127.0.0.1";
  record.http_version = "HTTP/1.1";
  record.request_headers = {KeyValueRow{"", "host", "example.test", "", true}};
  return record;
}

//! Records a sample exchange and returns its id.
inline std::string record_sample_exchange(ProxyServer& server, std::string path = "/get?x=1") {
  return begin_exchange(server, sample_exchange_record(server, std::move(path)));
}

//! A header row as the capture keeps it.
inline KeyValueRow captured_header(std::string name, std::string value) {
  return KeyValueRow{"", std::move(name), std::move(value), "", true};
}

}  // namespace corvanite::testing
