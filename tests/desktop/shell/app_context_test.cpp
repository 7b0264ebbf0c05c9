// What the program says about itself (its version, package and makers) and the window's
// default icon, drawn from the interface's logo in the embedded assets.

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "desktop/shell/app_config.h"
#include "desktop/shell/window_icon.h"
#include "tests/support/shell_output.h"

namespace corvanite::desktop {
namespace {

TEST(AppContext, PackageVersionsParseAsThreeNumbers) {
  struct Case {
    std::string_view text;
    bool valid;
    unsigned major, minor, patch;
  };
  const Case cases[] = {
      {"0.1.0", true, 0, 1, 0},   {"12.34.56", true, 12, 34, 56}, {"1.2", false, 0, 0, 0},
      {"1.2.3.4", false, 0, 0, 0}, {"1.02.3", false, 0, 0, 0},    {"1.2.3-rc1", false, 0, 0, 0},
      {"", false, 0, 0, 0},        {"1..3", false, 0, 0, 0},      {".1.2", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto version = parse_package_version(c.text);
    EXPECT_EQ(version.valid, c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(version.major, c.major);
    EXPECT_EQ(version.minor, c.minor);
    EXPECT_EQ(version.patch, c.patch);
  }
  const auto own = parse_package_version(kPackageInfo.version);
  EXPECT_TRUE(own.valid);
  EXPECT_EQ(std::string(kPackageInfo.version), "0.1.0");
}

TEST(AppContext, TheProgramReportsItsVersionPackageAndMakers) {
  const std::string out = testing::shell_output(std::string(CORVANITE_BINARY) + " --version");
  EXPECT_EQ(out, "Corvanite 0.1.0 (corvanite-desktop)\nCorvanite Desktop Shell (GTK 3, WebKitGTK 4.1)\nby Corvanite Team\n");
  // The product word is the same in every name the program carries.
  for (auto name : {kAppConfig.product_name, kAppConfig.main_window.title, kPackageInfo.name})
    EXPECT_TRUE(name.starts_with("Corvanite")) << name;
  EXPECT_TRUE(kPackageInfo.package_name.starts_with("corvanite"));
}

TEST(AppContext, TheWindowIconIsTheLogoAtTheAskedSize) {
  const AssetTable assets;
  struct Case {
    int size;
    std::uint32_t side;
  };
  for (const auto& c : {Case{48, 48}, Case{128, 128}, Case{0, 32}, Case{-5, 32}}) {
    SCOPED_TRACE(c.size);
    const auto icon = window_icon_from_assets(assets, c.size);
    ASSERT_TRUE(icon) << icon.error().message;
    EXPECT_EQ(icon->width, c.side);
    EXPECT_EQ(icon->height, c.side);
    ASSERT_EQ(icon->rgba.size(), std::size_t{c.side} * c.side * 4);
    // The logo is a rounded tile inside a margin: its middle is opaque, the corner clear.
    auto alpha = [&](std::uint32_t x, std::uint32_t y) { return icon->rgba[(std::size_t{y} * c.side + x) * 4 + 3]; };
    EXPECT_EQ(alpha(c.side / 2, c.side / 2), 255);
    EXPECT_EQ(alpha(0, 0), 0);
  }
}

TEST(AppContext, AMissingLogoGivesNoIconAndSaysWhy) {
  const AssetTable empty{std::span<const AssetEntry>{}};
  const auto icon = window_icon_from_assets(empty, 48);
  ASSERT_FALSE(icon);
  EXPECT_EQ(icon.error().message, "the asset /logo.svg is missing");
  EXPECT_EQ(std::string(kWindowIconFailure) + icon.error().message,
            "failed to load the default window icon from the application icon resource: the asset /logo.svg is missing");
}

}  // namespace
}  // namespace corvanite::desktop
