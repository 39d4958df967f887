/*
 * Checks the texts, the prefix and the recorded context of engine errors by raising them and
 * inspecting the caught exception. Most tests run inside a fixture that starts and stops the
 * engine, so each begins with a new default session whose context is empty. Raised goes through
 * RaiseEngineError and so records names, while the tests of plain result codes rely on what was or
 * was not recorded before. One test runs outside the fixture to cover errors raised when there is
 * no session at all.
 */
#include "engine/base/engine_error.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/base/engine.h"
#include "engine/base/file_session.h"

namespace torvik {
namespace {

// Shutting down after each test also keeps names recorded by one test out of the next, and leaves
// the engine uninitialised for the test that needs it so.
class EngineErrorTest : public ::testing::Test {
 protected:
  void SetUp() override { InitEngine(); }
  void TearDown() override { ShutdownEngine(); }
};

// Raises through RaiseEngineError and returns what was caught.
ETorvikEngineError Raised(uint16_t code, std::string_view file, std::string_view field,
                          std::string_view extra, std::string_view index) {
  try {
    RaiseEngineError(code, file, field, extra, index);
  } catch (const ETorvikEngineError& error) {
    // Returned by value, so the caller can examine the exception after the handler has ended.
    return error;
  }
  // ADD_FAILURE records the failure and goes on; FAIL would not compile here, as it returns from a
  // void function only. The value returned below merely satisfies the signature.
  ADD_FAILURE() << "nothing raised";
  return ETorvikEngineError(0);
}

// The cases give codes as plain numbers rather than kErr constants, so a changed constant shows up
// as a failure. The last two, 1 and 9216, have no row and expect the fallback text.
struct MessageCase {
  uint16_t code;
  const char* text;
};

// Context of every case: file a.DAT, field Price, index ByName, extra text
// "bad token".
const MessageCase kMessageCases[] = {
    {8705, "Beginning of file encountered in data file a.DAT"},
    {8706, "End of file encountered in data file a.DAT"},
    {8708, "Key not found in index ByName of data file a.DAT"},
    {8710, "Record not found in data file a.DAT"},
    {8711, "End of blob data in data file a.DAT reached prematurely"},
    {8961, "Header information corrupt in data file a.DAT"},
    {8962, "Data record buffers corrupt in data file a.DAT"},
    {8963, "BLOB block buffers corrupt in data file a.DAT"},
    {8965, "Index page buffers corrupt in data file a.DAT"},
    {9217, "Error reading from data file a.DAT"},
    {9218, "Error writing to data file a.DAT"},
    {9220, "Cannot delete data file a.DAT"},
    {9221, "Error accessing file header information for data file a.DAT"},
    {9477, "Maximum record size exceeded in data file a.DAT"},
    {9479, "The data file a.DAT is full and cannot contain any more data"},
    {9482, "Too many filters defined for data file a.DAT"},
    {9487,
     "Maximum or minimum limits on number of indexes or fields in an index exceeded in data file "
     "a.DAT"},
    {9492,
     "Maximum or minimum limits on number of fields or field size exceeded in data file a.DAT"},
    {9494, "Too many blobs opened in data file a.DAT"},
    {9498, "Too many blob fields or invalid blob block size specified for data file a.DAT"},
    {9729, "Duplicate key found in index ByName of data file a.DAT"},
    {9730, "The value for the field Price in data file a.DAT is below the minimum allowable value"},
    {9731, "The value for the field Price in data file a.DAT is above the maximum allowable value"},
    {9732, "A value must be provided for the field Price in data file a.DAT"},
    {9985, "Invalid field number or name Price specified for data file a.DAT"},
    {9993, "A primary index is already defined for data file a.DAT and cannot be added again"},
    {9998, "Invalid blob offset into data file a.DAT specified"},
    {10000, "Invalid field definition specified for the field Price in data file a.DAT"},
    {10006,
     "Invalid default, min or max validity check, or expression specified for Price in data file "
     "a.DAT"},
    {10010, "The secondary index name is missing or not specified for data file a.DAT"},
    {10015, "Password provided for data file a.DAT is invalid"},
    {10022, "Invalid secondary index name ByName specified for data file a.DAT"},
    {10023, "Invalid field number Price specified in index ByName for data file a.DAT"},
    {10026, "Invalid key size specified in index ByName for data file a.DAT"},
    {10027, "The secondary index ByName already exists for data file a.DAT"},
    {10029, "Invalid blob length in data file a.DAT"},
    {10030, "Invalid blob handle for data file a.DAT specified"},
    {10031, "Data file a.DAT is already in use"},
    {10038, "Invalid or duplicate field name Price specified for data file a.DAT"},
    {10050, "Invalid filter handle specified for data file a.DAT"},
    {10051, "Invalid filter expression specified for data file a.DAT"},
    {10055, "The primary index cannot be removed from data file a.DAT"},
    {10241, "The data file a.DAT is already locked by another user"},
    {10242, "Cannot unlock data file or record in data file a.DAT"},
    {10249, "General lock failure with data file a.DAT"},
    {10253, "Data file a.DAT must be opened exclusively"},
    {10258, "Record in data file a.DAT is in use by another user"},
    {10498, "Insufficient rights to data file a.DAT, a password is required"},
    {10753, "Invalid blob field Price specified for data file a.DAT"},
    {10758, "Torvik engine not initialized"},
    {11010, "Invalid path or file name for data file a.DAT"},
    {11012, "Too many files open while attempting to open data file a.DAT"},
    {11013, "Access denied to data file a.DAT"},
    {11014, "Invalid file handle for data file a.DAT"},
    {11016, "There is insufficient operating system memory available for the current operation"},
    {11017, "Invalid length for in-memory data file a.DAT"},
    {11023, "Access denied to logical operating system device for data file a.DAT"},
    {11025, "Data file a.DAT has been moved"},
    {11047, "An unknown operating system error occurred with data file a.DAT"},
    {11949, "SQL - bad token"},
    {12035, "Data file a.DAT is not the correct version"},
    {12292, "Invalid field type specified for index ByName in data file a.DAT"},
    {15878, "The language driver for data file a.DAT is not available or installed"},
    {1, "Unknown error occurred with data file a.DAT"},
    {9216, "Unknown error occurred with data file a.DAT"},
};

TEST_F(EngineErrorTest, EveryCodeHasItsMessageAndPrefix) {
  for (const MessageCase& c : kMessageCases) {
    // Adds the code to any failure message, since all cases share the same assertions.
    SCOPED_TRACE(c.code);
    const ETorvikEngineError error = Raised(c.code, "a.DAT", "Price", "bad token", "ByName");
    EXPECT_EQ(error.Code(), c.code);
    // An ASSERT, because the next lines index the first entry.
    ASSERT_EQ(error.Errors().size(), 1u);
    EXPECT_EQ(error.Errors()[0].ErrorCode, c.code);
    EXPECT_EQ(error.Errors()[0].Message, c.text);
    EXPECT_EQ(error.Message(), "Torvik Engine Error # " + std::to_string(c.code) + " " + c.text);
    // The names are still in the session's context after the exception was caught, so building the
    // text again gives the same result.
    EXPECT_EQ(BuildEngineMessage(c.code), c.text);
  }
}

TEST_F(EngineErrorTest, LongMessagesAreCutTo127Characters) {
  // 6 + 200 + 4 = 210 characters, below the short-string limit of 255, so the name is recorded
  // whole and only the message limit cuts. The fixed text before the name takes 91 characters,
  // which leaves room for 36 of the path.
  const std::string path = "/data/" + std::string(200, 'p') + ".DAT";
  const ETorvikEngineError error = Raised(kErrIndexLimits, path, "", "", "");
  const std::string text = error.Errors()[0].Message;
  ASSERT_EQ(text.size(), 127u);
  // rfind with position 0 can match only at the start, so this is a prefix test: the end of the
  // text is what gets cut.
  EXPECT_EQ(text.rfind("Maximum or minimum limits", 0), 0u);
  // The whole message is longer than 127 characters, which shows that the prefix is not counted in
  // the limit.
  EXPECT_EQ(error.Message(), "Torvik Engine Error # 9487 " + text);
}

TEST_F(EngineErrorTest, ContextNamesAreKeptAsShortStrings) {
  const std::string long_name(300, 'n');
  // The exception is ignored; the test is about the context it leaves behind in the session.
  Raised(kErrKeyNotFound, long_name, long_name, long_name, long_name);
  const EngineErrorContext& context = GetCurrentSession()->ErrorContext();
  EXPECT_EQ(context.LastCode, kErrKeyNotFound);
  EXPECT_EQ(context.ContextFileName.size(), 255u);
  EXPECT_EQ(context.ContextIndexName.size(), 255u);
  EXPECT_EQ(context.ContextFieldName.size(), 255u);
  EXPECT_EQ(context.ContextExtraText.size(), 255u);
}

TEST_F(EngineErrorTest, NamesThatLookLikeMarkersStayLiteral) {
  // The index name is the last argument, after the extra text. Filling in repeated passes would
  // replace the inserted "{file}" and "{index}" again, whereas one pass leaves them as they are.
  const ETorvikEngineError error = Raised(kErrKeyNotFound, "{index}", "", "", "{file}");
  EXPECT_EQ(error.Errors()[0].Message, "Key not found in index {file} of data file {index}");
}

TEST_F(EngineErrorTest, EachRaiseReplacesTheWholeContext) {
  Raised(kErrDuplicateKey, "a.DAT", "Price", "", "ByName");
  const ETorvikEngineError error = Raised(kErrKeyNotFound, "b.DAT", "", "", "");
  // The two spaces after "index" are where the empty index name was filled in. Had ByName survived
  // from the first raise, it would appear between them.
  EXPECT_EQ(error.Errors()[0].Message, "Key not found in index  of data file b.DAT");
  EXPECT_TRUE(GetCurrentSession()->ErrorContext().ContextFieldName.empty());
}

TEST_F(EngineErrorTest, ResultCodesUseTheContextAsFound) {
  EXPECT_EQ(CheckEngineResult(0), 0);
  // Nothing recorded yet: no file name.
  try {
    // The fixture has just created the session, so the file name is empty and the text ends in the
    // space before the marker.
    CheckEngineResult(kErrEndOfFile);
    // Reached only if the call above returns; otherwise control is already in the handler.
    FAIL() << "nothing raised";
  } catch (const ETorvikEngineError& error) {
    EXPECT_EQ(error.Message(), "Torvik Engine Error # 8706 End of file encountered in data file ");
  }
  // Leaves x.DAT and code 10258 in the context for the next raise to find.
  Raised(kErrRecordLocked, "x.DAT", "", "", "");
  try {
    // Code 1 has no row, so this covers the fallback text together with a name left over from
    // another error.
    RaiseEngineCode(1);
    FAIL() << "nothing raised";
  } catch (const ETorvikEngineError& error) {
    EXPECT_EQ(error.Message(),
              "Torvik Engine Error # 1 Unknown error occurred with data file x.DAT");
  }
  // Still the code from Raised and not 1, because RaiseEngineCode records nothing.
  EXPECT_EQ(GetCurrentSession()->ErrorContext().LastCode, kErrRecordLocked);
}

// Uses TEST instead of TEST_F so that InitEngine is not called. The assertion on the next line
// guards that premise, since with a session the expected texts would not apply.
TEST(EngineErrorWithoutEngineTest, NotInitialisedNeedsNoContext) {
  ASSERT_FALSE(EngineInitialised());
  try {
    GetCurrentSession();
    FAIL() << "nothing raised";
  } catch (const ETorvikEngineError& error) {
    EXPECT_EQ(error.Code(), kErrNotInitialized);
    EXPECT_EQ(error.Message(), "Torvik Engine Error # 10758 Torvik engine not initialized");
  }
  // Without a session any code is built with empty names.
  const ETorvikEngineError error = Raised(kErrRead, "ignored.DAT", "", "", "");
  // The file name passed to Raised is lost because there was no session to record it in.
  EXPECT_EQ(error.Errors()[0].Message, "Error reading from data file ");
}

TEST_F(EngineErrorTest, CodesBeyondSixteenBitsHaveNoRow) {
  // 65536 + 9217 = 74753, whose low 16 bits are 9217. A lookup that narrowed the code would return
  // "Error reading from data file" instead of the fallback text.
  const ETorvikEngineError error(65536 + kErrRead);
  EXPECT_EQ(error.Errors()[0].Message.rfind("Unknown error occurred", 0), 0u);
}

}  // namespace
}  // namespace torvik
