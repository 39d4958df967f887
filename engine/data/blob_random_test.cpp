// Random sequences of BLOB writes over many records, checked against a model
// of the values and by the checker after every step.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "engine/data/blob_checker.h"
#include "engine/data/blob_fields.h"
#include "engine/data/blob_testing.h"

namespace torvik {
namespace {

using namespace blob_testing;

// Runs 300 random record writes per mode against a BLOB file and mirrors each one in a map of
// plain byte vectors. A step changes one value or frees a whole record inside a write bracket,
// then the checker compares the file with the references held in the record images. At intervals
// the values are read back through the writer and, in shared mode, through a second cursor that
// must notice the writer's flushes. At the end the file is closed, reopened through a fresh handle
// and compared once more. The record images and the model must change together, because both later
// serve as the expected state.
struct RandomCase {
  bool exclusive;
  bool encrypted;
  uint16_t block_size;
};

// GoogleTest needs unique names made of letters and digits: {false, true, 64} becomes
// SharedEncrypted64.
std::string CaseName(const ::testing::TestParamInfo<RandomCase>& info) {
  return std::string(info.param.exclusive ? "Exclusive" : "Shared") +
         (info.param.encrypted ? "Encrypted" : "Clear") + std::to_string(info.param.block_size);
}

class BlobRandomTest : public BlobTest, public ::testing::WithParamInterface<RandomCase> {
 protected:
  static constexpr uint32_t kRecords = 12;
  static constexpr int kSteps = 300;
  static constexpr uint16_t kBlobFields[] = {kPictureField, kNotesField};

  void SetUp() override {
    BlobTest::SetUp();
    writer_cursor_.encrypted = reader_cursor_.encrypted = GetParam().encrypted;
    // The creating handle is exclusive, so it is closed before the writer opens the file in the
    // mode under test.
    TBlobFile& created = CreateFile(writer_cursor_, GetParam().block_size);
    created.Close();
    writer_ = &MakeFile(writer_cursor_, GetParam().exclusive, GetParam().block_size);
    writer_->Open();
    writer_blobs_ = std::make_unique<TBlobFields>(*writer_);
    if (!GetParam().exclusive) {
      // A second cursor on the same table reads what the writer flushed.
      reader_ = &MakeFile(reader_cursor_, false, GetParam().block_size);
      reader_->Open();
      // Without this, BeginRead would have no header to compare and would never drop the reader's
      // cached blocks.
      reader_cursor_.watched = reader_;
      reader_blobs_ = std::make_unique<TBlobFields>(*reader_);
    }
    for (uint32_t n = 1; n <= kRecords; ++n) records_.push_back(NewRecord(n));
  }

  std::vector<uint8_t> RandomBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random_());
    return bytes;
  }
  // Yields 0 to bound - 1. The bound must not be zero, so callers check empty values first.
  uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(random_() % bound); }

  // One record write that changes one value the way a BLOB stream does.
  void ChangeValue(uint32_t record_number, uint16_t field_number) {
    std::vector<uint8_t>& record = records_[record_number - 1];
    // A missing entry is created empty here, which ExpectValues treats the same as no entry.
    std::vector<uint8_t>& model = values_[{record_number, field_number}];
    const TFieldDescriptor& field = fields_[field_number - 1];
    // The edits go through this copy; the record image itself is only updated by SaveRecordValues
    // below.
    std::vector<uint8_t> buffer = record;
    ASSERT_EQ(writer_blobs_->OpenBlob(field, 2, buffer), 0);
    const uint32_t length = static_cast<uint32_t>(model.size());
    // Scaling the limit by the data area lets values span several blocks at either block size.
    const uint32_t most = 8u * writer_->DataAreaSize();
    switch (Below(5)) {
      case 0: {  // replace
        model = RandomBytes(Below(most));
        ASSERT_EQ(writer_blobs_->TruncateBlob(field, 0, buffer), 0);
        ASSERT_EQ(writer_blobs_->WriteBlob(field, static_cast<uint32_t>(model.size()), model.data(),
                                           0, buffer),
                  0);
        break;
      }
      case 1: {  // grow, possibly leaving a gap of zero bytes
        // With length 100, a gap of 20 and a tail of 30, the write starts at 120 and the model
        // grows to 150, with bytes 100 to 119 zero.
        const uint32_t position = length + Below(50);
        const std::vector<uint8_t> tail = RandomBytes(Below(most / 2));
        ASSERT_EQ(writer_blobs_->WriteBlob(field, static_cast<uint32_t>(tail.size()), tail.data(),
                                           position, buffer),
                  0);
        // Writing no bytes must not lengthen the value, even at a position past its end, so the
        // model stays as it is.
        if (!tail.empty()) {
          model.resize(position + tail.size());
          std::copy(tail.begin(), tail.end(), model.begin() + position);
        }
        break;
      }
      case 2: {  // shrink
        const uint32_t new_length = length == 0 ? 0 : Below(length);
        ASSERT_EQ(writer_blobs_->TruncateBlob(field, new_length, buffer), 0);
        model.resize(new_length);
        break;
      }
      case 3: {  // overwrite inside
        // Leaves only the switch: the unchanged value is still saved and freed below.
        if (length == 0) break;
        const uint32_t position = Below(length);
        // Stays inside the value: with length 10 and position 7 the patch has 1 to 3 bytes.
        const std::vector<uint8_t> patch = RandomBytes(Below(length - position) + 1);
        ASSERT_EQ(writer_blobs_->WriteBlob(field, static_cast<uint32_t>(patch.size()), patch.data(),
                                           position, buffer),
                  0);
        std::copy(patch.begin(), patch.end(), model.begin() + position);
        break;
      }
      default:  // empty
        ASSERT_EQ(writer_blobs_->TruncateBlob(field, 0, buffer), 0);
        model.clear();
        break;
    }
    // Must come before FreeBlob, while the edited value is still open. LiveReferences and
    // ExpectValues then take the reference from this record image.
    writer_blobs_->SaveRecordValues(fields_, record_number, record);
    ASSERT_EQ(writer_blobs_->FreeBlob(field, buffer), 0);
  }

  void DeleteRecord(uint32_t record_number) {
    writer_blobs_->FreeRecordValues(fields_, record_number, records_[record_number - 1]);
    // The record image stays in use, so a later step may give the same record values again.
    for (const uint16_t field_number : kBlobFields) values_.erase({record_number, field_number});
  }

  // Brackets one record write as the cursor does in shared mode.
  template <typename Write>
  void RecordWrite(Write write) {
    if (!GetParam().exclusive) {
      ASSERT_TRUE(writer_->BeginBlobWrite());
      writer_->BlobHeaderChanged();
    }
    // While this is set, the writer cursor's BeginRead returns false at once instead of taking a
    // bracket of its own.
    writer_cursor_.bracket_held = true;
    write();
    writer_cursor_.bracket_held = false;
    if (!GetParam().exclusive) {
      // Flushed before the bracket ends, so that the reader finds the complete change in the file.
      FlushAll(*writer_);
      ASSERT_TRUE(writer_->EndBlobWrite());
    }
  }

  std::vector<TBlobReference> LiveReferences() const {
    std::vector<TBlobReference> references;
    for (uint32_t n = 1; n <= kRecords; ++n) {
      for (const uint16_t field_number : kBlobFields) {
        // Empty values are listed too, with reference 0.
        references.push_back({n, field_number, ReferenceIn(records_[n - 1], field_number)});
      }
    }
    return references;
  }

  void ExpectValues(TBlobFields& blobs) {
    for (uint32_t n = 1; n <= kRecords; ++n) {
      for (const uint16_t field_number : kBlobFields) {
        SCOPED_TRACE(testing::Message() << "record " << n << " field " << field_number);
        const auto model = values_.find({n, field_number});
        const std::vector<uint8_t> expected =
            model == values_.end() ? std::vector<uint8_t>{} : model->second;
        EXPECT_EQ(ReadWhole(blobs, records_[n - 1], field_number), expected);
        // The reference must be zero exactly when the value is empty, so an emptied value may not
        // keep one.
        EXPECT_EQ(ReferenceIn(records_[n - 1], field_number) == 0, expected.empty());
      }
    }
  }

  // Reads as the second cursor does after a Refresh: its read bracket notices
  // the writer's header change and drops the blocks it cached before.
  void ExpectValuesThroughReader() {
    ASSERT_TRUE(reader_->BeginBlobRead());
    reader_cursor_.BeginRead();
    ExpectValues(*reader_blobs_);
    // If the bracket stayed held, the next BeginRead would return early and miss later header
    // changes.
    reader_cursor_.EndRead();
    ASSERT_TRUE(reader_->EndBlobRead());
  }

  // The fixed seed makes a failing step repeatable.
  std::mt19937 random_{20240611};
  FakeCursor writer_cursor_;
  FakeCursor reader_cursor_;
  // Not owned: the fixture's files_ keeps the handlers alive until TearDown.
  TBlobFile* writer_ = nullptr;
  TBlobFile* reader_ = nullptr;
  std::unique_ptr<TBlobFields> writer_blobs_;
  std::unique_ptr<TBlobFields> reader_blobs_;
  const std::vector<TFieldDescriptor> fields_ = TableFields();
  std::vector<std::vector<uint8_t>> records_;
  std::map<std::pair<uint32_t, uint16_t>, std::vector<uint8_t>> values_;
};

TEST_P(BlobRandomTest, ValuesMatchTheModelAndTheFileStaysSound) {
  for (int step = 0; step < kSteps; ++step) {
    SCOPED_TRACE(step);
    const uint32_t record_number = Below(kRecords) + 1;
    if (Below(10) == 0) {
      RecordWrite([&] { DeleteRecord(record_number); });
    } else {
      RecordWrite([&] { ChangeValue(record_number, kBlobFields[Below(2)]); });
    }
    // A failed ASSERT in a helper returns only from that helper, so the test has to stop here
    // itself.
    if (HasFatalFailure()) return;
    ASSERT_EQ(writer_->OpenValueCount(), 0u);
    ASSERT_EQ(CheckBlobFile(*writer_, LiveReferences()), std::vector<std::string>{});
    // Compares after steps 0, 25 and so on up to 275; the comparison after the loop covers the
    // rest.
    if (step % 25 == 0) {
      ExpectValues(*writer_blobs_);
      if (reader_ != nullptr) ExpectValuesThroughReader();
    }
  }
  ExpectValues(*writer_blobs_);

  // Everything written reaches the file: a fresh handle sees the same.
  FlushAll(*writer_);
  writer_->Close();
  // Both handles are closed before the file is opened exclusively below.
  if (reader_ != nullptr) reader_->Close();
  FakeCursor reopened_cursor;
  reopened_cursor.encrypted = GetParam().encrypted;
  TBlobFile& reopened = MakeFile(reopened_cursor, true, GetParam().block_size);
  reopened.Open();
  EXPECT_EQ(CheckBlobFile(reopened, LiveReferences()), std::vector<std::string>{});
  TBlobFields reopened_blobs(reopened);
  ExpectValues(reopened_blobs);
}

// Block size varies together with encryption: clear files use 512, encrypted ones 64, each both
// exclusive and shared.
INSTANTIATE_TEST_SUITE_P(Modes, BlobRandomTest,
                         ::testing::Values(RandomCase{true, false, 512},
                                           RandomCase{false, false, 512},
                                           RandomCase{true, true, 64}, RandomCase{false, true, 64}),
                         CaseName);

}  // namespace
}  // namespace torvik
