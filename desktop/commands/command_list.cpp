// The application's command table: each command family contributes its rows, in the
// order of the typed command list that the interface bindings are generated from.

#include "desktop/bridge/command_table.h"
#include "desktop/commands/app_commands.h"
#include "desktop/commands/auth_commands.h"
#include "desktop/commands/body_tool_commands.h"
#include "desktop/commands/chaining_commands.h"
#include "desktop/commands/chaos_commands.h"
#include "desktop/commands/data_run_commands.h"
#include "desktop/commands/loadtest_commands.h"
#include "desktop/commands/file_picker_commands.h"
#include "desktop/commands/flow_commands.h"
#include "desktop/commands/grpc_commands.h"
#include "desktop/commands/http_commands.h"
#include "desktop/commands/live_commands.h"
#include "desktop/commands/mock_commands.h"
#include "desktop/commands/mock_state_commands.h"
#include "desktop/commands/proxy_exchange_commands.h"
#include "desktop/commands/proxy_commands.h"
#include "desktop/commands/response_diff_commands.h"
#include "desktop/commands/response_view_commands.h"
#include "desktop/commands/schedule_commands.h"
#include "desktop/commands/storage_commands.h"
#include "desktop/commands/transfer_commands.h"
#include "desktop/commands/webhook_commands.h"
#include "desktop/commands/websocket_commands.h"

namespace corvanite::desktop {

const CommandTable& app_command_table() {
  static const CommandTable table = [] {
    std::vector<CommandRow> rows;
    // In the order of the typed command list.
    for (auto family : {&app_command_rows, &collection_command_rows, &environment_command_rows,
                        &history_command_rows, &http_command_rows, &collection_edit_command_rows,
                        &network_command_rows, &body_tool_command_rows, &transfer_command_rows,
                        &chaining_command_rows,
                        &collection_auth_command_rows,
                        &auth_command_rows, &response_view_command_rows, &response_diff_command_rows,
                        &raw_byte_command_rows, &diff_text_command_rows, &websocket_command_rows,
                        &grpc_command_rows,
                        &live_command_rows, &webhook_command_rows, &proxy_command_rows,
                        &proxy_exchange_command_rows, &proxy_ca_command_rows, &mock_server_command_rows,
                        &mock_feed_command_rows, &mock_route_command_rows,
                        &mock_state_command_rows, &mock_import_command_rows, &chaos_command_rows,
                        &flow_command_rows, &data_run_command_rows, &schedule_command_rows,
                        &loadtest_command_rows,
                        // An addition for the page served to a browser, which has no native
                        // file dialog: its own picker's commands, after the 196 of the list.
                        &file_picker_command_rows,
                        // An addition for the results screen: a saved run read by pages.
                        &data_run_page_command_rows}) {
      auto part = family();
      for (auto& row : part) rows.push_back(std::move(row));
    }
    return CommandTable(std::move(rows));
  }();
  return table;
}

}  // namespace corvanite::desktop
