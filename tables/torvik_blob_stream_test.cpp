/*
 * Checks blob streams against a real table on disk, from plain reading to refused writes. The
 * fixture builds a two-record table before each test and leaves it on the first record, and the
 * tests mostly reach the streams through the table's CreateBlobStream, so the data set, the cursor
 * and the blob file all take part. State is shared through the record buffer: what one stream
 * changes during an edit the next stream on that field sees, until Post or Cancel settles it.
 * Afterwards the table is closed and its file checked for damage.
 */
#include "tables/torvik_blob_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/data/table_checker.h"
#include "platform/db/blob_field.h"
#include "platform/db/db_error.h"
#include "platform/db/exception_report.h"
#include "tables/directory_tables_testing.h"
#include "tables/torvik_table.h"

namespace tables {
namespace {

using namespace platform::db;
using ::testing::ElementsAre;
using testing::Field;
using testing::TablesTest;

// The string is shrunk to the count the stream returned, so a short read shows as a shorter string
// and a read at the end as an empty one.
std::string Read(TStream& stream, int32_t count) {
  std::string bytes(static_cast<size_t>(count), '\0');
  bytes.resize(static_cast<size_t>(stream.Read(bytes.data(), count)));
  return bytes;
}

// Banners: an image, a text, an ID; two records, the second without blobs.
class BlobStreamTest : public TablesTest {
 protected:
  // Field numbers count from 1 in the order of definition, which is why the tests reach Image with
  // GetBlobFieldData(1, ...). The closing First puts each test on the record that has both blobs;
  // Next then leads to the one without.
  void SetUp() override {
    TablesTest::SetUp();
    torvik::TTableDefinition banners;
    banners.table_name = (Directory() / "banners.DAT").string();
    banners.fields = {Field("Image", torvik::eftBlob, 0, torvik::estGraphic),
                      Field("Text", torvik::eftBlob, 0, torvik::estMemo),
                      Field("ID", torvik::eftInteger, 0, torvik::estAutoInc)};
    banners.indexes = {testing::PrimaryIndex(3)};
    torvik::CreateTable(banners);
    table_.SetName("Banners");
    table_.SetTableName(banners.table_name);
    table_.Open();
    table_.Append();
    table_.FieldByName("Image")->SetAsString(std::string(50000, 'G'));
    table_.FieldByName("Text")->SetAsString("A\r\nB\r\n");
    table_.Post();
    table_.Append();
    table_.Post();
    table_.First();
  }
  // Streams local to a test body are destroyed before this runs, so they let go of their blobs
  // while the table is still open. The check comes after Close, on the file as it was left on
  // disk.
  void TearDown() override {
    table_.Close();
    EXPECT_THAT(torvik::CheckTable((Directory() / "banners.DAT").string()), ElementsAre());
    TablesTest::TearDown();
  }

  TField& Image() { return *table_.FieldByName("Image"); }
  TField& Text() { return *table_.FieldByName("Text"); }

  TTorvikTable table_;
};

TEST_F(BlobStreamTest, ReadStreamsReadTheBlobAndStopAtItsEnd) {
  EXPECT_EQ(Text().AsString(), "A\r\nB\r\n");
  std::vector<uint8_t> image;
  EXPECT_EQ(table_.GetBlobFieldData(1, image), 50000);
  EXPECT_EQ(image.size(), 50000u);
  EXPECT_EQ(image.front(), 'G');
  EXPECT_EQ(image.back(), 'G');

  {
    const std::unique_ptr<TStream> stream = table_.CreateBlobStream(Text(), bmRead);
    EXPECT_EQ(stream->Size(), 6);
    // The text is 6 bytes long: 3 are read here, and the next request for 10 gets only the 3 that
    // remain.
    EXPECT_EQ(Read(*stream, 3), "A\r\n");
    EXPECT_EQ(Read(*stream, 10), "B\r\n");
    // At the end, and beyond it, nothing is read and the position stays.
    EXPECT_EQ(Read(*stream, 4), "");
    EXPECT_EQ(stream->Position(), 6);
    stream->Seek(20, soFromBeginning);
    EXPECT_EQ(Read(*stream, 4), "");
    EXPECT_EQ(stream->Position(), 20);
    // Counted from the end of 6 bytes, -2 gives position 4, which leaves the last line break to
    // read.
    EXPECT_EQ(stream->Seek(-2, soFromEnd), 4);
    EXPECT_EQ(Read(*stream, 2), "\r\n");
  }
  // A second stream on the same record opens the blob again.
  const std::unique_ptr<TStream> again = table_.CreateBlobStream(Text(), bmRead);
  EXPECT_EQ(Read(*again, 1), "A");

  table_.Next();
  const std::unique_ptr<TStream> empty = table_.CreateBlobStream(Image(), bmRead);
  EXPECT_EQ(empty->Size(), 0);
  EXPECT_EQ(Read(*empty, 10), "");
  EXPECT_EQ(table_.GetBlobFieldData(1, image), 0);
  EXPECT_TRUE(Image().IsNull());
}

TEST_F(BlobStreamTest, WriteStreamsEmptyTheBlobAndWriteAtTheirPosition) {
  table_.Edit();
  {
    const std::unique_ptr<TStream> stream = table_.CreateBlobStream(Text(), bmWrite);
    EXPECT_EQ(stream->Size(), 0);
    EXPECT_EQ(stream->Write("xy", 2), 2);
    // Past the end: the position goes to the cursor as it is.
    stream->Seek(5, soFromBeginning);
    // The blob holds 2 bytes and the position is 5, so this one byte makes the size 6 with a gap
    // at offsets 2 to 4.
    EXPECT_EQ(stream->Write("z", 1), 1);
    EXPECT_EQ(stream->Size(), 6);
  }
  // The changed blob stays open for the record: another stream sees it.
  {
    const std::unique_ptr<TStream> stream = table_.CreateBlobStream(Text(), bmRead);
    EXPECT_EQ(stream->Size(), 6);
  }
  {
    // Built directly, since CreateBlobStream hands back a TStream and Truncate is declared by the
    // blob stream class. Opening with bmReadWrite keeps the content: the "x" written earlier
    // survives the cut at 1.
    auto stream = std::make_unique<TTorvikBlobStream>(table_, Text(), bmReadWrite);
    stream->Seek(1, soFromBeginning);
    stream->Truncate();
    EXPECT_EQ(stream->Size(), 1);
  }
  table_.Post();
  EXPECT_EQ(Text().AsString(), "x");
  EXPECT_EQ(Image().AsString().size(), 50000u);

  // Cancel leaves the stored blob as it was.
  table_.Edit();
  Text().SetAsString("gone");
  table_.Cancel();
  EXPECT_EQ(Text().AsString(), "x");
}

TEST_F(BlobStreamTest, WriteStreamsNeedAnEditAndAWritableField) {
  // Gives the error text of a refused stream, or an empty string when the stream could be opened.
  const auto message_of = [&](TBlobStreamMode mode) -> std::string {
    try {
      table_.CreateBlobStream(Text(), mode);
    } catch (const EDatabaseError& error) {
      return error.what();
    }
    return {};
  };
  EXPECT_EQ(message_of(bmWrite), "Banners: Dataset not in edit or insert mode");
  EXPECT_EQ(message_of(bmReadWrite), "Banners: Dataset not in edit or insert mode");
  table_.Edit();
  // Set while the edit is on, so that the read-only mark alone can be the cause of the next
  // refusal.
  Text().SetReadOnly(true);
  EXPECT_EQ(message_of(bmWrite), "Banners: Field 'Text' cannot be modified");
  EXPECT_EQ(message_of(bmRead), "");
  table_.Cancel();
}

TEST_F(BlobStreamTest, EveryReadStreamOpensAndFreesTheBlobItself) {
  const auto open_values = [&] { return table_.Cursor()->BlobFile()->OpenValueCount(); };
  EXPECT_EQ(open_values(), 0u);
  // The second round shows that closing the first stream left nothing behind: the count goes 0, 1,
  // 0 both times.
  for (int stream_number = 0; stream_number < 2; ++stream_number) {
    {
      const std::unique_ptr<TStream> stream = table_.CreateBlobStream(Text(), bmRead);
      EXPECT_EQ(open_values(), 1u) << "stream " << stream_number;
      EXPECT_EQ(Read(*stream, 6), "A\r\nB\r\n");
    }
    EXPECT_EQ(open_values(), 0u) << "stream " << stream_number;
  }
  // A changed blob stays open in the record buffer until the record is
  // written, and goes then.
  table_.Edit();
  // The temporary stream is gone at the end of this statement, so the value still counted below is
  // held by the record buffer.
  table_.CreateBlobStream(Text(), bmWrite)->Write("C", 1);
  EXPECT_EQ(open_values(), 1u);
  table_.Post();
  EXPECT_EQ(open_values(), 0u);
}

// A banner image as the banner strip reads it, written through a stream in
// pieces, posted, and read back whole by another data set on the table.
TEST_F(BlobStreamTest, AnImageWrittenThroughAStreamReadsBackWholeInAnotherDataSet) {
  std::vector<uint8_t> gif(50000);
  // The fixed seed gives the same bytes on every run.
  std::mt19937 random(50000);
  std::generate(gif.begin(), gif.end(), [&] { return static_cast<uint8_t>(random()); });
  const std::string header = "GIF89a";
  std::copy(header.begin(), header.end(), gif.begin());
  gif.back() = 0x3B;  // the trailer

  table_.Next();
  table_.Edit();
  {
    const std::unique_ptr<TStream> stream = table_.CreateBlobStream(Image(), bmWrite);
    // 50000 bytes go out as 12 pieces of 4096 and a last one of 848, each starting where the
    // previous write left the position.
    for (size_t at = 0; at < gif.size(); at += 4096) {
      const auto count = static_cast<int32_t>(std::min<size_t>(4096, gif.size() - at));
      EXPECT_EQ(stream->Write(gif.data() + at, count), count);
    }
  }
  table_.Post();

  TTorvikTable other;
  other.SetTableName(table_.TableName());
  other.Open();
  other.Last();
  std::vector<uint8_t> image;
  // The vector is empty on entry, so the call has to size it to the 50000 bytes itself.
  EXPECT_EQ(other.GetBlobFieldData(other.FieldByName("Image")->FieldNo(), image), 50000);
  EXPECT_TRUE(image == gif);
  // A longer buffer keeps its length; the image fills its start.
  image.assign(60000, 0xEE);
  EXPECT_EQ(other.GetBlobFieldData(other.FieldByName("Image")->FieldNo(), image), 50000);
  EXPECT_EQ(image.size(), 60000u);
  EXPECT_TRUE(std::equal(gif.begin(), gif.end(), image.begin()));
  EXPECT_EQ(other.Cursor()->BlobFile()->OpenValueCount(), 0u);
}

TEST_F(BlobStreamTest, AFailingChangeEventIsReportedNotRaised) {
  std::vector<std::string> reported;
  // The earlier report is kept and put back at the end, because the new one refers to a vector
  // local to this test.
  const TExceptionReport saved =
      SetExceptionReport([&](const std::exception& error) { reported.push_back(error.what()); });
  Text().OnChange = [](TField&) { throw platform::Exception("the handler failed"); };
  table_.Edit();
  // The change event fires when the temporary stream is destroyed, still inside this statement; an
  // exception leaving the destructor would end the program.
  EXPECT_NO_THROW(table_.CreateBlobStream(Text(), bmWrite)->Write("new", 3));
  EXPECT_EQ(reported, std::vector<std::string>{"the handler failed"});
  // A stream that only read tells nobody.
  EXPECT_EQ(Read(*table_.CreateBlobStream(Text(), bmRead), 3), "new");
  EXPECT_EQ(reported.size(), 1u);
  Text().OnChange = nullptr;
  table_.Post();
  EXPECT_EQ(Text().AsString(), "new");
  SetExceptionReport(saved);
}

TEST_F(BlobStreamTest, PositionsNoBlobCanReachReadNothingAndRefuseWrites) {
  table_.Edit();
  const std::unique_ptr<TStream> stream = table_.CreateBlobStream(Text(), bmReadWrite);
  // Gives the engine's error code for a one-byte write at the current position, or 0 when the
  // write went through.
  const auto write_code = [&] {
    try {
      stream->Write("x", 1);
    } catch (const torvik::ETorvikEngineError& error) {
      return static_cast<int>(error.Code());
    }
    return 0;
  };
  EXPECT_EQ(stream->Seek(-1, soFromBeginning), -1);
  EXPECT_EQ(Read(*stream, 4), "");
  EXPECT_EQ(stream->Position(), -1);
  EXPECT_EQ(write_code(), torvik::kErrInvalidBlobLength);
  // Four gigabytes and two do not wrap round to the third byte.
  EXPECT_EQ(stream->Seek((int64_t{1} << 32) + 2, soFromBeginning), (int64_t{1} << 32) + 2);
  EXPECT_EQ(write_code(), torvik::kErrInvalidBlobLength);
  // Seeking on from the largest position stays there.
  stream->Seek(std::numeric_limits<int64_t>::max(), soFromBeginning);
  // Adding 10 to the largest 64-bit value would overflow, so the result is held at that value.
  EXPECT_EQ(stream->Seek(10, soFromCurrent), std::numeric_limits<int64_t>::max());
  stream->Seek(0, soFromBeginning);
  // The refused writes have changed nothing: the text is still whole.
  EXPECT_EQ(Read(*stream, 6), "A\r\nB\r\n");
  table_.Cancel();
}

}  // namespace
}  // namespace tables
