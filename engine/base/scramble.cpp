#include "engine/base/scramble.h"

namespace torvik {

namespace {

// Defaults every file of this engine is written and read with.
ScrambleSeeds password_seeds = {0x5A, 0xC3};
ScrambleSeeds data_seeds = {0x3E, 0x91};

}  // namespace

void ScrambleBytes(uint8_t* buffer, uint16_t length, uint8_t first_key, uint8_t second_key) {
  for (uint16_t i = 0; i < length; ++i) {
    buffer[i] = static_cast<uint8_t>(buffer[i] ^ first_key ^ second_key);
    ++first_key;
    --second_key;
  }
}

ScrambleSeeds PasswordSeeds() { return password_seeds; }
ScrambleSeeds DataSeeds() { return data_seeds; }
void SetPasswordSeeds(ScrambleSeeds seeds) { password_seeds = seeds; }
void SetDataSeeds(ScrambleSeeds seeds) { data_seeds = seeds; }

}  // namespace torvik
