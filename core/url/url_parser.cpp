/*
 * Turns URL text into a Url record, and a record back into text. parse_url cleans the input and
 * runs a state machine over its bytes: `p` is the position, `state` says how the byte there is
 * read, and `buffer` gathers a piece until a delimiter closes it. Username, password, path, query
 * and fragment are percent-encoded on the way in, while hosts go through parse_host. The getters
 * only join the stored parts and encode nothing, so a Url filled in by hand must hold encoded text
 * already.
 */
#include <cstddef>

#include "core/url/host.h"
#include "core/url/url.h"

namespace corvanite::url {

namespace {

enum class State {
  SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative,
  RelativeSlash, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host,
  Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment,
};

// Outside 0 to 255, so the end of the input can't be confused with a byte, not even with a NUL in
// the text.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

bool special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
std::string preprocess(std::string_view raw) {
  std::size_t begin = 0, end = raw.size();
  while (begin < end && static_cast<unsigned char>(raw[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(raw[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    if (raw[i] != '\t' && raw[i] != '\n' && raw[i] != '\r') out.push_back(raw[i]);
  }
  return out;
}

// Accepts `C|` as well as `C:`; the Path state turns the `|` into a colon when it stores the
// segment.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::string_view in, std::ptrdiff_t p) {
  if (p < 0 || static_cast<std::size_t>(p) + 2 > in.size()) return false;
  if (!is_windows_drive_letter(in.substr(p, 2))) return false;
  // The letter counts only if the text ends after it or a delimiter follows: `C:/x` passes, `C:x`
  // doesn't.
  if (static_cast<std::size_t>(p) + 2 == in.size()) return true;
  const char c = in[p + 2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}
// Segments are compared after encoding, which leaves `%` alone, so a dot written as `%2e` or `%2E`
// still counts as a dot.
bool is_single_dot(std::string_view s) { return s == "." || ascii_iequal(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequal(s, ".%2e") || ascii_iequal(s, "%2e.") || ascii_iequal(s, "%2e%2e");
}

void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0])) return;
  if (!url.path.empty()) url.path.pop_back();
}

void set_host(Url& url, ParsedHost host) {
  url.host = std::move(host.text);
  url.host_kind = host.kind;
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::expected<Url, std::string> parse_url(std::string_view raw, const Url* base) {
  // A text over 4 GB is refused before any parsing.
  if (raw.size() > 0xFFFFFFFFu) return std::unexpected(std::string("URLs more than 4 GB are not supported"));
  // From here on positions count bytes of the cleaned copy, not of `raw`.
  const std::string in = preprocess(raw);
  const auto size = static_cast<std::ptrdiff_t>(in.size());
  // Answers for positions outside the text too, so states can peek at p + 1 without a bounds
  // check.
  auto at = [&](std::ptrdiff_t i) -> int {
    return i >= 0 && i < size ? static_cast<unsigned char>(in[i]) : kEof;
  };
  auto fail = [](const char* reason) { return std::unexpected(std::string(reason)); };

  Url url;
  State state = State::SchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  // Goes with the scheme, whether that came from the input or from base. When set, a backslash
  // counts as a slash, the host can't be empty except for file URLs, and the query also escapes
  // the single quote.
  bool special = false;

  // A state that does `--p` hands the same byte to the next state, because the loop adds one
  // again. This holds at the end of the input too: stepping back from `size` keeps the loop alive
  // for one more round with kEof, so a following state can still close its piece.
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::SchemeStart:
        if (is_alpha(c)) {
          buffer += lower(c);
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --p;
        }
        break;

      case State::Scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += lower(c);
        } else if (c == ':') {
          url.scheme = std::move(buffer);
          buffer.clear();
          special = special_scheme(url.scheme);
          if (url.scheme == "file") {
            state = State::File;
          } else if (special && base && base->scheme == url.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (special) {
            state = State::SpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            state = State::PathOrAuthority;
            // Steps over the first slash; PathOrAuthority then decides by the byte after it.
            ++p;
          } else {
            url.opaque_path = true;
            // OpaquePath appends to path[0], so that element has to exist first.
            url.path = {""};
            state = State::OpaquePath;
          }
        } else {
          // No colon ended the run, so it was no scheme, as in `foo/bar`. Reading starts again at
          // byte 0, which p reaches from -1 through the loop's increment.
          buffer.clear();
          state = State::NoScheme;
          p = -1;
        }
        break;

      case State::NoScheme:
        // Relative and RelativeSlash use base unchecked. They are reached only past this test or
        // through the scheme comparison with a non-null base.
        if (!base) return fail("relative URL without a base");
        // An opaque path has no segments to resolve against, so only a new fragment can be put on
        // such a base.
        if (base->opaque_path && c != '#') return fail("relative URL with a cannot-be-a-base base");
        if (base->opaque_path) {
          url.scheme = base->scheme;
          url.path = base->path;
          url.opaque_path = true;
          url.query = base->query;
          url.fragment = "";
          state = State::Fragment;
        } else {
          state = base->scheme != "file" ? State::Relative : State::File;
          --p;
        }
        special = special_scheme(base->scheme);
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::Relative;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Relative:
        url.scheme = base->scheme;
        if (c == '/' || (special && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          // Takes over everything but the fragment, so empty input gives the base URL without its
          // fragment.
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.host_kind = base->host_kind;
          url.port = base->port;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            state = State::Query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          } else if (c != kEof) {
            // A new path drops the base's query and last segment: `c` against `/a/b?q` gives
            // `/a/c`.
            url.query.reset();
            shorten_path(url);
            state = State::Path;
            --p;
          }
        }
        break;

      case State::RelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          // An absolute path keeps only the authority of the base; its path and query aren't
          // copied.
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.host_kind = base->host_kind;
          url.port = base->port;
          state = State::Path;
          --p;
        }
        break;

      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(p + 1) == '/') ++p;
        else --p;
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      case State::Authority:
        if (c == '@') {
          // The earlier `@` turned out to belong to the credentials, so it is put back in escaped
          // form: `a@b@h` gives the username `a%40b` and the host `h`. The encoder leaves the `%`
          // as it is.
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (unsigned char b : buffer) {
            // Only the first colon separates username and password; later ones are encoded into
            // the password as `%3A`.
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode_byte(password_token_seen ? url.password : url.username, b, EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return fail("empty host");
          // What was gathered since the last `@` is the host and perhaps a port, so go back to its
          // first byte and read it again in the Host state. The buffer holds the input bytes one
          // for one, so its size is the distance; the extra 1 offsets the loop's increment.
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::Host:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail("empty host");
          auto host = parse_host(buffer, !special);
          if (!host) return std::unexpected(host.error());
          set_host(url, std::move(*host));
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          // The delimiter belongs to the path, query or fragment, so PathStart has to see it
          // again.
          --p;
          if (special && buffer.empty()) return fail("empty host");
          auto host = parse_host(buffer, !special);
          if (!host) return std::unexpected(host.error());
          set_host(url, std::move(*host));
          buffer.clear();
          state = State::PathStart;
        } else {
          // Inside brackets a colon is part of an IPv6 address and must not start the port.
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      case State::Port:
        if (is_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // Tested after each digit, so a long run of digits can't overflow; leading zeros do
              // no harm, and `00080` reads as 80.
              if (port > 65535) return fail("invalid port number");
            }
            if (default_port(url.scheme) == port) url.port.reset();
            else url.port = static_cast<std::uint16_t>(port);
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return fail("invalid port number");
        }
        break;

      case State::File:
        url.scheme = "file";
        special = true;
        url.host = "";
        url.host_kind = HostKind::Empty;
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base && base->scheme == "file") {
          url.host = base->host;
          url.host_kind = base->host_kind;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            state = State::Query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          } else if (c != kEof) {
            url.query.reset();
            // A drive letter in the input starts a path of its own and replaces that of the base
            // entirely.
            if (!starts_with_windows_drive_letter(in, p)) shorten_path(url);
            else url.path.clear();
            state = State::Path;
            --p;
          }
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base && base->scheme == "file") {
            url.host = base->host;
            url.host_kind = base->host_kind;
            if (!starts_with_windows_drive_letter(in, p) && !base->path.empty() &&
                is_normalized_windows_drive_letter(base->path[0])) {
              url.path.push_back(base->path[0]);
            }
          }
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            state = State::Path;
          } else if (buffer.empty()) {
            url.host = "";
            url.host_kind = HostKind::Empty;
            state = State::PathStart;
          } else {
            auto host = parse_host(buffer, false);
            if (!host) return std::unexpected(host.error());
            if (host->text == "localhost") host = ParsedHost{"", HostKind::Empty};
            set_host(url, std::move(*host));
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::PathStart:
        if (special) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path:
        if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special && c == '\\');
          if (is_double_dot(buffer)) {
            shorten_path(url);
            // Dots at the very end leave an empty segment so that the closing slash survives:
            // `/a/b/..` gives `/a/`, while `/a/b/../c` gives `/a/c`.
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            url.path.emplace_back();
          } else if (!is_single_dot(buffer)) {
            // Only the first segment of a file path can be a drive, and storing it with a colon is
            // what lets shorten_path recognise it later.
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            url.path.push_back(buffer);
          }
          buffer.clear();
          if (c == '?') {
            url.query = "";
            state = State::Query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          percent_encode_byte(buffer, static_cast<unsigned char>(c), EncodeSet::Path);
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          percent_encode_byte(url.path[0], static_cast<unsigned char>(c), EncodeSet::C0Control);
        }
        break;

      case State::Query:
        if (c == '#' || c == kEof) {
          const auto set = special ? EncodeSet::SpecialQuery : EncodeSet::Query;
          // The states that lead here set the query to an empty text first, so it can be
          // dereferenced, and a bare `?` gives a query that is present but empty.
          for (unsigned char b : buffer) percent_encode_byte(*url.query, b, set);
          buffer.clear();
          if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::Fragment:
        if (c != kEof) percent_encode_byte(*url.fragment, static_cast<unsigned char>(c), EncodeSet::Fragment);
        break;
    }
    // Tested after the state has run, so each state gets to handle kEof; one that stepped back
    // hasn't reached the end yet and goes round again.
    if (p >= size) break;
  }
  return url;
}

bool Url::is_special() const { return special_scheme(scheme); }

std::string Url::protocol() const { return scheme + ":"; }

std::string Url::hostname() const { return host.value_or(""); }

std::string Url::port_text() const { return port ? std::to_string(*port) : std::string(); }

std::string Url::host_text() const {
  if (!host) return "";
  return port ? *host + ":" + std::to_string(*port) : *host;
}

std::string Url::pathname() const {
  // An opaque path is written without a leading slash: `mailto:x` gives `x`.
  if (opaque_path) return path.empty() ? std::string() : path[0];
  std::string out;
  for (const auto& segment : path) {
    out += '/';
    out += segment;
  }
  return out;
}

// Absent and empty queries look the same here, whereas href still writes the `?` of an empty one.
std::string Url::search() const { return query && !query->empty() ? "?" + *query : std::string(); }

std::string Url::hash() const { return fragment && !fragment->empty() ? "#" + *fragment : std::string(); }

std::string Url::path_and_query() const {
  std::string out = pathname();
  if (query) out += "?" + *query;
  return out.empty() ? "/" : out;
}

std::string Url::href_without_fragment() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    // Without a host, a path that starts with an empty segment would be written as `//...` and
    // read back as an authority. The `/.` prevents this, and the parser drops it again as a
    // single-dot segment.
    out += "/.";
  }
  out += pathname();
  if (query) out += "?" + *query;
  return out;
}

std::string Url::href() const {
  std::string out = href_without_fragment();
  if (fragment) out += "#" + *fragment;
  return out;
}

// Gives none for `file` and for unknown schemes when no port is stored.
std::optional<std::uint16_t> Url::port_or_default() const { return port ? port : default_port(scheme); }

}  // namespace corvanite::url
