#include "core/storage/kept_writes.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/storage/store_retry.h"
#include "core/util/atomic_file.h"

namespace corvanite {

namespace {

//! The entries the file holds; nothing when there is no file. An error when it cannot be
//! read or is not such a file.
Result<nlohmann::json> read_kept_entries(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return nlohmann::json::array();
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error(CoreErrorKind::StorageError, fmt::format("Could not read '{}'", path.string()));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object() || !document.contains("writes") ||
      !document["writes"].is_array()) {
    return make_error(CoreErrorKind::SerializationError,
                      fmt::format("'{}' is not a file of writes kept aside", path.string()));
  }
  return std::move(document["writes"]);
}

Status write_kept_entries(const std::filesystem::path& path, nlohmann::json entries) {
  nlohmann::json document = nlohmann::json::object();
  document["writes"] = std::move(entries);
  std::string text;
  try {
    text = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception& e) {
    return make_error(CoreErrorKind::SerializationError, fmt::format("Writes kept aside not written: {}", e.what()));
  }
  return write_file_atomically(path, text);
}

}  // namespace

Status keep_writes_aside(const std::filesystem::path& path, std::vector<KeptWrite> writes) {
  if (writes.empty()) return {};
  auto entries = read_kept_entries(path);
  // A file that cannot be read is not replaced: its entries would be lost. It is set
  // aside first, as the next start would.
  if (!entries) {
    std::error_code ec;
    std::filesystem::rename(path, path.string() + ".unreadable", ec);
    entries = nlohmann::json::array();
  }
  for (auto& write : writes) {
    entries->push_back(nlohmann::json{{"kind", std::move(write.kind)}, {"entry", std::move(write.entry)}});
  }
  return write_kept_entries(path, std::move(*entries));
}

KeptWritesBack write_kept_writes_back(const std::filesystem::path& path,
                                      const std::map<std::string, KeptWriteReader, std::less<>>& readers) {
  KeptWritesBack back;
  auto entries = read_kept_entries(path);
  if (!entries) {
    std::error_code ec;
    std::filesystem::rename(path, path.string() + ".unreadable", ec);
    spdlog::error("{}; it was set aside as '{}.unreadable'", entries.error().message, path.string());
    return back;
  }
  if (entries->empty()) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return back;
  }
  nlohmann::json left = nlohmann::json::array();
  for (auto& kept : *entries) {
    // Once one waits for the database, those behind it wait too: their order is kept.
    if (!left.empty()) {
      left.push_back(std::move(kept));
      continue;
    }
    const auto kind = kept.is_object() ? kept.value("kind", std::string()) : std::string();
    const auto reader = readers.find(kind);
    if (reader == readers.end() || !kept.contains("entry")) {
      ++back.dropped;
      spdlog::error("A write kept aside of kind '{}' has no store that takes it: dropped", kind);
      continue;
    }
    Status written = reader->second(kept["entry"]);
    if (written) {
      ++back.written;
    } else if (is_worth_trying_again(written.error())) {
      left.push_back(std::move(kept));
    } else {
      ++back.dropped;
      spdlog::error("A write kept aside ({}) could not be written: {}", kind, written.error().display());
    }
  }
  back.left = left.size();
  if (left.empty()) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  } else if (Status rewritten = write_kept_entries(path, std::move(left)); !rewritten) {
    // The old file stays whole: losing what still waits is worse than writing again what
    // was written from it.
    spdlog::error("The writes kept aside could not be written back in part: {}", rewritten.error().display());
  }
  return back;
}

}  // namespace corvanite
