/*
 * Covers the password list, engine start and shutdown, sessions, random draws, memory blocks and
 * the byte scrambler. The engine tests share process-wide state: each one that calls InitEngine
 * ends with ShutdownEngine, so that the next begins without a current session. Expected errors are
 * checked through CodeOf, which turns a raised engine error into its code.
 */
#include "engine/base/file_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/base/engine.h"
#include "engine/base/engine_alloc.h"
#include "engine/base/scramble.h"

namespace torvik {
namespace {

// Returns 0 when the action raises nothing. Exceptions of other types pass through and fail the
// test. The plain function pointer accepts only lambdas without captures.
uint16_t CodeOf(void (*action)()) {
  try {
    action();
  } catch (const ETorvikEngineError& error) {
    return error.Code();
  }
  return 0;
}

TEST(PasswordListTest, AddsRemovesAndComparesCaseSensitively) {
  TFileSession session;
  session.AddPassword("");
  EXPECT_EQ(session.Passwords().Count(), 0);
  session.AddPassword("secret");
  session.AddPassword("secret");
  EXPECT_EQ(session.Passwords().Count(), 1);
  session.AddPassword("Secret");
  EXPECT_EQ(session.Passwords().Count(), 2);
  EXPECT_TRUE(session.HasPassword("secret"));
  EXPECT_TRUE(session.HasPassword("Secret"));
  EXPECT_FALSE(session.HasPassword("SECRET"));
  EXPECT_FALSE(session.HasPassword("secret "));

  session.RemovePassword("missing");
  EXPECT_EQ(session.Passwords().Count(), 2);
  session.RemovePassword("secret");
  EXPECT_FALSE(session.HasPassword("secret"));
  EXPECT_TRUE(session.HasPassword("Secret"));

  session.AddPassword("third");
  session.RemoveAllPasswords();
  EXPECT_EQ(session.Passwords().Count(), 0);
  EXPECT_FALSE(session.HasPassword("Secret"));
}

// 300 characters are cut to 255, so the long password and its first 255 characters find the same
// entry, while 254 characters differ from it.
TEST(PasswordListTest, PasswordsAreShortStrings) {
  TPasswordList passwords;
  const std::string long_password(300, 'x');
  passwords.AddPassword(long_password);
  EXPECT_TRUE(passwords.HasPassword(std::string(255, 'x')));
  EXPECT_TRUE(passwords.HasPassword(long_password));
  EXPECT_FALSE(passwords.HasPassword(std::string(254, 'x')));
}

TEST(EngineTest, InitialisesOnceAndShutsDownOnce) {
  ShutdownEngine();  // not initialised: nothing happens
  EXPECT_FALSE(EngineInitialised());
  EXPECT_EQ(MemoryFileLock(), nullptr);
  EXPECT_EQ(FormatSettingsLock(), nullptr);
  EXPECT_EQ(CurrentEngineSession(), nullptr);

  InitEngine();
  TFileSession* default_session = GetCurrentSession();
  // The password marks this session: finding it after the second InitEngine shows that the
  // repeated call kept the session together with its contents.
  GetCurrentSession()->AddPassword("kept");
  InitEngine();
  EXPECT_EQ(GetCurrentSession(), default_session);
  EXPECT_TRUE(GetCurrentSession()->HasPassword("kept"));
  EXPECT_NE(MemoryFileLock(), nullptr);
  EXPECT_NE(FormatSettingsLock(), nullptr);
  EXPECT_NE(MemoryFileLock(), FormatSettingsLock());

  ShutdownEngine();
  EXPECT_FALSE(EngineInitialised());
  EXPECT_EQ(MemoryFileLock(), nullptr);
  EXPECT_EQ(CodeOf([] { GetCurrentSession(); }), kErrNotInitialized);
  ShutdownEngine();
  EXPECT_FALSE(EngineInitialised());
}

TEST(EngineTest, PrivateDirNeedsTheEngine) {
  // These two calls must come before InitEngine, as they expect the error raised while no engine
  // is running.
  EXPECT_EQ(CodeOf([] { SetPrivateDir("/tmp"); }), kErrNotInitialized);
  EXPECT_EQ(CodeOf([] { GetPrivateDir(); }), kErrNotInitialized);
  InitEngine();
  EXPECT_EQ(GetPrivateDir(), "");
  SetPrivateDir("/var/private");
  EXPECT_EQ(GetPrivateDir(), "/var/private");
  SetPrivateDir(std::string(300, 'd'));
  EXPECT_EQ(GetPrivateDir(), std::string(255, 'd'));
  ShutdownEngine();
}

TEST(EngineTest, SessionsKeepTheirOwnState) {
  InitEngine();
  TFileSession* default_session = GetCurrentSession();
  TFileSession* other = NewEngineSession();
  // SetPrivateDir and GetPrivateDir work on whichever session is current, so after switching back
  // the default session must still show an empty directory.
  SetCurrentSession(other);
  SetPrivateDir("/other");
  GetCurrentSession()->AddPassword("p");
  SetCurrentSession(default_session);
  EXPECT_EQ(GetPrivateDir(), "");
  EXPECT_FALSE(GetCurrentSession()->HasPassword("p"));
  EXPECT_EQ(other->PrivateDir(), "/other");

  // Freeing the current session leaves none current instead of a dangling one.
  SetCurrentSession(other);
  FreeEngineSession(other);
  EXPECT_EQ(CurrentEngineSession(), nullptr);
  EXPECT_EQ(CodeOf([] { GetCurrentSession(); }), kErrNotInitialized);
  FreeEngineSession(nullptr);
  SetCurrentSession(default_session);
  ShutdownEngine();
}

// Shutdown leaves no session current, yet a session from NewEngineSession still belongs to its
// caller, who can use it and must free it afterwards.
TEST(EngineTest, ShutdownWithAnotherSessionCurrentFreesOnlyTheDefault) {
  InitEngine();
  TFileSession* other = NewEngineSession();
  SetCurrentSession(other);
  ShutdownEngine();
  EXPECT_EQ(CurrentEngineSession(), nullptr);
  other->AddPassword("still alive");  // the caller's session was not freed
  EXPECT_TRUE(other->HasPassword("still alive"));
  FreeEngineSession(other);
}

TEST(EngineTest, RandomDrawsStayInRange) {
  // A bound of 0 yields 0, just like a bound of 1, whose only possible draw is 0.
  EXPECT_EQ(EngineRandom(0), 0u);
  EXPECT_EQ(EngineRandom(1), 0u);
  // A draw above 32767 shows that the generator is not limited to 15 bits. With evenly spread
  // draws, 1000 misses in a row are practically impossible.
  bool saw_high = false;
  for (int i = 0; i < 1000; ++i) {
    const uint32_t draw = EngineRandom(65535);
    ASSERT_LT(draw, 65535u);
    saw_high = saw_high || draw > 32767;
  }
  EXPECT_TRUE(saw_high);
}

TEST(EngineAllocTest, BlocksAreZeroFilledAndExhaustionIs11016) {
  EngineBlock empty = EngineAlloc(0);
  EXPECT_TRUE(empty.empty());
  EngineBlock block = EngineAlloc(16);
  ASSERT_EQ(block.size(), 16u);
  for (uint8_t byte : block) EXPECT_EQ(byte, 0);
  block[3] = 0xAB;
  // Growing from 16 to 4096 bytes must keep the old content and zero the added part; byte 3 checks
  // the former, byte 4095 the latter.
  EngineRealloc(block, 4096);
  EXPECT_EQ(block[3], 0xAB);
  EXPECT_EQ(block[4095], 0);
  EngineFree(block);
  EXPECT_TRUE(block.empty());
  // No allocation of this size can succeed. CodeOf catches only engine errors, so this also shows
  // that the failure arrives as one.
  EXPECT_EQ(CodeOf([] { EngineAlloc(SIZE_MAX); }), kErrOutOfMemory);
}

TEST(ScrambleTest, KeysWrapAndASecondPassRestores) {
  uint8_t buffer[300];
  // The cast wraps at 256: byte 37 holds 259 - 256 = 3.
  for (int i = 0; i < 300; ++i) buffer[i] = static_cast<uint8_t>(i * 7);
  uint8_t original[300];
  std::copy(std::begin(buffer), std::end(buffer), original);

  // The first key counts up and the second down by one per byte, both modulo 256, so the first
  // three results are 0xFF, 0xF8 and 0xF1.
  ScrambleBytes(buffer, 300, 0xFE, 0x01);
  // First bytes: 0x00^0xFE^0x01, then keys 0xFF/0x00, then 0x00/0xFF (wrapped).
  EXPECT_EQ(buffer[0], 0xFF);
  EXPECT_EQ(buffer[1], 0x07 ^ 0xFF ^ 0x00);
  EXPECT_EQ(buffer[2], 0x0E ^ 0x00 ^ 0xFF);
  // The keys repeat every 256 bytes.
  EXPECT_EQ(buffer[260] ^ original[260], buffer[4] ^ original[4]);
  EXPECT_FALSE(std::equal(std::begin(buffer), std::end(buffer), original));

  // XOR with the same key sequence cancels itself, so the second pass must start from the same two
  // keys.
  ScrambleBytes(buffer, 300, 0xFE, 0x01);
  EXPECT_TRUE(std::equal(std::begin(buffer), std::end(buffer), original));
}

TEST(ScrambleTest, SeedPairsAreSettings) {
  const ScrambleSeeds password = PasswordSeeds();
  const ScrambleSeeds data = DataSeeds();
  EXPECT_FALSE(password.first == data.first && password.second == data.second);
  SetDataSeeds({1, 2});
  EXPECT_EQ(DataSeeds().first, 1);
  EXPECT_EQ(DataSeeds().second, 2);
  // The seeds outlive this test, so the values saved at its start are put back for whatever runs
  // later.
  SetDataSeeds(data);
  SetPasswordSeeds(password);
  EXPECT_EQ(DataSeeds().first, data.first);
}

}  // namespace
}  // namespace torvik
