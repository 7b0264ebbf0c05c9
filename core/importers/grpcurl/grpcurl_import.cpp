/*
 * Turns the words of a grpcurl command into a gRPC request in two passes. read_grpcurl_flags first
 * sorts the words into flags and positional words by the flag table, then parse_grpcurl_command
 * applies the flags in written order and reads the address and symbol from the positional words.
 * The URL scheme, the TLS setting and the warnings about unsupported flags wait until all flags
 * are read, because a flag may come late or be repeated.
 */
#include "core/importers/grpcurl/grpcurl_import.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/importers/cli/cli_helpers.h"
#include "core/importers/common/import_blocks.h"
#include "core/importers/paste/paste_dispatch.h"
#include "core/util/text.h"

namespace corvanite::importers {

namespace {

// The last field says whether the flag takes the following word. A wrong entry would shift the
// positional words, so that a flag's value could be taken for the server address.
constexpr std::array<CliOptionSpec, 36> kGrpcurlFlags{{
    {"d", 0, true},
    {"H", 0, true},
    {"rpc-header", 0, true},
    {"reflect-header", 0, true},
    {"import-path", 0, true},
    {"proto", 0, true},
    {"protoset", 0, true},
    {"protoset-out", 0, true},
    {"proto-out-dir", 0, true},
    {"max-time", 0, true},
    {"connect-timeout", 0, true},
    {"keepalive-time", 0, true},
    {"authority", 0, true},
    {"servername", 0, true},
    {"cacert", 0, true},
    {"cert", 0, true},
    {"key", 0, true},
    {"format", 0, true},
    {"max-msg-sz", 0, true},
    {"user-agent", 0, true},
    {"alts-handshaker-service", 0, true},
    {"alts-target-service-account", 0, true},
    {"plaintext", 0, false},
    {"insecure", 0, false},
    {"unix", 0, false},
    {"alts", 0, false},
    {"emit-defaults", 0, false},
    {"allow-unknown-fields", 0, false},
    {"use-reflection", 0, false},
    {"expand-headers", 0, false},
    {"format-error", 0, false},
    {"msg-template", 0, false},
    {"v", 0, false},
    {"vv", 0, false},
    {"help", 0, false},
    {"version", 0, false},
}};

//! Flags whose meaning the request cannot hold; each use is named in a warning.
constexpr std::array<std::string_view, 5> kNoEquivalent{"protoset", "authority", "servername", "unix", "alts"};

// Matches the whole name and its case, so `H` is found and `h` is not. The pointer leads into the
// static table and stays valid; null means an unknown flag.
const CliOptionSpec* find_flag(std::string_view name) {
  for (const auto& spec : kGrpcurlFlags)
    if (spec.long_name == name) return &spec;
  return nullptr;
}

//! Starts with "/" or "\", or a drive letter form such as C:\ or C:/.
bool is_absolute_path(std::string_view path) {
  if (path.starts_with('/') || path.starts_with('\\')) return true;
  // Needs three characters: `C:/` counts as absolute, `C:x` as relative.
  return path.size() >= 3 && path[1] == ':' && (path[2] == '/' || path[2] == '\\');
}

}  // namespace

std::span<const CliOptionSpec> grpcurl_flag_table() { return kGrpcurlFlags; }

GrpcurlWords read_grpcurl_flags(std::span<const std::string> words) {
  GrpcurlWords out;
  bool ended = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (ended || word.empty() || !word.starts_with('-') || word == "-") {
      out.positional.push_back(word);
      continue;
    }
    if (word == "--") {
      ended = true;
      continue;
    }
    // Dashes are stripped before the equals sign is looked for, so one or two dashes read alike
    // and dashes inside the value are kept.
    std::string_view rest = word;
    while (rest.starts_with('-')) rest.remove_prefix(1);
    const std::size_t equals = rest.find('=');
    const std::string_view name = rest.substr(0, equals);
    const CliOptionSpec* spec = find_flag(name);
    if (spec == nullptr) {
      // The table cannot tell whether an unknown flag takes a value, so the next word is left to
      // be read on its own.
      out.flags.push_back(GrpcurlFlag{"", word});
      continue;
    }
    GrpcurlFlag flag{std::string(name), std::nullopt};
    // Only the first equals sign splits: `-H=a=b` gives the value `a=b`. This form also gives a
    // switch a value, as in `-plaintext=false`.
    if (equals != std::string_view::npos) {
      flag.value = std::string(rest.substr(equals + 1));
    } else if (spec->takes_value && i + 1 < words.size()) {
      // The next word is taken whatever it starts with, so `-d -5` reads -5 as the message. A
      // value flag that ends the command keeps no value.
      flag.value = words[++i];
    }
    out.flags.push_back(std::move(flag));
  }
  return out;
}

bool grpcurl_flag_is_true(const std::optional<std::string>& value) {
  if (!value) return true;
  const std::string lower = ascii_lower(*value);
  return lower != "0" && lower != "no" && lower != "false";
}

Result<RequestTabState> parse_grpcurl_command(std::vector<std::string> words, WarningList& warnings) {
  RequestTabState request = new_request_tab(new_import_id("tab"), "Imported Request");
  request.protocol = RequestProtocol::Grpc;
  request.network_inherit = true;
  const std::span<const std::string> args = words.empty() ? std::span<const std::string>() : std::span(words).subspan(1);
  GrpcurlWords read = read_grpcurl_flags(args);

  // Stays empty when no message was given, which is told apart from an empty `-d` further down.
  std::optional<std::string> message;
  bool plaintext = false, insecure = false, network_set = false;
  std::vector<std::string> no_equivalent, unknown;
  GrpcSettings& grpc = request.grpc;
  for (auto& flag : read.flags) {
    const std::string_view name = flag.name;
    if (name.empty()) {
      // The reader sets a value on each unknown flag, so it can be dereferenced without a test.
      unknown.push_back(std::move(*flag.value));
      continue;
    }
    // This and the two switches below come before the test for a missing value, since a bare
    // `-unix` or `-plaintext` has none and would be skipped there.
    if (std::find(kNoEquivalent.begin(), kNoEquivalent.end(), name) != kNoEquivalent.end()) {
      no_equivalent.push_back("-" + flag.name);
      continue;
    }
    if (name == "plaintext") {
      plaintext = grpcurl_flag_is_true(flag.value);
      continue;
    }
    if (name == "insecure") {
      insecure = grpcurl_flag_is_true(flag.value);
      continue;
    }
    if (!flag.value) continue;
    std::string& value = *flag.value;
    if (name == "d") {
      if (trim_unicode_whitespace(value) == "@") {
        push_warning(warnings, std::string_view("The message is read from stdin (-d @) and was not imported."));
      } else {
        // A repeated `-d` replaces the message before it.
        message = std::move(value);
      }
    } else if (name == "H" || name == "rpc-header" || name == "reflect-header") {
      // All three header flags feed the same header list, and a line that does not parse as a
      // header is left out.
      if (auto pair = parse_header_line(value)) request.headers.push_back(new_header_row(pair->first, std::move(pair->second)));
    } else if (name == "user-agent") {
      request.headers.push_back(new_header_row("User-Agent", std::move(value)));
    } else if (name == "proto") {
      grpc.proto_files.push_back(std::move(value));
    } else if (name == "import-path") {
      grpc.import_paths.push_back(std::move(value));
    } else if (name == "max-time") {
      if (auto ms = parse_seconds_as_ms(value)) {
        grpc.deadline_ms = *ms;
      } else {
        push_warning(warnings, fmt::format("-max-time {} is not a number of seconds and was ignored.", value));
      }
    } else if (take_tls_file_option(request.network, {"cacert", "cert", "key"}, name, value)) {
      network_set = true;
    }
  }

  const auto& positional = read.positional;
  // A verb in first place means that the address was left out, as in `grpcurl list`.
  if (positional.empty() || positional[0] == "list" || positional[0] == "describe") {
    return make_error(CoreErrorKind::InvalidConfig, "The grpcurl command has no server address (host:port).");
  }
  const std::string& address = positional[0];
  if (positional.size() > 1) {
    const std::string& second = positional[1];
    if (second == "list" || second == "describe") {
      push_warning(warnings, std::string_view(
                                 "grpcurl list / describe: click Reflect Services (or Import .proto) to load the services."));
    } else {
      std::string_view symbol = second;
      while (symbol.starts_with('/')) symbol.remove_prefix(1);
      // A slash is preferred, and the last dot serves when there is none: `pkg.Svc/Get` and
      // `pkg.Svc.Get` both give the service `pkg.Svc` and the method `Get`.
      std::size_t split = symbol.rfind('/');
      if (split == std::string_view::npos) split = symbol.rfind('.');
      if (split == std::string_view::npos) {
        push_warning(warnings, fmt::format("{} is not a service/method name; pick the method after loading the services.",
                                           symbol));
      } else {
        grpc.service = std::string(symbol.substr(0, split));
        grpc.method = std::string(symbol.substr(split + 1));
      }
    }
  }
  request.url = address.find("://") != std::string::npos ? address
                : plaintext                                 ? "grpc://" + address
                                                            : "grpcs://" + address;
  if (insecure && plaintext) {
    push_warning(warnings, std::string_view("-insecure has no effect with -plaintext."));
  } else if (insecure) {
    request.network.allow_insecure_tls = true;
    network_set = true;
  }
  // One TLS file or `-insecure` is enough to give the request network settings of its own. The
  // deadline belongs to the gRPC settings and does not count.
  request.network_inherit = !network_set;
  grpc.message = message ? pretty_json_or_text(*message) : "{}";
  if (!grpc.proto_files.empty()) {
    grpc.source = GrpcDescriptorSource::ProtoFiles;
    const bool all_protos = std::all_of(grpc.proto_files.begin(), grpc.proto_files.end(),
                                        [](const std::string& p) { return is_absolute_path(p); });
    // An empty list passes this test, so a command without import paths is judged by its .proto
    // files alone.
    const bool all_imports = std::all_of(grpc.import_paths.begin(), grpc.import_paths.end(),
                                         [](const std::string& p) { return is_absolute_path(p); });
    if (!all_protos || !all_imports) {
      push_warning(warnings, std::string_view("Relative .proto paths are resolved from Corvanite's working folder; use "
                                              "absolute paths if loading fails."));
    }
  }
  // Runs after the flag loop, when the headers are complete.
  auth_from_authorization_header(request);
  if (!no_equivalent.empty()) {
    push_warning(warnings,
                 fmt::format("Not imported (no equivalent in Corvanite): {}.", fmt::join(no_equivalent, ", ")));
  }
  if (!unknown.empty()) {
    push_warning(warnings, fmt::format("Unknown options were ignored: {}.", fmt::join(unknown, ", ")));
  }
  if (!grpc.method.empty()) {
    // Leaves the package out of the name: `pkg.v1.Svc` with `Get` is shown as `Svc/Get`. Without a
    // method, as after list or describe, the name comes from the URL.
    const std::size_t dot = grpc.service.rfind('.');
    request.name = fmt::format("{}/{}", dot == std::string::npos ? grpc.service : grpc.service.substr(dot + 1),
                               grpc.method);
  } else {
    request.name = request_name_from_url(request.url);
  }
  return request;
}

}  // namespace corvanite::importers
