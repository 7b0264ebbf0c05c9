/*
 * Turns the path of a page request into bytes and a content type from a table of brotli streams.
 * answer_page_request normalises the path, looks up candidates in turn until one decompresses, and
 * labels the bytes by the path that was asked for. A signature at the start of the bytes decides
 * the type where there is one, else the extension does. The table is sorted on construction and
 * only read afterwards.
 */
#include "desktop/shell/asset_table.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include <brotli/decode.h>
#include <spdlog/spdlog.h>

#include "core/util/text.h"

namespace corvanite::desktop {

// Copies the entries but not what they point at: the path text and the stored bytes must outlive
// the table.
AssetTable::AssetTable(std::span<const AssetEntry> entries) : entries_(entries.begin(), entries.end()) {
  std::sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
}

std::optional<std::vector<std::uint8_t>> AssetTable::lookup(std::string_view path) const {
  // The search lands on the first path not less than the wanted one, which may be another file,
  // hence the equality check. It relies on the constructor having sorted with the same comparison.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const AssetEntry& e, std::string_view p) { return e.path < p; });
  if (it == entries_.end() || it->path != path) return std::nullopt;
  return brotli_decompress({it->stored, it->stored_size});
}

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stored) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(stored.size());
  const std::uint8_t* next_in = stored.data();
  std::size_t avail_in = stored.size();
  std::array<std::uint8_t, 4096> buffer;
  BrotliDecoderResult result;
  // The whole input is offered in the first round, so the loop goes on only while the 4096-byte
  // buffer is too small: 10000 bytes come out as 4096, 4096 and 1808. A request for more input
  // means a cut-off stream and ends the loop as a failure.
  do {
    std::uint8_t* next_out = buffer.data();
    std::size_t avail_out = buffer.size();
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // The decoder moves next_out past what it wrote, so a partly filled last buffer adds only its
    // real bytes.
    out.insert(out.end(), buffer.data(), next_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  // Anything but a complete stream with no bytes left over counts as not decompressible.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

namespace {

//! Replaces every byte sequence that is not UTF-8 with U+FFFD.
std::string replace_invalid_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = len > 0 && i + len <= in.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(in[i + k]) & 0xC0) == 0x80;
    if (ok && len > 1) {
      // Overlong forms, surrogates and values above U+10FFFF are not UTF-8 either.
      std::uint32_t cp = c & (0x7F >> len);
      for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
      // Smallest value each length may carry. C0 AF would decode to 0x2F, below 0x80, so a slash
      // cannot come in through a longer form.
      static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (ok) {
      out.append(in.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      // One byte is skipped, not the whole claimed length, so E2 41 keeps its "A" after the
      // replacement character.
      i += 1;
    }
  }
  return out;
}

bool ends_with_ci(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  auto tail = text.substr(text.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

bool starts_with_bytes(std::span<const std::uint8_t> body, std::string_view magic) {
  return body.size() >= magic.size() && std::memcmp(body.data(), magic.data(), magic.size()) == 0;
}

//! The type that the bytes' signature shows, or empty.
std::string_view sniff_signature(std::span<const std::uint8_t> body) {
  struct Magic {
    std::string_view bytes;
    std::string_view type;
  };
  // The first match wins. The icon signature needs its explicit length: without it the view would
  // end at the first zero byte, be empty and match every body. "ELF" is a separate literal because
  // its "E" would otherwise be read as part of the hex escape.
  static constexpr std::array<Magic, 14> kMagic{{
      {"\x89PNG\r\n\x1a\n", "image/png"},
      {"\xFF\xD8\xFF", "image/jpeg"},
      {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},
      {std::string_view("\x00\x00\x01\x00", 4), "image/vnd.microsoft.icon"},
      {"BM", "image/bmp"},
      {"%PDF-", "application/pdf"},
      {"PK\x03\x04", "application/zip"},
      {"\x1f\x8b", "application/gzip"},
      {"wOFF", "font/woff"},
      {"wOF2", "font/woff2"},
      {"OggS", "audio/ogg"},
      {"\x7f" "ELF", "application/x-executable"},
      {"#!", "text/x-shellscript"},
  }};
  for (const auto& m : kMagic) {
    if (starts_with_bytes(body, m.bytes)) return m.type;
  }
  if (body.size() >= 12 && starts_with_bytes(body, "RIFF") && std::memcmp(body.data() + 8, "WEBP", 4) == 0)
    return "image/webp";
  // Markup: leading white space, then a tag that only HTML or XML documents begin with.
  std::size_t i = 0;
  while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '\r')) ++i;
  std::string head;
  for (std::size_t k = i; k < body.size() && head.size() < 16; ++k)
    head.push_back(static_cast<char>(std::tolower(body[k])));
  if (head.starts_with("<?xml")) return "text/xml";
  for (std::string_view tag : {"<!doctype html", "<html", "<head", "<body", "<script", "<!--"}) {
    if (head.starts_with(tag)) {
      if (tag == "<!--") return "text/html";
      // The tag name must end here, or "<header>" would pass for "<head".
      const std::size_t after = i + tag.size();
      if (after >= body.size() || body[after] == ' ' || body[after] == '>' || body[after] == '\n' ||
          body[after] == '\t' || body[after] == '\r')
        return "text/html";
    }
  }
  return {};
}

}  // namespace

std::string page_request_table_path(std::string_view request_path) {
  auto cut = request_path.find_first_of("?#");
  if (cut != std::string_view::npos) request_path = request_path.substr(0, cut);
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string decoded;
  decoded.reserve(request_path.size());
  for (std::size_t i = 0; i < request_path.size(); ++i) {
    // An escape that is cut short or not hexadecimal is copied as it stands, so "%4" stays "%4".
    // Decoding happens once: "%2541" becomes "%41".
    if (request_path[i] == '%' && i + 2 < request_path.size() + 0 && hex_digit_value(request_path[i + 1]) >= 0 &&
        hex_digit_value(request_path[i + 2]) >= 0) {
      const int high = hex_digit_value(request_path[i + 1]);
      decoded.push_back(static_cast<char>(high * 16 + hex_digit_value(request_path[i + 2])));
      i += 2;
    } else {
      decoded.push_back(request_path[i]);
    }
  }
  std::string path = replace_invalid_utf8(decoded);
  if (path.empty()) return "/index.html";
  if (path.front() == '/') path.erase(0, 1);
  // Folders joined by "/": empty and "." steps carry nothing; ".." never climbs out.
  std::string table_path;
  // Splitting follows decoding, so "%2F" separates folders and "%2e%2e" is dropped like "..". A
  // ".." is left out without removing the folder before it: "/a/../b//c" gives "/a/b/c".
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string_view step(path.data() + start, end - start);
    if (!step.empty() && step != "." && step != "..") {
      table_path += '/';
      table_path += step;
    }
    start = end + 1;
  }
  return table_path.empty() ? "/index.html" : table_path;
}

std::string page_content_type(std::string_view requested_path, std::span<const std::uint8_t> body) {
  auto cut = requested_path.find_first_of("?#");
  if (cut != std::string_view::npos) requested_path = requested_path.substr(0, cut);
  // An SVG file may open with "<?xml" and would be sniffed as text/xml, so its extension decides.
  if (!ends_with_ci(requested_path, ".svg")) {
    auto sniffed = sniff_signature(body);
    if (!sniffed.empty() && sniffed != "text/plain") return std::string(sniffed);
  }
  auto dot = requested_path.rfind('.');
  std::string ext;
  // Without a dot the whole path stands in for the extension, matches nothing and ends as
  // text/html, which fits a route such as "/settings".
  for (char c : dot == std::string_view::npos ? requested_path : requested_path.substr(dot + 1))
    ext.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  struct Ext {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr std::array<Ext, 16> kTypes{{
      {"css", "text/css"},         {"less", "text/css"},          {"sass", "text/css"},
      {"styl", "text/css"},        {"csv", "text/csv"},           {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"}, {"js", "text/javascript"}, {"mjs", "text/javascript"},
      {"json", "application/json"}, {"jsonld", "application/ld+json"}, {"mp4", "video/mp4"},
      {"bin", "application/octet-stream"}, {"rtf", "application/rtf"}, {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  }};
  for (const auto& t : kTypes) {
    if (t.ext == ext) return std::string(t.type);
  }
  return "text/html";
}

PageResponse answer_page_request(const AssetTable& table, std::string_view request_path) {
  const std::string path = page_request_table_path(request_path);
  // "/settings" tries "/settings", "/settings.html", "/settings/index.html" and "/index.html". An
  // entry that fails to decompress counts as missing, so the next one is tried.
  for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
    if (auto bytes = table.lookup(candidate)) {
      PageResponse response;
      // The type must be found before the bytes are moved out.
      response.content_type = page_content_type(path, *bytes);
      response.body = std::move(*bytes);
      return response;
    }
  }
  // Reached only when even "/index.html" is missing or does not decompress.
  const std::string message = "asset not found: " + path;
  spdlog::error("{}", message);
  return PageResponse{500, "text/plain", std::vector<std::uint8_t>(message.begin(), message.end())};
}

}  // namespace corvanite::desktop
