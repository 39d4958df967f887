// The banners of the demo directory: animated GIF images and text banners.
#pragma once

#include <vector>

#include "tools/torvik/demo_directory.h"

namespace tools {

// The banner strip shows images of this size; a banner image may hold at
// most kMaxBannerImageBytes bytes.
constexpr int kBannerWidth = 468;
constexpr int kBannerHeight = 60;
constexpr size_t kMaxBannerImageBytes = 50'000;

// Two image banners and two text banners, alternating.
std::vector<DemoBanner> GenerateDemoBanners();

}  // namespace tools
