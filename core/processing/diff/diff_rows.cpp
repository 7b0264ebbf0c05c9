/*
 * Builds the header and timing rows of a comparison and draws ignore suggestions from its results.
 * Header lists are first folded into tables keyed by lower-case name, then both tables are walked
 * over one sorted set of keys, where each row gets a kind and is counted once. The suggestion
 * functions run later, on the finished structural changes and header rows, and match names against
 * two fixed patterns.
 */
#include "core/processing/diff/diff_rows.h"

#include <algorithm>
#include <map>
#include <memory>

#include <re2/re2.h>

#include "core/processing/diff/ignore_path.h"
#include "core/processing/diff/json_structural_diff.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

constexpr std::size_t kMaxSuggestions = 8;

struct HeaderEntry {
  std::string display;
  std::string value;
};

// Folds the rows into one entry per name, leaving out disabled and blank-named ones. The first
// spelling met stays the display name, because try_emplace leaves an existing entry alone.
std::map<std::string, HeaderEntry> header_table(const std::vector<KeyValueRow>& rows) {
  std::map<std::string, HeaderEntry> table;
  for (const auto& row : rows) {
    if (!row.enabled) continue;
    const std::string_view name = trim_unicode_whitespace(row.key);
    if (name.empty()) continue;
    auto [it, inserted] = table.try_emplace(ascii_lower(name), HeaderEntry{std::string(name), {}});
    // The separator is added only when something is stored already: "a" then "b" gives two lines,
    // while an empty value then "b" gives just "b".
    if (!it->second.value.empty()) it->second.value += '\n';
    it->second.value += row.value;
  }
  return table;
}

//! The two patterns, compiled once on first use (thread-safe static initialisation).
const RE2& volatile_header_pattern() {
  // The first group is anchored and must equal the whole name, while the last three words match
  // anywhere, so "x-request-id" is caught too.
  static const RE2 pattern(
      "(?i)^(date|age|expires|last-modified|etag|set-cookie|via|server-timing|report-to|nel|traceparent|tracestate|"
      "cf-ray|x-cache|x-cache-hits|x-served-by|x-timer|x-runtime|x-response-time|x-amz-cf-id|x-amz-cf-pop)$|"
      "trace|request-id|correlation");
  return pattern;
}

const RE2& volatile_field_pattern() {
  // Anchors belong to single alternatives: "ts" must be the whole name, "created_at" matches by
  // its ending and "trace_id" by a part of it.
  static const RE2 pattern(
      "(?i)(timestamp|time$|^time|date$|^date|_at$|[a-z]At$|^ts$|request[-_]?id|trace|span[-_]?id|correlation|"
      "nonce|uuid|guid|etag|expires|^origin$|^now$|generated)");
  return pattern;
}

//! The member name a change path ends in, without trailing indexes; empty when none.
std::string member_name_of(std::string_view path) {
  // Strips trailing numeric indexes, so "$.items[3][0]" becomes "$.items". A quoted member such as
  // "['a b']" fails the digit test and is left for the next step.
  while (path.ends_with(']')) {
    const std::size_t open = path.rfind('[');
    if (open == std::string_view::npos) break;
    const std::string_view inside = path.substr(open + 1, path.size() - open - 2);
    if (inside.empty() || inside.find_first_not_of("0123456789") != std::string_view::npos) break;
    path = path.substr(0, open);
  }
  if (path.ends_with("']")) {
    const std::size_t open = path.rfind("['");
    if (open == std::string_view::npos) return {};
    std::string name;
    // The 4 covers the two characters of the opening bracket and quote and the two that close
    // them: in "$.a['b c']" open is 3 and the length 10, which leaves the 3 characters "b c".
    const std::string_view raw = path.substr(open + 2, path.size() - open - 4);
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // Turns an escaped quote back into a plain one; a backslash before another character is
      // copied as it stands.
      if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '\'') {
        name += '\'';
        ++i;
      } else {
        name += raw[i];
      }
    }
    return name;
  }
  const std::size_t dot = path.rfind('.');
  // The root path "$" has no dot, so a change of the whole document yields no name and no
  // suggestion.
  if (dot == std::string_view::npos) return {};
  return std::string(path.substr(dot + 1));
}

}  // namespace

// Characters are compared exactly, so a caller that wants to ignore case must lower-case both
// arguments first, as diff_header_rows does.
bool header_glob_matches(std::string_view glob, std::string_view name) {
  // Iterative wildcard match with one backtrack point: linear in practice, never recursive.
  std::size_t g = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (g < glob.size() && glob[g] == '*') {
      star = g++;
      mark = n;
    } else if (g < glob.size() && glob[g] == name[n]) {
      ++g, ++n;
    } else if (star != std::string_view::npos) {
      // Lets the latest star take one more character and retries from there. With "x-*-id" against
      // "x-a-b-id", the star first covers "a", the match fails at "b", and it succeeds once the
      // star covers "a-b".
      g = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  // The name is used up and leftover stars are skipped, so "x-*" matches "x-"; other characters
  // left in the glob mean no match.
  return g == glob.size();
}

// Appends to rows and adds to counts without clearing either, so the caller should pass empty ones
// to get the figures of a single comparison.
void diff_header_rows(const std::vector<KeyValueRow>& left, const std::vector<KeyValueRow>& right,
                      const std::vector<std::string>& ignore_headers, std::vector<HeaderDiffRow>& rows,
                      DiffCounts& counts) {
  const auto l = header_table(left);
  const auto r = header_table(right);
  std::vector<std::string> globs;
  for (const auto& entry : ignore_headers) {
    std::string glob = ascii_lower(trim_unicode_whitespace(entry));
    if (!glob.empty()) globs.push_back(std::move(glob));
  }
  // The keys are views into the strings of both tables, which must therefore stay alive and
  // unchanged while this map is used.
  std::map<std::string_view, bool> keys;
  for (const auto& [key, entry] : l) keys.emplace(key, true);
  for (const auto& [key, entry] : r) keys.emplace(key, true);
  for (const auto& [key, unused] : keys) {
    const auto li = l.find(std::string(key));
    const auto ri = r.find(std::string(key));
    HeaderDiffRow row;
    // When the two sides spell a name differently, the left spelling is shown.
    row.name = li != l.end() ? li->second.display : ri->second.display;
    if (li != l.end()) row.left = li->second.value;
    if (ri != r.end()) row.right = ri->second.value;
    // Each key came from at least one table, so both values can't be absent here.
    if (!row.left) row.kind = DiffKind::Added;
    else if (!row.right) row.kind = DiffKind::Removed;
    else row.kind = *row.left == *row.right ? DiffKind::Unchanged : DiffKind::Modified;
    for (const auto& glob : globs) row.ignored = row.ignored || header_glob_matches(glob, key);
    // An ignored row keeps its kind but is counted as ignored alone, even when its values are
    // equal.
    if (row.ignored) ++counts.ignored;
    else if (row.kind == DiffKind::Added) ++counts.added;
    else if (row.kind == DiffKind::Removed) ++counts.removed;
    else if (row.kind == DiffKind::Modified) ++counts.modified;
    else ++counts.unchanged;
    rows.push_back(std::move(row));
  }
}

std::vector<TimingDiffRow> diff_timing_rows(const DiffSideSummary& left, const DiffSideSummary& right) {
  struct Phase {
    std::string_view name;
    std::uint64_t TimingWaterfall::*field;
    bool optional;
  };
  static constexpr Phase kPhases[] = {
      {"Redirects", &TimingWaterfall::redirect_us, true},
      {"DNS lookup", &TimingWaterfall::dns_lookup_us, false},
      {"TCP connect", &TimingWaterfall::tcp_connect_us, false},
      {"Proxy tunnel", &TimingWaterfall::proxy_tunnel_us, true},
      {"TLS handshake", &TimingWaterfall::tls_handshake_us, false},
      {"Request sent", &TimingWaterfall::request_write_us, false},
      {"Waiting (TTFB)", &TimingWaterfall::ttfb_us, false},
      {"Content download", &TimingWaterfall::content_download_us, false},
      {"Auth round-trips", &TimingWaterfall::auth_us, true},
  };
  std::vector<TimingDiffRow> rows;
  if (left.timing || right.timing) {
    for (const auto& phase : kPhases) {
      std::optional<std::uint64_t> l, r;
      // A side without a waterfall stays empty instead of becoming 0, so a missing measurement can
      // be told from a zero one.
      if (left.timing) l = (*left.timing).*phase.field;
      if (right.timing) r = (*right.timing).*phase.field;
      // An optional phase is skipped when it is zero or missing on both sides; 0 against 1200
      // still gets a row.
      if (phase.optional && l.value_or(0) == 0 && r.value_or(0) == 0) continue;
      rows.push_back({std::string(phase.name), l, r});
    }
  }
  rows.push_back({"Total", left.total_us, right.total_us});
  return rows;
}

std::vector<std::string> suggest_ignore_paths(const std::vector<StructuralChange>& changes,
                                              const std::vector<std::string>& ignore_paths) {
  std::vector<std::string> taken;
  // Entries are lowered here and candidates below, so an existing "Timestamp" keeps "timestamp"
  // from being suggested again.
  for (const auto& entry : ignore_paths) taken.push_back(unicode_lower(trim_unicode_whitespace(entry)));
  std::vector<std::string> out;
  for (const auto& change : changes) {
    if (out.size() >= kMaxSuggestions) break;
    if (change.kind != DiffKind::Modified) continue;
    const std::string name = member_name_of(change.path);
    if (name.empty() || !RE2::PartialMatch(name, volatile_field_pattern())) continue;
    // Within arrays the bare member name is preferred: "$.items[0].updated_at" and
    // "$.items[7].updated_at" both become "updated_at", and the duplicate test then keeps one. A
    // path without a bracket, or a name that is not plain, is suggested as the full path.
    std::string candidate = change.path.find('[') != std::string::npos && is_plain_member_name(name) ? name : change.path;
    const std::string lowered = unicode_lower(candidate);
    if (std::find(taken.begin(), taken.end(), lowered) != taken.end()) continue;
    if (std::find(out.begin(), out.end(), candidate) != out.end()) continue;
    out.push_back(std::move(candidate));
  }
  return out;
}

std::vector<std::string> suggest_ignore_headers(const std::vector<HeaderDiffRow>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) {
    if (out.size() >= kMaxSuggestions) break;
    // Added and removed headers qualify as well, unlike the path suggestions, which take modified
    // members only.
    if (row.ignored || row.kind == DiffKind::Unchanged) continue;
    if (RE2::PartialMatch(row.name, volatile_header_pattern())) out.push_back(row.name);
  }
  return out;
}

}  // namespace corvanite
