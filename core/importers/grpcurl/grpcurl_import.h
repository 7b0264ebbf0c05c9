#pragma once
// A pasted grpcurl command as a new, unsaved gRPC request: the server address as a
// grpc:// or grpcs:// URL, the service and method, the -d message, headers as metadata,
// .proto files and import paths, TLS files. grpcurl writes its flags with one dash (or
// two) and never clusters letters, so it has a reader of its own.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/importers/cli/cli_options.h"
#include "core/importers/paste/pasted_request.h"
#include "core/models/request_tab.h"

namespace corvanite::importers {

//! Every flag of grpcurl: the value-taking ones first, then the switches.
std::span<const CliOptionSpec> grpcurl_flag_table();

//! One flag as read: the table's name and its value, or the word of an unknown flag.
struct GrpcurlFlag {
  std::string name;                  //!< empty for an unknown flag
  std::optional<std::string> value;  //!< the unknown flag's whole word for an unknown flag
};

struct GrpcurlWords {
  std::vector<GrpcurlFlag> flags;
  std::vector<std::string> positional;
};

//! Words (program left out): "-name", "--name", "-name=value" or "-name value"; "--" ends
//! the flags; anything not starting with "-" (and "-" and "") is positional.
GrpcurlWords read_grpcurl_flags(std::span<const std::string> words);

//! No value, an empty one or anything but 0, no and false (any case) is true.
bool grpcurl_flag_is_true(const std::optional<std::string>& value);

//! Word 0 is the program word. InvalidConfig "The grpcurl command has no server address
//! (host:port)." when no address precedes a list/describe verb or none is given.
Result<RequestTabState> parse_grpcurl_command(std::vector<std::string> words, WarningList& warnings);

}  // namespace corvanite::importers
