#pragma once
// A specification file read and turned into mock routes. The file is read as import files
// are: opened without blocking, a regular file only, at most 64 MiB, with a stop flag
// looked at while it is read; the read, the parse and the conversion run on the blocking
// pool, so that neither a large document nor a slow disk holds an executor thread.

#include <atomic>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/mock/import/imported_routes.h"

namespace corvanite {

class Runtime;

//! The routes of the OpenAPI 3 / Swagger 2 file at `path` (JSON, else YAML), each with
//! `path` as its origin id. StorageError "Could not read <path>: <reason>" for a file that
//! cannot be read, is no regular file, is over the limit or is not UTF-8; InvalidConfig
//! "Not a JSON or YAML document: <YAML parser's reason>" for a text that is neither, and
//! "Unsupported YAML in the spec: <reason>" for a YAML document with no JSON form (a key
//! that is not a text, say); else the conversion's result.
boost::asio::awaitable<Result<ImportedRoutes>> routes_from_openapi_file(
    Runtime& runtime, std::string path, std::shared_ptr<const std::atomic<bool>> stop = {});

//! The same on the calling thread (the pool's job; tools and benches).
Result<ImportedRoutes> read_openapi_routes(const std::string& path, const std::atomic<bool>* stop = nullptr);

}  // namespace corvanite
