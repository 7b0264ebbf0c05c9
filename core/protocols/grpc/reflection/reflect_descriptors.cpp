/*
 * Loads a server's service descriptors through gRPC reflection and builds a descriptor pool from
 * them. load_descriptors_by_reflection runs run_load, under the tab's time limit if it has one;
 * run_load connects and passes the link to reflect_descriptors. That lists the services, fetches
 * the files of each, then fetches imports until none is missing, all over one stream where each
 * answer is read before the next request. The files are then ordered with imports first, as the
 * pool needs, and built. The load and its time limit share the connection through a mutex-guarded
 * hold.
 */
#include "core/protocols/grpc/reflection/reflect_descriptors.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include <fmt/core.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include "core/protocols/grpc/wire/connection.h"
#include "core/runtime/runtime.h"
#include "core/runtime/task_deadline.h"

namespace corvanite {

namespace asio = boost::asio;
namespace pb = google::protobuf;

namespace {

constexpr std::string_view kReflectionServicePrefix = "grpc.reflection.";

// `local` is set because such a status is produced on this side of the call and not received from
// the server.
GrpcRawStatus made_status(std::int32_t code, std::string message) {
  GrpcRawStatus status;
  status.code = code;
  status.message = std::move(message);
  status.local = true;
  return status;
}

using Answer = std::expected<ReflectionResponse, GrpcRawStatus>;

//! One open reflection call: requests go out one at a time, each answered before the next.
class ReflectionStream {
 public:
  // Takes ownership of the call, so destroying the stream also destroys the call. The host is kept
  // because each request repeats it.
  ReflectionStream(std::unique_ptr<GrpcCall> call, std::string host) : call_(std::move(call)), host_(std::move(host)) {}

  //! Queues a request; false once the call has ended.
  bool send(ReflectionRequestKind kind, std::string name) {
    ReflectionRequest request{host_, kind, std::move(name), 0};
    return call_->send(encode_reflection_request(request));
  }

  //! The next answer, or the status that ended the call before it.
  asio::awaitable<Answer> next_answer() {
    // A call reports at most one head, so this reads at most two events.
    for (int event_index = 0; event_index < 2; ++event_index) {
      GrpcCallEvent event = co_await call_->next();
      switch (event.kind) {
        // The head carries no answer; `continue` goes on to the loop's second and last read.
        case GrpcCallEvent::Kind::Head:
          continue;
        case GrpcCallEvent::Kind::Message: {
          auto decoded = decode_reflection_response(event.message);
          if (!decoded) co_return std::unexpected(made_status(kGrpcInternal, "Invalid reflection response: " + decoded.error()));
          co_return std::move(*decoded);
        }
        case GrpcCallEvent::Kind::Status:
          // An OK status in place of an answer still leaves the caller without one. This break
          // leaves only the switch; the one after it leaves the loop, so the result is the
          // Unavailable error below and not a success.
          if (event.status.code == kGrpcOk) break;
          co_return std::unexpected(std::move(event.status));
      }
      break;
    }
    co_return std::unexpected(made_status(kGrpcUnavailable, "The server closed the reflection stream early"));
  }

  asio::awaitable<Answer> ask(ReflectionRequestKind kind, std::string name) {
    // A request that could not be queued has no answer to wait for, so the failure is returned
    // without reading another event.
    if (!send(kind, std::move(name))) {
      co_return std::unexpected(made_status(kGrpcUnavailable, "The reflection stream is closed"));
    }
    co_return co_await next_answer();
  }

 private:
  std::unique_ptr<GrpcCall> call_;
  std::string host_;
};

std::string call_path(const GrpcEndpoint& endpoint, std::string_view method_path) {
  // The method path already starts the whole path here. Otherwise the endpoint's path goes in
  // front: "/api" and "/S/M" give "/api/S/M", while a bare "/" would double the slash.
  if (endpoint.path.empty() || endpoint.path == "/") return std::string(method_path);
  return endpoint.path + std::string(method_path);
}

//! The files of one run by name (bytewise order), the first record of a name kept, with
//! the caps of a run.
class ReflectedFiles {
 public:
  //! Stores the records not yet there; the cap's NetworkError once a run holds too much.
  Result<void> store(std::vector<pb::FileDescriptorProto> records) {
    for (pb::FileDescriptorProto& record : records) {
      // Sizes are added before duplicates are dropped, so a server that keeps sending the same
      // file still reaches the byte cap.
      bytes_ += record.ByteSizeLong();
      // The name is copied out first, because the record it lives in is moved from on the next
      // line.
      std::string name = record.name();
      auto [entry, added] = files_.try_emplace(std::move(name), std::move(record));
      // std::map never relocates its nodes, so these pointers stay valid while later records are
      // inserted.
      if (added) fresh_.push_back(&*entry);
    }
    // Both caps are checked after the whole batch is in, and exactly the maximum is still
    // accepted. On an error the files stay stored, and the callers end the run.
    if (files_.size() > kReflectionMaxFiles) {
      return make_error(CoreErrorKind::NetworkError,
                        fmt::format("Server reflection stopped: the server sent more than {} files", kReflectionMaxFiles));
    }
    if (bytes_ > kReflectionMaxFileBytes) {
      // Shifting right by 20 divides by 1,048,576, turning bytes into MiB for the text.
      return make_error(CoreErrorKind::NetworkError,
                        fmt::format("Server reflection stopped: the server sent more than {} MiB of file descriptors",
                                    kReflectionMaxFileBytes >> 20));
    }
    return {};
  }
  bool contains(const std::string& name) const { return files_.contains(name); }
  const std::map<std::string, pb::FileDescriptorProto>& all() const { return files_; }

  //! Imports that are not among the files, in file order then import order, each once.
  //! Only the files stored since the last call are read: the caller fetches every import
  //! this names (or ends the run), so the imports of earlier files are all present.
  std::vector<std::string> take_missing() {
    // Files arrive in whatever order the server sends them; sorting makes the requests of a pass
    // follow file names instead.
    std::sort(fresh_.begin(), fresh_.end(), [](const Entry* a, const Entry* b) { return a->first < b->first; });
    std::vector<std::string> out;
    // Repeats are found through a set: a server can name thousands of imports per pass.
    std::set<std::string_view> listed;
    for (const Entry* entry : fresh_) {
      for (const std::string& dependency : entry->second.dependency()) {
        // The set's views point into records held by files_, which does not change during this
        // loop. If a.proto imports x and y and b.proto imports y and z, the result is x, y, z.
        if (files_.contains(dependency) || !listed.insert(dependency).second) continue;
        out.push_back(dependency);
      }
    }
    // Clearing means an import is named in one pass only, so a caller that neither fetched it nor
    // stopped would not hear of it again.
    fresh_.clear();
    return out;
  }

 private:
  using Entry = std::pair<const std::string, pb::FileDescriptorProto>;
  std::map<std::string, pb::FileDescriptorProto> files_;
  std::vector<const Entry*> fresh_;  //!< stored since the last take_missing
  std::uint64_t bytes_ = 0;
};

//! The files in passes: each pass takes, in name order, every file whose imports are
//! placed or are among no file of the run. Each file counts its imports still to be
//! placed, and placing a file lowers the count of the files that import it.
Result<std::vector<const pb::FileDescriptorProto*>> order_by_imports(const ReflectedFiles& files) {
  // Files by their place in name order, so that sorting places sorts names.
  std::vector<const pb::FileDescriptorProto*> by_place;
  // The keys are views of the map's names, and the returned pointers refer to its records, so
  // `files` must stay alive and unchanged while the result is in use.
  std::map<std::string_view, std::size_t> place_of;
  for (const auto& [name, file] : files.all()) {
    place_of.emplace(name, by_place.size());
    by_place.push_back(&file);
  }
  std::vector<std::size_t> waiting(by_place.size(), 0);
  std::vector<std::vector<std::size_t>> importers(by_place.size());
  std::vector<std::size_t> pass;
  for (std::size_t i = 0; i < by_place.size(); ++i) {
    for (const std::string& dependency : by_place[i]->dependency()) {
      auto found = place_of.find(dependency);
      // An import outside the run cannot be waited for; counting it would keep this file from ever
      // being placed.
      if (found == place_of.end()) continue;
      // An import listed twice raises the count twice and also enters the importer twice, so the
      // two decrements later bring it back to zero.
      ++waiting[i];
      importers[found->second].push_back(i);
    }
    if (waiting[i] == 0) pass.push_back(i);
  }
  std::vector<const pb::FileDescriptorProto*> ordered;
  // With a importing c, and b and c importing nothing, the first pass places b and c. Placing c
  // lowers a's count from 1 to 0, so the second pass places a and the order is b, c, a.
  while (!pass.empty()) {
    std::vector<std::size_t> next;
    for (std::size_t i : pass) {
      ordered.push_back(by_place[i]);
      for (std::size_t importer : importers[i]) {
        if (--waiting[importer] == 0) next.push_back(importer);
      }
    }
    // Files become ready in the order their last import was placed; sorting the places restores
    // name order within the pass.
    std::sort(next.begin(), next.end());
    pass = std::move(next);
  }
  // Files left over are in an import cycle or depend on one, since their counts never reached
  // zero. A file that imports itself ends up here too.
  if (ordered.size() < by_place.size()) {
    std::string names;
    for (std::size_t i = 0; i < by_place.size(); ++i) {
      if (waiting[i] != 0) names += (names.empty() ? "" : ", ") + by_place[i]->name();
    }
    return make_error(CoreErrorKind::InvalidConfig, "Circular imports between " + names);
  }
  return ordered;
}

// Gathers the problems the pool reports while building a file into one line of text, separated by
// "; ", for the error build_pool returns.
class PoolErrors : public pb::DescriptorPool::ErrorCollector {
 public:
  void AddError(const std::string& filename, const std::string& element_name, const pb::Message*, ErrorLocation,
                const std::string& message) override {
    if (!text.empty()) text += "; ";
    // The element name is left out when it is empty or equals the file name, which would otherwise
    // be printed twice.
    text += element_name.empty() || element_name == filename ? fmt::format("{}: {}", filename, message)
                                                             : fmt::format("{}: {}: {}", filename, element_name, message);
  }
  std::string text;
};

// Builds the files one at a time into a new pool. The pool resolves imports against files it
// already holds, so `ordered` must have each import ahead of the files that use it. The first file
// that fails ends the build, and nothing partial is returned.
Result<std::shared_ptr<const GrpcDescriptorSet>> build_pool(const std::vector<const pb::FileDescriptorProto*>& ordered) {
  auto pool = std::make_shared<pb::DescriptorPool>();
  auto descriptors = std::make_shared<GrpcDescriptorSet>();
  PoolErrors errors;
  for (const pb::FileDescriptorProto* proto : ordered) {
    const pb::FileDescriptor* file = pool->BuildFileCollectingErrors(*proto, &errors);
    if (file == nullptr) {
      return make_error(CoreErrorKind::InvalidConfig, "The server's descriptors are not valid: " + errors.text);
    }
    descriptors->files.push_back(file);
  }
  // The raw pointer is read before the move on the next line, which leaves `pool` null. `owner`
  // keeps the pool alive, and with it the file descriptors listed in `files`, which belong to the
  // pool.
  descriptors->pool = pool.get();
  descriptors->owner = std::move(pool);
  return std::shared_ptr<const GrpcDescriptorSet>(std::move(descriptors));
}

//! A well-known file of the protobuf library's own pool, as a record.
std::optional<pb::FileDescriptorProto> builtin_file(const std::string& name) {
  // The generated pool holds the files compiled into this program, so a name such as
  // google/protobuf/timestamp.proto is found only when that file is linked in.
  const pb::FileDescriptor* file = pb::DescriptorPool::generated_pool()->FindFileByName(name);
  if (file == nullptr) return std::nullopt;
  pb::FileDescriptorProto proto;
  file->CopyTo(&proto);
  return proto;
}

//! Fetches every import still missing, pass after pass, until none is.
asio::awaitable<Result<void>> fetch_imports(ReflectionStream& stream, ReflectedFiles& files) {
  // Each pass adds every missing file or ends the run, and the caps end a run that grows
  // without end, so the passes are bounded.
  for (;;) {
    // The list is fixed for the pass. Imports of files that arrive during it are seen in the next
    // pass, because storing a file marks it as fresh.
    const std::vector<std::string> missing = files.take_missing();
    if (missing.empty()) co_return Result<void>{};
    for (const std::string& name : missing) {
      Answer answer = co_await stream.ask(ReflectionRequestKind::FileByFilename, name);
      // A failed call ends the run, as the stream can answer nothing more. An error answer inside
      // a working stream is different: it goes on to the built-in copy below.
      if (!answer) co_return std::unexpected(reflection_status_error(answer.error()));
      auto records = reflection_answer_files(*answer);
      if (records && !records->empty()) {
        CORV_TRY_CO(files.store(std::move(*records)));
        // An answer may hold files other than the one asked for. take_missing will not name this
        // import again, so its absence has to be caught here and not left to the pool build.
        if (!files.contains(name)) {
          co_return make_error(CoreErrorKind::NetworkError,
                               fmt::format("The server did not send imported file '{}'", name));
        }
        continue;
      }
      // Reached when the server refused the file, sent an unreadable record or sent none. The
      // server's copy is preferred, and the library's own is used only in its place.
      std::optional<pb::FileDescriptorProto> builtin = builtin_file(name);
      if (!builtin) {
        co_return make_error(CoreErrorKind::NetworkError,
                             fmt::format("Could not fetch imported file '{}' by reflection: {}", name,
                                         records ? std::string("empty answer") : records.error()));
      }
      std::vector<pb::FileDescriptorProto> one;
      one.push_back(std::move(*builtin));
      // The built-in file goes through the same store as the others, so it counts toward the caps
      // and its own imports are fetched in the next pass.
      CORV_TRY_CO(files.store(std::move(one)));
    }
  }
}

}  // namespace

// Errors come back as plain text because the callers treat them differently: reflect_descriptors
// turns one into a warning for that service, while fetch_imports tries the built-in file and then
// fails. An answer with no entries succeeds with an empty list.
std::expected<std::vector<pb::FileDescriptorProto>, std::string> reflection_answer_files(const ReflectionResponse& answer) {
  if (answer.kind == ReflectionAnswerKind::Error) {
    return std::unexpected(fmt::format("{} {}", grpc_code_name(answer.error_code), answer.error_message));
  }
  if (answer.kind != ReflectionAnswerKind::FileDescriptors) {
    return std::unexpected(std::string("unexpected reflection answer (expected file descriptors)"));
  }
  std::vector<pb::FileDescriptorProto> records;
  for (std::size_t i = 0; i < answer.file_descriptors.size(); ++i) {
    pb::FileDescriptorProto record;
    if (!record.ParseFromString(answer.file_descriptors[i])) {
      // Entries are numbered from 1 in the message, so index 0 is reported as entry 1. One bad
      // entry discards the whole answer.
      return std::unexpected(fmt::format("invalid file descriptor: entry {} is not a FileDescriptorProto", i + 1));
    }
    records.push_back(std::move(record));
  }
  return records;
}

std::string describe_reflection_status(const GrpcRawStatus& status) {
  return fmt::format("Server reflection failed: {} {}", grpc_code_name(status.code), status.message);
}

CoreError reflection_status_error(const GrpcRawStatus& status) {
  return CoreError{CoreErrorKind::NetworkError, describe_reflection_status(status)};
}

std::string reflection_host(const GrpcEndpoint& endpoint) {
  const std::string& host = endpoint.host;
  // A colon in an unbracketed host marks an IPv6 literal, which needs brackets in an authority:
  // ::1 becomes [::1]. Names, IPv4 addresses and already bracketed hosts pass unchanged.
  if (host.find(':') != std::string::npos && !host.starts_with('[')) return "[" + host + "]";
  return host;
}

asio::awaitable<Result<ReflectedDescriptors>> reflect_descriptors(std::shared_ptr<GrpcH2Link> connection,
                                                                  GrpcEndpoint endpoint, GrpcMetadata metadata) {
  const std::string host = reflection_host(endpoint);
  ReflectedDescriptors out;
  std::optional<ReflectionStream> stream;
  std::optional<ReflectionResponse> listing;
  std::optional<GrpcRawStatus> refusal;
  // The versions are tried in this order, and the first that answers serves the rest of the run on
  // the stream already opened for it.
  for (const ReflectionVersion& version : {kReflectionV1, kReflectionV1alpha}) {
    // The error is only a starting value; both branches below replace it.
    Answer first = std::unexpected(GrpcRawStatus{});
    if (auto closed = grpc_sender_ready(connection)) {
      first = std::unexpected(std::move(*closed));
    } else {
      GrpcCallSpec spec;
      spec.path = call_path(endpoint, version.method_path);
      // Copied and not moved, because the second version needs the same metadata if the first is
      // refused.
      spec.metadata = metadata;
      spec.max_message_bytes = kReflectionMaxMessageBytes;
      stream.emplace(grpc_start_call(connection, std::move(spec)), host);
      // The result is not checked here: when the call has already ended, next_answer gives the
      // status that ended it, and the choice of fallback below depends on that code.
      stream->send(ReflectionRequestKind::ListServices, "");
      first = co_await stream->next_answer();
    }
    if (first) {
      out.version = std::string(version.name);
      listing = std::move(*first);
      break;
    }
    stream.reset();
    // Only Unimplemented means that this version is not offered. With any other status, such as a
    // lost connection or refused credentials, the run ends and reports it instead of trying the
    // other version.
    if (first.error().code != kGrpcUnimplemented) co_return std::unexpected(reflection_status_error(first.error()));
    refusal = std::move(first.error());
  }
  // Still empty only when both versions were refused as Unimplemented. The last refusal's message
  // is added after a comma: "unknown service" gives "(v1 or v1alpha: UNIMPLEMENTED, unknown
  // service)".
  if (!listing) {
    const std::string detail = refusal && !refusal->message.empty() ? ", " + refusal->message : "";
    co_return make_error(CoreErrorKind::NotFound,
                         fmt::format("The server does not support gRPC Server Reflection (v1 or v1alpha: "
                                     "UNIMPLEMENTED{}). Import its .proto files instead.",
                                     detail));
  }

  // An error inside an answer shows that the server does speak this version, so it is reported
  // here without trying the other one.
  if (listing->kind == ReflectionAnswerKind::Error) {
    co_return make_error(CoreErrorKind::NetworkError,
                         fmt::format("Listing services by reflection failed: {} {}",
                                     grpc_code_name(listing->error_code), listing->error_message));
  }
  if (listing->kind != ReflectionAnswerKind::ListServices) {
    co_return make_error(CoreErrorKind::NetworkError, "Unexpected answer to the reflection service listing");
  }

  ReflectedFiles files;
  for (const std::string& service : listing->services) {
    if (service.starts_with(kReflectionServicePrefix)) continue;
    Answer answer = co_await stream->ask(ReflectionRequestKind::FileContainingSymbol, service);
    // A broken stream ends the load, whereas a service the server cannot describe, just below,
    // costs only a warning and the others are still loaded.
    if (!answer) co_return std::unexpected(reflection_status_error(answer.error()));
    auto records = reflection_answer_files(*answer);
    if (!records) {
      out.warnings.push_back(fmt::format("Could not load service '{}' by reflection: {}", service, records.error()));
      continue;
    }
    // Services defined in the same file bring that file again; store keeps the first copy.
    CORV_TRY_CO(files.store(std::move(*records)));
  }
  Result<void> imported = co_await fetch_imports(*stream, files);
  CORV_TRY_CO(std::move(imported));
  // Nothing is left to ask, so the call is released before the pool is built.
  stream.reset();

  // `ordered` points into `files`, which therefore has to outlive the pool build on the next line.
  const std::vector<const pb::FileDescriptorProto*> ordered = CORV_TRY_CO(order_by_imports(files));
  out.descriptors = CORV_TRY_CO(build_pool(ordered));

  const bool any_service = std::any_of(out.descriptors->files.begin(), out.descriptors->files.end(),
                                       [](const pb::FileDescriptor* file) {
                                         for (int i = 0; i < file->service_count(); ++i) {
                                           if (!file->service(i)->full_name().starts_with(kReflectionServicePrefix)) {
                                             return true;
                                           }
                                         }
                                         return false;
                                       });
  const bool any_listed = std::any_of(listing->services.begin(), listing->services.end(), [](const std::string& name) {
    return !name.starts_with(kReflectionServicePrefix);
  });
  // A server that lists nothing but reflection services gets no warning, since there was nothing
  // to load. When others were listed but none was built, the load still succeeds, with the earlier
  // warnings giving the reasons.
  if (!any_service && any_listed) out.warnings.emplace_back("No service descriptors could be loaded.");
  co_return out;
}

namespace {

//! What the load task and its time limit share: the connection, so that the limit can
//! close it from outside.
struct ReflectionLoadHold {
  std::mutex mutex;
  GrpcConnection connection;
  // Guarded by the mutex like the connection. Set at expiry, it tells a load that was still
  // connecting to close the connection it then receives.
  bool abandoned = false;
};

asio::awaitable<Result<ReflectedDescriptors>> run_load(Runtime& runtime, std::shared_ptr<ReflectionLoadHold> hold,
                                                       GrpcEndpoint endpoint, NetworkSettings network,
                                                       std::string passphrase, GrpcMetadata metadata) {
  auto connected = co_await grpc_h2_connect(runtime, endpoint, std::move(network), std::move(passphrase));
  if (!connected) co_return std::unexpected(std::move(connected).error());
  // The warnings and the link are copied out now, because the connection object is moved into the
  // hold below and may be closed there by the time limit.
  std::vector<std::string> warnings = connected->warnings;
  std::shared_ptr<GrpcH2Link> sender = connected->sender;
  {
    std::lock_guard lock(hold->mutex);
    hold->connection = std::move(*connected);
    // Expiry may have come while the connection was being made, when the hold had nothing to close
    // yet. Storing and checking under one lock means that either this code or the expiry code
    // closes the connection.
    if (hold->abandoned) {
      hold->connection.close();
      co_return make_error(CoreErrorKind::Cancelled, "Server reflection was abandoned");
    }
  }
  // The lock was released at the end of the block above, so expiry can take it and close the
  // connection while this waits.
  Result<ReflectedDescriptors> result = co_await reflect_descriptors(std::move(sender), endpoint, std::move(metadata));
  {
    std::lock_guard lock(hold->mutex);
    // Runs on success and failure alike, before the result is looked at, so a failed reflection
    // does not leave the connection open.
    hold->connection.close();
  }
  if (!result) co_return result;
  // Connection warnings come first, then those of the reflection run. When the load fails they are
  // dropped with it.
  for (std::string& warning : result->warnings) warnings.push_back(std::move(warning));
  result->warnings = std::move(warnings);
  co_return result;
}

}  // namespace

asio::awaitable<Result<ReflectedDescriptors>> load_descriptors_by_reflection(Runtime& runtime,
                                                                             const GrpcCallRequest& call) {
  // Shared ownership keeps the hold alive for whichever side finishes last, the load or this
  // function.
  auto hold = std::make_shared<ReflectionLoadHold>();
  GrpcEndpoint endpoint = call.endpoint;
  NetworkSettings network = call.tab.network;
  std::string passphrase = call.client_cert_passphrase;
  GrpcMetadata metadata = call.metadata;
  const std::uint32_t timeout_ms = call.tab.network.timeout_ms;
  // A timeout of zero means no limit: the load is awaited directly and `abandoned` stays false.
  if (timeout_ms == 0) {
    co_return co_await run_load(runtime, hold, std::move(endpoint), std::move(network), std::move(passphrase),
                                std::move(metadata));
  }
  // Taken before the endpoint is moved into the load, for use in the timeout text.
  const std::string shown = grpc_endpoint_display_url(endpoint);
  // On expiry the task is cancelled and its connection aborted, which ends whatever call
  // it waits on.
  auto load = run_load(runtime, hold, std::move(endpoint), std::move(network), std::move(passphrase), std::move(metadata));
  std::string failure_text = "the reflection task failed";
  auto result = co_await await_task_with_deadline(runtime, std::move(load), timeout_ms, std::move(failure_text));
  // A result here means the load itself finished in time; its own error, if it had one, is passed
  // on unchanged.
  if (result) co_return std::move(*result);
  {
    std::lock_guard lock(hold->mutex);
    // The flag and the close happen under one lock. A connection already in the hold is closed at
    // once, and one that arrives later is closed by run_load when it sees the flag.
    hold->abandoned = true;
    hold->connection.close();
  }
  co_return make_error(CoreErrorKind::NetworkError,
                       fmt::format("Server reflection timed out after {} ms ({})", timeout_ms, shown));
}

}  // namespace corvanite
