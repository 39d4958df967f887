// The rows of the demo directory: streets, subscribers and banners, made
// reproducibly from a seed. Texts are UTF-8; the tables store them in
// windows-1251.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

constexpr size_t kDemoStreetCount = 400;
constexpr size_t kDefaultDemoSubscriberCount = 100'000;
constexpr uint64_t kDefaultDemoSeed = 1;

struct DemoStreet {
  std::string code;  // "KODUL": five digits
  std::string name;  // "NAME": upper case, at most 40 characters
};

struct DemoSubscriber {
  std::string number;       // "Numtel": seven digits, unique
  std::string name;         // "Name": a person's full name or an organisation
  std::string street_code;  // "kodul": the code of a demo street
  std::string house;        // "dom": the house number as decimal text
  std::string korpus;       // "korp": empty for most houses
};

struct DemoBanner {
  std::vector<uint8_t> image;  // an animated GIF, or empty for a text banner
  std::string text;            // lines, each ended by CR LF; empty for an image
};

struct DemoDirectory {
  std::vector<DemoStreet> streets;
  std::vector<DemoSubscriber> subscribers;
  std::vector<DemoBanner> banners;
};

DemoDirectory GenerateDemoDirectory(uint64_t seed, size_t subscriber_count);

}  // namespace tools
