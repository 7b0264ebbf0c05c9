#pragma once
// An engine on a fresh data directory that reads back what its sends stored: the newest
// history row, its whole response body, and the database's files, where no secret may
// stand in the clear.

#include <string>

#include "core/models/request_tab.h"
#include "tests/support/engine_fixture.h"

namespace corvanite::testing {

class StoredHistoryFixture : public EngineFixture {
 protected:
  //! A column of the newest history row, as text.
  std::string newest(const std::string& column);
  //! The newest history entry's whole response body (its file once written, or its row).
  std::string newest_body();
  //! The bytes of the database file and of its write-ahead log.
  std::string database_files();
  //! A collection holding one saved request, `req-saved`: its latest response is kept.
  void add_saved_request();
  //! The saved request `req-saved` as a tab, sent to `url`.
  RequestTabState saved_tab(std::string url);
};

}  // namespace corvanite::testing
