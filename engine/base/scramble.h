// The byte scrambling of encrypted tables.
//
// Scrambling is its own inverse: the same call with the same keys scrambles on
// write and restores on read. Two key pairs are used: one for the password
// stored in a data file header, one for everything else an encrypted table
// scrambles. Both are engine settings with fixed defaults that every file of
// this engine is written and read with.
#pragma once

#include <cstdint>

namespace torvik {

struct ScrambleSeeds {
  uint8_t first;
  uint8_t second;
};

// Each byte is XORed with both keys; then the first key counts up and the
// second down, both modulo 256.
void ScrambleBytes(uint8_t* buffer, uint16_t length, uint8_t first_key, uint8_t second_key);

ScrambleSeeds PasswordSeeds();
ScrambleSeeds DataSeeds();
void SetPasswordSeeds(ScrambleSeeds seeds);
void SetDataSeeds(ScrambleSeeds seeds);

}  // namespace torvik
