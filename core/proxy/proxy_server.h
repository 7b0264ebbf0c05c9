#pragma once
// The capture proxy's state: one per engine, held by shared handle (every copy of the
// engine reaches the same proxy). It holds its settings (loaded once from `proxy.server`),
// its root CA once loaded, its listener's slot and stop signal, its counters and the
// subscribers of its events. Building it touches neither the disk nor the keychain.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/http/tls/tls_session_store.h"
#include "core/proxy/filter/host_patterns.h"
#include "core/proxy/proxy_types.h"
#include "core/proxy/store/exchange_store.h"
#include "core/runtime/shared_blocking_job.h"
#include "core/runtime/subscriber_list.h"
#include "core/storage/storage.h"

namespace corvanite {

struct ChaosEngine;
struct RootCa;
class LocalServer;
class ProxyStopSignal;

//! The clock a new root CA takes its validity from; tests set one.
using CaClock = std::function<std::chrono::system_clock::time_point()>;

struct ProxyServer : std::enable_shared_from_this<ProxyServer> {
  //! `default_port`: the port of the settings while `proxy.server` holds none.
  ProxyServer(Storage storage, std::filesystem::path ca_dir, std::uint16_t default_port = kDefaultProxyPort);

  const Storage storage;
  //! The `proxy` folder of the data directory: the public certificate file's home.
  const std::filesystem::path ca_dir;

  //! The current settings: the defaults until the one-time load of `proxy.server`.
  std::mutex settings_mutex;
  ProxySettings settings;
  //! The host filter of `settings`, made again whenever they change (set_proxy_settings).
  ProxyHostFilter host_filter;
  std::once_flag settings_once;
  std::atomic<bool> settings_loaded{false};
  //! The asynchronous callers of the one-time load wait on this job instead of a thread.
  SharedBlockingJob<Result<bool>> settings_load;

  //! The root CA in memory; none until it is first loaded or created, never emptied again.
  //! The lock guards the handle only and is never held across work.
  std::mutex ca_mutex;
  std::shared_ptr<const RootCa> ca;
  //! Held by the blocking job that loads, creates or replaces the CA (keychain, database,
  //! key generation), so that at most one of them runs and at most one CA is made.
  std::mutex ca_work_mutex;
  //! The load that callers join while it runs.
  SharedBlockingJob<Result<std::shared_ptr<const RootCa>>> ca_load;
  //! Set before the CA is first needed (tests); the system clock otherwise.
  CaClock ca_clock = [] { return std::chrono::system_clock::now(); };

  //! The listener's slot on the servers' spine, which holds its bound port, its last
  //! start error and its start and stop. The engine's registry of local servers owns it;
  //! a proxy built without an engine has none and cannot listen.
  std::weak_ptr<LocalServer> listener;

  //! The stop signal of the running listener (none while stopped).
  std::mutex run_state_mutex;
  std::shared_ptr<ProxyStopSignal> stop_signal;

  SubscriberList<ProxyEvent> subscribers;

  //! The capture log and its live feed (core/proxy/store).
  ProxyExchangeStore exchanges;

  //! The limit of an origin's TCP connect (resolution included), and on its own of the
  //! TLS handshake with it. Tests shorten it, also while connections are open.
  std::atomic<std::chrono::milliseconds> origin_limit{std::chrono::milliseconds(15'000)};

  //! The TLS sessions of the origins' last handshakes, which a new connection to the same
  //! origin resumes (each request still opens a connection of its own).
  const std::shared_ptr<TlsSessionStore> origin_tls_sessions = std::make_shared<TlsSessionStore>();

  //! The application's chaos engine, attached once right after the engine built both
  //! (attach_chaos_to_proxy); none for a proxy built alone, whose requests get no faults.
  std::atomic<std::shared_ptr<ChaosEngine>> chaos;

  std::atomic<std::uint32_t> captured{0};            //!< exchanges captured since the last start
  std::atomic<std::uint32_t> exchange_seq{0};        //!< the last sequence number given to an exchange
  std::atomic<std::uint32_t> active_connections{0};  //!< client connections open now
};

//! The proxy with the default settings, no CA, no bound port and no subscribers. Neither
//! `proxy.server` nor the CA is read here.
std::shared_ptr<ProxyServer> new_proxy_server(Storage storage, std::filesystem::path ca_dir,
                                              std::uint16_t default_port = kDefaultProxyPort);

//! Gives the proxy its chaos engine; a second attach changes nothing.
void attach_chaos_to_proxy(ProxyServer& server, std::shared_ptr<ChaosEngine> chaos);

//! The port the listener is bound to; none while it is stopped.
std::optional<std::uint16_t> proxy_bound_port(ProxyServer& server);

//! The facts of the root CA: from the CA in memory, else from the stored record (`ready`
//! false and every text empty without one, or when its certificate text does not decode).
//! Creates nothing and never reads the keychain; it may read the database, so it runs
//! where blocking is allowed (the blocking pool, a command body).
ProxyCaInfo proxy_ca_info(ProxyServer& server);

//! The live status. Reads the settings and the CA facts like proxy_ca_info: call it where
//! blocking is allowed.
ProxyStatus build_proxy_status(ProxyServer& server);

//! Hands every subscriber its copy of the event; those that refuse are dropped.
void broadcast_proxy_event(ProxyServer& server, ProxyEvent event);

}  // namespace corvanite
