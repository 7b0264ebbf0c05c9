#include "core/jsonpath/iregexp.h"

#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include <re2/re2.h>

namespace corvanite::jsonpath {

namespace {

//! An I-Regexp pattern in RE2 syntax, or nothing when the pattern uses what I-Regexp does
//! not have. I-Regexp's `.` excludes CR as well as LF; `^` and `$` anchor at the ends of
//! the text, as the compliance suite expects; escapes are limited to the single-character ones and \p{..} / \P{..}.
std::optional<std::string> to_re2(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 8);
  bool in_class = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '\\') {
      if (i + 1 >= p.size()) return std::nullopt;
      const char e = p[i + 1];
      static constexpr std::string_view kSingle = "\\|.-^?*+{}()[]nrt";
      if (e == 'p' || e == 'P') {
        const auto close = p.find('}', i + 2);
        if (i + 2 >= p.size() || p[i + 2] != '{' || close == std::string_view::npos) return std::nullopt;
        out.append(p.substr(i, close - i + 1));
        i = close;
        continue;
      }
      if (kSingle.find(e) == std::string_view::npos) return std::nullopt;
      out += c;
      out += e;
      ++i;
      continue;
    }
    if (in_class) {
      if (c == ']') in_class = false;
      if (c == '[') return std::nullopt;  // nested classes and POSIX classes are not I-Regexp
      out += c;
      continue;
    }
    switch (c) {
      case '[':
        in_class = true;
        out += c;
        if (i + 1 < p.size() && p[i + 1] == '^') out += p[++i];
        if (i + 1 < p.size() && p[i + 1] == ']') out += "\\]", ++i;
        break;
      case '.': out += "[^\\n\\r]"; break;
      case '(':
        if (i + 1 < p.size() && p[i + 1] == '?') return std::nullopt;  // no groups with options
        out += c;
        break;
      default: out += c;
    }
  }
  if (in_class) return std::nullopt;
  return out;
}

//! Patterns kept per thread; a filter evaluated on a million elements compiles its
//! pattern once.
struct Cache {
  static constexpr std::size_t kMaxEntries = 64;
  std::list<std::pair<std::string, std::shared_ptr<const re2::RE2>>> order;
  std::unordered_map<std::string, decltype(order)::iterator> by_pattern;
};

}  // namespace

std::shared_ptr<const re2::RE2> compile_iregexp(std::string_view pattern) {
  thread_local Cache cache;
  const std::string key(pattern);
  if (auto it = cache.by_pattern.find(key); it != cache.by_pattern.end()) {
    cache.order.splice(cache.order.begin(), cache.order, it->second);
    return it->second->second;
  }
  std::shared_ptr<const re2::RE2> compiled;
  if (auto converted = to_re2(pattern)) {
    re2::RE2::Options options;
    options.set_log_errors(false);
    options.set_encoding(re2::RE2::Options::EncodingUTF8);
    auto re = std::make_shared<re2::RE2>(*converted, options);
    if (re->ok()) compiled = std::move(re);
  }
  cache.order.emplace_front(key, compiled);
  cache.by_pattern[key] = cache.order.begin();
  if (cache.order.size() > Cache::kMaxEntries) {
    cache.by_pattern.erase(cache.order.back().first);
    cache.order.pop_back();
  }
  return compiled;
}

bool iregexp_matches(std::string_view text, std::string_view pattern, bool whole) {
  const auto re = compile_iregexp(pattern);
  if (!re) return false;
  const re2::StringPiece piece(text.data(), text.size());
  return whole ? re2::RE2::FullMatch(piece, *re) : re2::RE2::PartialMatch(piece, *re);
}

}  // namespace corvanite::jsonpath
