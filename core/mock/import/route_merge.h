#pragma once
// Routes of another source stored into an existing mock server: the routes of an earlier
// import of the same source (origin and origin id) are replaced, every other route stays,
// and the imported ones follow with fresh ids. The merge holds the server's edit lock
// from its copy of the routes to their replacement and save, as every route edit does,
// so that a route saved meanwhile is never lost.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/mock/import/imported_routes.h"
#include "core/mock/routes/mock_route.h"
#include "core/reader/record_reader.h"

namespace corvanite {

struct CollectionStore;
struct MockRegistry;

//! What an import did to a server.
struct MockImportResult {
  std::vector<MockRoute> routes;  //!< every route of the server afterwards, with its hits
  std::uint32_t added = 0;
  std::uint32_t replaced = 0;
  std::string source_label;
  std::vector<std::string> notes;  //!< the route builder's, then the merge's
  bool operator==(const MockImportResult&) const = default;
};
CORV_DECLARE_RECORD(MockImportResult);

//! Stores `imported` into the server of `server_id`. A route that does not normalise is
//! left out with the note "<method> <path> skipped: <error>". An origin of `collection`
//! links the server to `origin_id` (its `collection_id`). NotFound for no such server;
//! the route limit's or the save's error with nothing changed. Saves every server and
//! sends the server list once.
boost::asio::awaitable<Result<MockImportResult>> merge_imported_routes(MockRegistry& registry, std::string server_id,
                                                                       MockRouteOrigin origin, std::string origin_id,
                                                                       ImportedRoutes imported);

//! The operations of the specification file at `path` merged into the server; the path
//! text as received is the origin id. The file's errors come before the server is looked up.
boost::asio::awaitable<Result<MockImportResult>> mock_import_openapi(MockRegistry& registry, std::string server_id,
                                                                     std::string path);

//! The requests of the collection merged into the server, which is linked to it
//! (`collection_id`). The collection's errors come before the server is looked up.
boost::asio::awaitable<Result<MockImportResult>> import_collection_routes(MockRegistry& registry,
                                                                          const CollectionStore& collections,
                                                                          std::string server_id,
                                                                          std::string collection_id);

//! import_collection_routes with the server's linked collection; InvalidConfig "This mock
//! server was not made from a collection" when it has none.
boost::asio::awaitable<Result<MockImportResult>> mock_sync_collection(MockRegistry& registry,
                                                                      const CollectionStore& collections,
                                                                      std::string server_id);

}  // namespace corvanite
