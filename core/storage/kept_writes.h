#pragma once
// Writes kept aside when the engine stops while the database is held: what was still
// waiting for another try then (acknowledged webhook hits, history rows, latest responses)
// goes into a file of its own in the data folder, written whole and then renamed, and the
// next start writes it into the database before it serves, then removes the file. Each
// entry names its kind, and the store of that kind reads it back.
//
// The file: {"writes": [{"kind": "...", "entry": {...}}, ...]}, oldest first. Bytes that
// need not be text (bodies) are written in base64 by each kind.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace corvanite {

//! One write kept aside: the kind of store that writes it, and its form for that store.
struct KeptWrite {
  std::string kind;
  nlohmann::json entry;
};

//! The file's name in the data folder.
inline constexpr std::string_view kKeptWritesFileName = "waiting-writes.json";

//! Adds `writes` behind those the file at `path` holds already (from a start that could
//! not write them back), writing the whole file anew and renaming it into place. On a
//! failure the old file stays as it was, and the error says why.
Status keep_writes_aside(const std::filesystem::path& path, std::vector<KeptWrite> writes);

//! Writes one kept entry back into the database; a failure keeps it in the file.
using KeptWriteReader = std::function<Status(const nlohmann::json& entry)>;

//! What writing the kept writes back did.
struct KeptWritesBack {
  std::size_t written = 0;  //!< entries written and gone from the file
  std::size_t left = 0;     //!< entries that stay in the file (the database refused them for now)
  std::size_t dropped = 0;  //!< entries no reader takes, or that no reader could read
};

//! Hands each entry of the file at `path`, in order, to the reader of its kind, then
//! removes the file, or writes it again with the entries whose write failed in a way that
//! may pass (is_worth_trying_again) and those behind them. Nothing without a file. A file
//! that cannot be read as a whole is renamed aside ("<name>.unreadable") and left there.
KeptWritesBack write_kept_writes_back(const std::filesystem::path& path,
                                      const std::map<std::string, KeptWriteReader, std::less<>>& readers);

}  // namespace corvanite
