#include "core/proxy/root_ca_commands.h"

#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "core/proxy/ca/root_ca.h"
#include "core/proxy/listener.h"
#include "core/proxy/proxy_server.h"
#include "core/proxy/root_ca_loading.h"
#include "core/runtime/blocking.h"
#include "core/util/atomic_file.h"
#include "core/util/export_target.h"
#include "core/util/text.h"

namespace corvanite {

bool wants_der_certificate(std::string_view path) {
  const std::string name = std::filesystem::path(std::string(path)).filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name == "..") return false;
  const std::string extension = ascii_lower(name.substr(dot + 1));
  return extension == "der" || extension == "cer";
}

namespace {

//! Creates the folders above `path` and writes `bytes` there whole; a target that is no
//! regular file is refused first, as every export refuses it.
Status write_certificate_file(const std::filesystem::path& path, const std::string& bytes) {
  CORV_TRY(check_export_target(path));
  if (const auto parent = path.parent_path(); !parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return make_error(CoreErrorKind::StorageError, ec.message());
  }
  auto written = replace_file_atomically(path, bytes, AtomicFileMode::KeepExisting);
  if (!written) {
    return make_error(CoreErrorKind::StorageError,
                      fmt::format("Could not write {}: {}", path.string(), std::strerror(written.error().error)));
  }
  return {};
}

}  // namespace

boost::asio::awaitable<Result<std::string>> proxy_export_ca(ProxyServer& server, boost::asio::thread_pool& pool,
                                                            std::string path) {
  std::string trimmed(trim_ascii_whitespace(path));
  if (trimmed.empty()) co_return make_error(CoreErrorKind::InvalidConfig, "Choose where to save the certificate");
  // A relative path would land wherever the engine happens to run.
  if (!std::filesystem::path(trimmed).is_absolute()) {
    co_return make_error(CoreErrorKind::InvalidConfig,
                         fmt::format("Choose a full path to save the certificate to; '{}' is relative", trimmed));
  }
  auto ca = co_await load_root_ca(server, pool);
  if (!ca) co_return std::unexpected(std::move(ca).error());
  std::string bytes = wants_der_certificate(trimmed) ? (*ca)->cert_der : (*ca)->cert_pem;
  auto write = [target = std::filesystem::path(trimmed), bytes = std::move(bytes)]() -> Status {
    return write_certificate_file(target, bytes);
  };
  Status written = co_await spawn_blocking(pool, std::move(write));
  if (!written) co_return std::unexpected(std::move(written).error());
  co_return trimmed;
}

boost::asio::awaitable<Result<ProxyStatus>> proxy_regenerate_ca(ProxyServer& server, boost::asio::thread_pool& pool) {
  auto ca = co_await regenerate_root_ca(server, pool);
  if (!ca) co_return std::unexpected(std::move(ca).error());
  auto status = co_await proxy_status_off_thread(server, pool);
  if (status) broadcast_proxy_event(server, ProxyStatusEvent{*status});
  co_return status;
}

}  // namespace corvanite
