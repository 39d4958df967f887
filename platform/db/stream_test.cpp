/*
 * Checks the memory stream through the public stream interface: positions, growth and shrinking,
 * and transfers between two streams. Each test builds its own streams and follows the position
 * from call to call, so the order of the statements matters.
 */
#include "platform/db/stream.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::db {
namespace {

std::string Contents(const TMemoryStream& stream) {
  return std::string(stream.Memory().begin(), stream.Memory().end());
}

TEST(MemoryStreamTest, ReadsWritesAndSeeks) {
  TMemoryStream stream;
  stream.WriteBuffer("hello", 5);
  EXPECT_EQ(stream.Position(), 5);
  // 5 - 3 = 2, so the next read takes bytes 2 and 3, "ll".
  EXPECT_EQ(stream.Seek(-3, soFromCurrent), 2);
  char two[2];
  EXPECT_EQ(stream.Read(two, 2), 2);
  EXPECT_EQ(std::string(two, 2), "ll");
  EXPECT_EQ(stream.Seek(0, soFromEnd), 5);
  EXPECT_EQ(stream.Read(two, 2), 0);  // at the end nothing is read
  EXPECT_EQ(stream.Position(), 5);
  EXPECT_EQ(stream.Seek(10, soFromBeginning), 10);
  EXPECT_EQ(stream.Read(two, 2), 0);
  EXPECT_THROW(stream.ReadBuffer(two, 1), EReadError);
}

TEST(MemoryStreamTest, WritingPastTheEndFillsTheGapWithZeros) {
  TMemoryStream stream;
  stream.WriteBuffer("ab", 2);
  stream.SetPosition(4);
  stream.WriteBuffer("c", 1);
  EXPECT_EQ(stream.Size(), 5);
  // The explicit length keeps the embedded zeros, which would otherwise end the literal after
  // "ab".
  EXPECT_EQ(Contents(stream), std::string("ab\0\0c", 5));
  stream.SetSize(1);
  EXPECT_EQ(stream.Position(), 1);
  EXPECT_EQ(Contents(stream), "a");
  EXPECT_THROW(stream.SetSize(-1), EStreamError);
  stream.SetPosition(-1);
  EXPECT_EQ(stream.Write("x", 1), 0);  // a position before the start takes nothing
}

TEST(MemoryStreamTest, CopiesBetweenStreams) {
  TMemoryStream source;
  source.WriteBuffer("0123456789", 10);
  TMemoryStream target;
  source.SetPosition(4);
  EXPECT_EQ(target.CopyFrom(source, 3), 3);
  EXPECT_EQ(Contents(target), "456");
  EXPECT_EQ(target.CopyFrom(source, 0), 10);  // 0: all of it, from the start
  // The first copy left the target at position 3, so the second appends: 3 + 10 = 13 bytes.
  EXPECT_EQ(Contents(target), "4560123456789");
  EXPECT_THROW(target.CopyFrom(source, 1), EReadError);  // source is at its end
  TMemoryStream loaded;
  // The source stands at its end here; loading has to rewind it.
  loaded.LoadFromStream(source);
  EXPECT_EQ(loaded.Position(), 0);
  EXPECT_EQ(Contents(loaded), "0123456789");
  TMemoryStream saved;
  loaded.SaveToStream(saved);
  EXPECT_EQ(Contents(saved), "0123456789");
}

}  // namespace
}  // namespace platform::db
