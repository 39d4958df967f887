/*
 * Checks how opening an encrypted table gets its password. The fixture creates a table with the
 * password "Secret"; a test then sets the session's OnPassword event, the asker, both or neither,
 * and opens the table through a cursor while a TPasswordHandlerScope is alive. The outcome is read
 * as an engine code, 0 for an open table. The default session and the asker outlive a test, so
 * TearDown resets both.
 */
#include "tables/password_handler.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/base/engine_error.h"
#include "engine/base/engine_testing.h"
#include "engine/base/file_session.h"
#include "engine/data/data_file.h"
#include "engine/data/data_file_testing.h"
#include "engine/data/table_creation.h"
#include "tables/torvik_session.h"
#include "tables/torvik_session_list.h"

namespace tables {
namespace {

using torvik::CodeOf;
using torvik::kErrPasswordRequired;
using torvik::data_testing::Field;
using torvik::data_testing::PrimaryIndex;

// An encrypted table in a fresh directory, opened by a cursor in the default
// session with the session's password handler installed.
class PasswordHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = "/tmp/torvik-password-XXXXXX";
    // mkdtemp writes the real name over the X's in place, so the path is taken from pattern
    // afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    Default().SetActive(true);
    torvik::TTableDefinition definition;
    definition.table_name = TableName();
    definition.fields = {Field("Key", torvik::eftInteger)};
    definition.indexes = {PrimaryIndex({1})};
    definition.password = "Secret";
    torvik::CreateTable(definition);
  }
  void TearDown() override {
    // The asker and the event may hold lambdas that refer to locals of the finished test.
    SetPasswordAsker(nullptr);
    Default().OnPassword = nullptr;
    Default().SetActive(false);
    std::filesystem::remove_all(directory_);
  }

  static TTorvikSession& Default() { return *Sessions().DefaultSession(); }
  std::string TableName() const { return directory_ + "/phones"; }

  // The engine error code of opening the table with the handler installed
  // (0 when it opens).
  int OpenWithHandler() {
    cursor_.SetFileName(TableName());
    // Lives until the return, so the handler is in place for the whole open and gone when the
    // caller gets the code.
    TPasswordHandlerScope scope(cursor_, Default());
    return CodeOf([&] { cursor_.Open(); });
  }

  std::string directory_;
  torvik::TDataFile cursor_;
};

TEST_F(PasswordHandlerTest, OnPasswordAnswersWithItsContinueFlagPresetToFalse) {
  int asked = 0;
  SetPasswordAsker([&](TTorvikSession&) {
    ++asked;
    return false;
  });
  // Starts as true, so only a false written by the handler satisfies the check below.
  bool preset = true;
  Default().OnPassword = [&](TTorvikSession& sender, bool& continue_open) {
    preset = continue_open;
    sender.AddPassword("Secret");
    continue_open = true;
  };
  EXPECT_EQ(OpenWithHandler(), 0);
  EXPECT_FALSE(preset);
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(cursor_.IsOpen());
}

TEST_F(PasswordHandlerTest, OnPasswordLeavingTheFlagGivesUp) {
  // The right password is added, but the flag stays false, so the open is not tried again.
  Default().OnPassword = [](TTorvikSession& sender, bool&) { sender.AddPassword("Secret"); };
  EXPECT_EQ(OpenWithHandler(), kErrPasswordRequired);
  EXPECT_FALSE(cursor_.IsOpen());
}

TEST_F(PasswordHandlerTest, WithoutOnPasswordTheInstalledAskerIsAsked) {
  // No asker: the table stays shut.
  EXPECT_EQ(OpenWithHandler(), kErrPasswordRequired);

  // A wrong password first, so the asker is asked again.
  int asked = 0;
  SetPasswordAsker([&](TTorvikSession& sender) {
    sender.AddPassword(++asked == 1 ? "secret" : "Secret");
    return true;
  });
  EXPECT_EQ(OpenWithHandler(), 0);
  EXPECT_EQ(asked, 2);
}

TEST_F(PasswordHandlerTest, HandlerIsInstalledOnlyWhileTheTableOpens) {
  int asked = 0;
  SetPasswordAsker([&](TTorvikSession& sender) {
    ++asked;
    sender.AddPassword("Secret");
    return true;
  });
  EXPECT_EQ(OpenWithHandler(), 0);
  cursor_.Close();
  // With "Secret" still in the list, the next open could succeed without any handler.
  Default().RemoveAllPasswords();
  EXPECT_EQ(CodeOf([&] { cursor_.Open(); }), kErrPasswordRequired);
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace tables
