#include "core/loadtest/run/finish.h"

#include <spdlog/spdlog.h>

#include <string>
#include <utility>

#include "core/loadtest/kept_load_test.h"
#include "core/loadtest/store.h"
#include "core/models/auth_config.h"
#include "core/runtime/blocking.h"
#include "core/runtime/runtime.h"
#include "core/url/url_password.h"

namespace corvanite {

namespace {

//! The proxy URL without the password of its user information ("user:pass@" → "user@").
std::string proxy_url_without_password(std::string url) {
  if (const auto span = url::url_password_span(url); span && span->first > 0) {
    url.erase(span->first - 1, span->second - span->first + 1);
  }
  return url;
}

}  // namespace

LoadTestConfig stored_load_test_config(const LoadTestConfig& config) {
  LoadTestConfig copy = config;
  if (auto* request = std::get_if<LoadRequestTarget>(&copy.target)) {
    RequestTabState& tab = request->tab;
    tab.params.clear();
    tab.headers.clear();
    tab.body.clear();
    tab.form_data.clear();
    tab.url_encoded.clear();
    tab.graphql_variables.clear();
    tab.auth = default_auth_config();
    tab.pre_request_script.clear();
    tab.test_script.clear();
    tab.network.client_cert_passphrase.clear();
    tab.network.proxy_url = proxy_url_without_password(std::move(tab.network.proxy_url));
  }
  return copy;
}

boost::asio::awaitable<void> finish_load_test(LoadRunTask task) {
  // 1. The run, to its end.
  const std::function<bool(const LoadTestEvent&)> send_event = task.inputs.send_event;
  const LoadPlan plan = task.inputs.plan;
  LoadRunMeasured measured = co_await run_load_test(std::move(task.inputs));

  // 2. The report that leaves the engine.
  LoadTestReport report = build_load_report(std::move(measured), task.texts, task.config, plan, send_event);
  report.config = stored_load_test_config(task.config);

  // 3. Stored off the io threads; one that meets the database held waits for it (and is
  // kept at a stop) while the run ends. A failure only costs the history entry.
  auto storing = write_run_record(task.runtime->blocking_pool(), task.storage, load_test_record(report));
  const auto written = co_await std::move(storing);
  if (!written) {
    spdlog::warn("load test run {} was not stored: {}: {}", report.run_id, kind_name(written.error().kind),
                 written.error().message);
  }

  // 4., 5. The slot is free before `finished` arrives.
  task.slot->release();
  if (send_event) send_event(LoadTestFinishedEvent{report.run_id, std::move(report)});
}

}  // namespace corvanite
