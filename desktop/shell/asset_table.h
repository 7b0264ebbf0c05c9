#pragma once
// The user interface's files, carried inside the executable: each a complete brotli
// stream, found by exact path ("/index.html", "/assets/index-<digest>.js"), decompressed
// afresh on every lookup. Both transports answer page requests through
// `answer_page_request`, so the app's pages behave the same in the window and in a browser.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanite::desktop {

struct AssetEntry {
  std::string_view path;        //!< begins with "/"; compared exactly, case included
  const unsigned char* stored;  //!< brotli stream
  std::size_t stored_size;
};

//! The table generated at build time from ui/dist, sorted by path.
std::span<const AssetEntry> embedded_assets();

class AssetTable {
 public:
  explicit AssetTable(std::span<const AssetEntry> entries = embedded_assets());
  //! The uncompressed bytes; none when no entry has that path or it does not decompress.
  std::optional<std::vector<std::uint8_t>> lookup(std::string_view path) const;
  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::vector<AssetEntry> entries_;  //!< sorted by path
};

//! Decompresses one complete brotli stream; none when it is not one.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stored);

struct PageResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::uint8_t> body;
};

//! Answers the path of one page request (the URL's path, query and fragment allowed):
//! the file, else path + ".html", path + "/index.html", then "/index.html". The content
//! type follows the requested path (sniffed signature first, except for ".svg").
PageResponse answer_page_request(const AssetTable& table, std::string_view request_path);

//! The table path a request path names: cut at "?"/"#", one trailing "/" dropped,
//! percent-decoded (bytes that are not UTF-8 replaced), "/" in front.
std::string page_request_table_path(std::string_view request_path);

//! Content type of an answer to `requested_path` whose bytes are `body`.
std::string page_content_type(std::string_view requested_path, std::span<const std::uint8_t> body);

}  // namespace corvanite::desktop
