// Reading the dialog plugin's arguments: the button shapes and the file dialog options.

#include <gtest/gtest.h>

#include "desktop/shell/dialog_options.h"

namespace corvanite::desktop {
namespace {

using nlohmann::json;

// The label reported for a dismissed dialog is that of the last button: "Cancel" for OkCancel,
// "Back" for the three custom labels, and "Ok" when it is the only one.
TEST(MessageDialogRequestTest, ButtonShapes) {
  struct Case {
    json buttons;
    std::vector<std::string> labels;
    std::string dismissed;
  };
  const Case cases[] = {
      {nullptr, {"Ok"}, "Ok"},
      {"Ok", {"Ok"}, "Ok"},
      {"YesNo", {"Yes", "No"}, "No"},
      {"OkCancel", {"Ok", "Cancel"}, "Cancel"},
      {json::parse(R"({"OkCancelCustom":["Delete","Keep"]})"), {"Delete", "Keep"}, "Keep"},
      {json::parse(R"({"YesNoCancelCustom":["Save","Discard","Back"]})"), {"Save", "Discard", "Back"}, "Back"},
      {json::parse(R"({"OkCustom":"Fine"})"), {"Fine"}, "Fine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buttons.dump());
    json args{{"message", "Sure?"}, {"title", "T"}, {"kind", "warning"}};
    // The null row leaves the argument out altogether, which tests the default of a single Ok
    // button rather than an explicit null.
    if (!c.buttons.is_null()) args["buttons"] = c.buttons;
    auto request = read_message_dialog_request(args);
    ASSERT_TRUE(request) << request.error().message;
    std::vector<std::string> labels;
    for (const auto& b : request->buttons) labels.push_back(b.label);
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(dismissed_label(*request), c.dismissed);
    EXPECT_EQ(request->kind, "warning");
    EXPECT_EQ(request->title, "T");
  }
}

// Each row breaks one rule: message is required and must be a string, kind and the button shape
// must be known names, OkCancelCustom needs two labels, title must be a string, and the arguments
// must form an object. Nothing is replaced by a default once it is present but wrong.
TEST(MessageDialogRequestTest, RefusedArguments) {
  const json cases[] = {
      json::object(),
      {{"message", 5}},
      {{"message", "m"}, {"kind", "fatal"}},
      {{"message", "m"}, {"buttons", "Maybe"}},
      {{"message", "m"}, {"buttons", json::parse(R"({"OkCancelCustom":["only one"]})")}},
      {{"message", "m"}, {"buttons", json::parse(R"({"Other":"x"})")}},
      {{"message", "m"}, {"title", 1}},
      json::array(),
  };
  for (const auto& args : cases) EXPECT_FALSE(read_message_dialog_request(args)) << args.dump();
}

// The second argument tells the reader whether the request is for a save dialog; the options
// arrive nested under "options".
TEST(FileDialogRequestTest, Options) {
  auto open = read_file_dialog_request(json::parse(R"({"options":{"directory":true,"multiple":true,"title":"Pick",
      "filters":[{"name":"Collections","extensions":["json","yaml"]}],"defaultPath":"/tmp"}})"), false);
  ASSERT_TRUE(open) << open.error().message;
  EXPECT_TRUE(open->directory);
  EXPECT_TRUE(open->multiple);
  EXPECT_EQ(open->title, "Pick");
  // Must stop the test on a wrong size, because the next check indexes the first filter.
  ASSERT_EQ(open->filters.size(), 1u);
  EXPECT_EQ(open->filters[0].extensions, (std::vector<std::string>{"json", "yaml"}));
  EXPECT_EQ(open->default_path, "/tmp");

  // The same "multiple": true that the open request kept is dropped here without an error.
  auto save = read_file_dialog_request(json::parse(R"({"options":{"multiple":true,"defaultPath":"out.json"}})"), true);
  ASSERT_TRUE(save);
  EXPECT_TRUE(save->save);
  EXPECT_FALSE(save->multiple);  // a save dialog chooses one path

  // Leaving out "options" is accepted, but a malformed option refuses the whole request: a filter
  // needs its extensions, and the string "yes" is not converted to a boolean.
  EXPECT_TRUE(read_file_dialog_request(json::object(), false));
  EXPECT_FALSE(read_file_dialog_request(json::parse(R"({"options":{"filters":[{"name":"x"}]}})"), false));
  EXPECT_FALSE(read_file_dialog_request(json::parse(R"({"options":{"multiple":"yes"}})"), false));
}

}  // namespace
}  // namespace corvanite::desktop
