#include "bench/torvik_side.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/engine.h"
#include "engine/base/little_endian.h"
#include "engine/data/bulk_load.h"
#include "engine/data/cursor_filters.h"
#include "engine/data/data_file.h"
#include "engine/data/read_batch.h"
#include "engine/data/table_creation.h"
#include "engine/expr/expr_parser.h"
#include "engine/expr/filter_field_source.h"

namespace tools {
namespace {

using namespace torvik;

constexpr const char* kTableName = "base2";
// The directory's subscriber table is kept under the Russian locale.
constexpr uint16_t kRussian = 0x0419;

// Field numbers, in the table's order.
enum Field : uint16_t { kNumtel = 1, kName, kKodul, kDom, kKorp, kId };

// The secondary indexes the search window chooses by name.
constexpr std::string_view kNumberIndex = "Numtel";
constexpr std::string_view kAddressIndex = "Address";
constexpr std::string_view kNameIndex = "Name";

TFieldDescriptor StringField(std::string name, uint8_t size) {
  TFieldDescriptor field;
  field.name = std::move(name);
  field.type_code = eftString;
  field.declared_size = size;
  return field;
}

TIndexDefinition Index(std::string_view name, std::vector<uint16_t> fields, bool case_insensitive) {
  TIndexDefinition index;
  index.name = name;
  index.field_numbers = std::move(fields);
  index.case_insensitive = case_insensitive;
  return index;
}

TTableDefinition SubscriberTable(const std::filesystem::path& directory,
                                 TPageCompression name_compression) {
  TTableDefinition table;
  table.table_name = (directory / kTableName).string();
  table.fields = {StringField("Numtel", kNumtelWidth), StringField("Name", kNameWidth),
                  StringField("kodul", kKodulWidth), StringField("dom", kDomWidth),
                  StringField("korp", kKorpWidth)};
  TFieldDescriptor id;
  id.name = "id";
  id.type_code = eftInteger;
  id.subtype_code = estAutoInc;
  table.fields.push_back(id);
  TIndexDefinition primary;
  primary.primary = true;
  primary.field_numbers = {kId};
  table.indexes = {primary, Index(kNumberIndex, {kNumtel}, false),
                   Index(kAddressIndex, {kKodul, kDom, kKorp}, false),
                   Index(kNameIndex, {kName}, true)};
  table.indexes.back().compression = static_cast<uint8_t>(name_compression);
  table.language_id = kRussian;
  return table;
}

// Writes a text into a string field of a record image.
void PutText(const TDataFile& table, std::span<uint8_t> record, uint16_t field,
             std::string_view text, std::vector<uint8_t>& scratch) {
  scratch.assign(table.GetFieldDesc(TFieldList::FieldList, field).data_size, 0);
  std::copy_n(text.begin(), std::min(text.size(), scratch.size()), scratch.begin());
  table.PutField(TFieldList::FieldList, field, false, scratch.data(), record);
}

// Builds the record image of a row, as the table layer fills its record
// buffer; the engine gives the record its ID when it is written.
class RowImages {
 public:
  explicit RowImages(const TDataFile& table) : table_(table), record_(table.RecordSize()) {}
  std::span<uint8_t> Of(const Subscriber& row) {
    table_.InitRecord(record_);
    PutText(table_, record_, kNumtel, row.numtel, scratch_);
    PutText(table_, record_, kName, row.name, scratch_);
    PutText(table_, record_, kKodul, row.kodul, scratch_);
    PutText(table_, record_, kDom, row.dom, scratch_);
    PutText(table_, record_, kKorp, row.korp, scratch_);
    return record_;
  }

 private:
  const TDataFile& table_;
  std::vector<uint8_t> record_;
  std::vector<uint8_t> scratch_;
};

// Reads the fields of a record image into a row image, as a data set reads
// its fields.
class RowReader {
 public:
  explicit RowReader(const TDataFile& table) : table_(table) {
    for (const TFieldDescriptor& field : table.FieldList()) {
      scratch_.resize(std::max<size_t>(scratch_.size(), field.data_size + 1u));
    }
  }
  void Read(std::span<const uint8_t> record, RowImage& row) {
    Text(record, kNumtel, row.numtel);
    Text(record, kName, row.name);
    Text(record, kKodul, row.kodul);
    Text(record, kDom, row.dom);
    Text(record, kKorp, row.korp);
    std::array<uint8_t, 4> id{};
    table_.GetField(TFieldList::FieldList, kId, id.data(), record);
    row.id = LoadLittleEndian<int32_t>(id.data());
  }

 private:
  template <size_t N>
  void Text(std::span<const uint8_t> record, uint16_t field, char (&destination)[N]) {
    std::fill(scratch_.begin(), scratch_.end(), uint8_t{0});
    table_.GetField(TFieldList::FieldList, field, scratch_.data(), record);
    SetText(destination, scratch_.data(), std::strlen(reinterpret_cast<char*>(scratch_.data())));
  }

  const TDataFile& table_;
  std::vector<uint8_t> scratch_;
};

class Table {
 public:
  Table(const std::filesystem::path& directory, bool exclusive, bool read_only) {
    file_.SetFileName((directory / kTableName).string());
    file_.SetExclusive(exclusive);
    file_.SetReadOnly(read_only);
    file_.Open();
  }
  ~Table() { file_.Close(); }
  TDataFile& get() { return file_; }
  const TDataFile& get() const { return file_; }

 private:
  TDataFile file_;
};

// An open cursor that reads: a record buffer, the key buffer the table
// layer assigns search values to, and field access.
class Reader {
 public:
  Reader(const std::filesystem::path& directory, TorvikReaders readers)
      : table_(directory, readers == TorvikReaders::Exclusive, true),
        record_(table_.get().RecordSize()),
        key_record_(table_.get().RecordSize()),
        fields_(table_.get()) {}

  TDataFile& File() { return table_.get(); }

  // The checksum of the record the cursor stands on and of the next ones,
  // as many as the count, in the active index's order.
  uint64_t RowsFromFound(int count) {
    uint64_t checksum = Checksum();
    for (int i = 1; i < count && File().ReadNext(record_) == 0; ++i) checksum += Checksum();
    return checksum;
  }
  // Nearest (or exact) search on the first field of the active index for
  // the text, as the table layer's key search on one value; true when the
  // key was found. The record found is in the record buffer.
  bool FindText(uint16_t field, std::string_view text, bool nearest) {
    File().InitRecord(key_record_);
    PutText(File(), key_record_, field, text, scratch_);
    return File().FindKey(false, key_record_, record_, 0, nearest, 1);
  }
  // Nearest search on the three fields of the address index.
  void FindAddress(const AddressQuery& address) {
    File().InitRecord(key_record_);
    PutText(File(), key_record_, kKodul, address.kodul, scratch_);
    PutText(File(), key_record_, kDom, address.dom, scratch_);
    PutText(File(), key_record_, kKorp, address.korp, scratch_);
    File().FindKey(false, key_record_, record_, 0, true, 3);
  }
  bool HasCurrentRecord() const { return table_.get().CurrentRecord() != nullptr; }
  uint64_t Checksum() {
    RowImage row;
    fields_.Read(record_, row);
    return RowChecksum(row);
  }
  std::span<uint8_t> Record() { return record_; }

 private:
  Table table_;
  std::vector<uint8_t> record_;
  std::vector<uint8_t> key_record_;
  std::vector<uint8_t> scratch_;
  RowReader fields_;
};

// The records that pass a filter text, as the table layer counts them: the
// text parsed, the filter added and activated, the view counted, the filter
// dropped, in one read batch.
uint64_t CountFiltered(TDataFile& table, std::string_view text, uint8_t options) {
  const TTableFieldSource fields(table.FieldList());
  const TExprParser parser(fields, options, text);
  TReadBatch batch(table);
  TCursorFilters filters(table);
  TFilter* filter = filters.AddFilter(parser.ExprBlob());
  filters.ActivateFilter(filter);
  const uint64_t count = table.RecordCount();
  filters.DropFilter(filter);
  batch.End();
  return count;
}

// Whether the other end of the pipe has written or gone away.
bool PipeSignalled(int fd) {
  pollfd watched{fd, POLLIN, 0};
  return poll(&watched, 1, 0) > 0;
}

// A child process that reads the whole table in number order over and over,
// in read batches or operation by operation, until it is stopped. It has
// read its first record when the constructor returns.
class ScanningReader {
 public:
  ScanningReader(const std::filesystem::path& directory, bool batched) {
    int ready[2];
    int stop[2];
    if (pipe(ready) != 0) throw std::runtime_error("no pipe for the reader process");
    if (pipe(stop) != 0) {
      close(ready[0]);
      close(ready[1]);
      throw std::runtime_error("no pipe for the reader process");
    }
    child_ = fork();
    if (child_ == 0) {
      close(ready[0]);
      close(stop[1]);
      ScanUntilStopped(directory, batched, ready[1], stop[0]);
    }
    close(ready[1]);
    close(stop[0]);
    stop_ = stop[1];
    char started = 0;
    const bool reading = child_ > 0 && read(ready[0], &started, 1) == 1;
    close(ready[0]);
    if (!reading) {
      Stop();
      throw std::runtime_error("the reader process did not start reading");
    }
  }
  ScanningReader(const ScanningReader&) = delete;
  ScanningReader& operator=(const ScanningReader&) = delete;
  ~ScanningReader() { Stop(); }

  // Stops the reader and waits for it; false when it failed.
  bool Stop() {
    if (stop_ >= 0) close(stop_);
    stop_ = -1;
    if (child_ <= 0) return false;
    int status = -1;
    const bool ended = waitpid(child_, &status, 0) == child_;
    child_ = -1;
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  [[noreturn]] static void ScanUntilStopped(const std::filesystem::path& directory, bool batched,
                                            int ready, int stop) {
    int status = 0;
    try {
      Reader reader(directory, TorvikReaders::Shared);
      TDataFile& file = reader.File();
      file.SelectIndex(kNumberIndex);
      bool told = false;
      while (!PipeSignalled(stop)) {
        std::optional<TReadBatches> batches;
        if (batched) batches.emplace(file);
        if (batches) batches->Step();
        file.First();
        for (uint32_t read = 1;; ++read) {
          if (batches) batches->Step();
          if (file.ReadNext(reader.Record()) != 0) break;
          if (!told) told = write(ready, "r", 1) == 1;
          // As often in both ways of reading.
          if (read % kRecordsPerBatch == 0 && PipeSignalled(stop)) break;
        }
        if (batches) batches->End();
      }
    } catch (const std::exception& error) {
      std::fprintf(stderr, "torvik_bench: the reader process failed: %s\n", error.what());
      status = 1;
    }
    _exit(status);
  }

  pid_t child_ = -1;
  int stop_ = -1;
};

class TorvikSide : public EngineSide {
 public:
  TorvikSide(TorvikReaders readers, TPageCompression name_compression)
      : readers_(readers), name_compression_(name_compression) {
    InitEngine();
  }
  ~TorvikSide() override { ShutdownEngine(); }

  std::string_view Name() const override {
    if (readers_ == TorvikReaders::Exclusive) return "torvik-exclusive";
    if (name_compression_ == TPageCompression::None) return "torvik";
    return kNameCompressionSides[static_cast<int>(name_compression_) - 1];
  }
  std::string Version() const override { return "1.19"; }

  uint64_t BulkLoad(const std::filesystem::path& directory,
                    std::span<const Subscriber> rows) override {
    return LoadTorvikTable(directory, rows, name_compression_);
  }

  void OpenReader(const std::filesystem::path& directory) override {
    reader_ = std::make_unique<Reader>(directory, readers_);
  }
  void CloseReader() override { reader_.reset(); }

  // The search window's key search: the grid shows the record found and
  // those after it.
  uint64_t Keystroke(std::string_view number_key) override {
    return NearestRows(kNumberIndex, kNumtel, number_key);
  }
  uint64_t NameKeystroke(std::string_view name_text) override {
    return NearestRows(kNameIndex, kName, name_text);
  }
  uint64_t AddressKeystroke(const AddressQuery& address) override {
    reader_->File().SelectIndex(kAddressIndex);
    TReadBatch batch(reader_->File());
    reader_->FindAddress(address);
    const uint64_t checksum =
        reader_->HasCurrentRecord() ? reader_->RowsFromFound(kVisibleRows) : 0;
    batch.End();
    return checksum;
  }

  uint64_t Point(std::string_view number) override {
    reader_->File().SelectIndex(kNumberIndex);
    return reader_->FindText(kNumtel, number, false) ? reader_->Checksum() : 0;
  }

  // In read batches of a few hundred records, so that writers get in
  // between them.
  uint64_t Scan() override {
    TReadBatches batches(reader_->File());
    batches.Step();
    reader_->File().SelectIndex(kNumberIndex);
    reader_->File().First();
    uint64_t checksum = 0;
    for (;;) {
      batches.Step();
      if (reader_->File().ReadNext(reader_->Record()) != 0) break;
      checksum += reader_->Checksum();
    }
    batches.End();
    return checksum;
  }

  // The name index is case-insensitive, so a case-insensitive prefix
  // comparison is answered by it.
  uint64_t CountNamePrefix(std::string_view prefix) override {
    return CountFiltered(reader_->File(), "Name = '" + std::string(prefix) + "*'",
                         foCaseInsensitive);
  }
  // No index leads with the house number: record by record.
  uint64_t CountHouse(std::string_view dom) override {
    return CountFiltered(reader_->File(), "dom = '" + std::string(dom) + "'", 0);
  }

  uint64_t OpenFirst(const std::filesystem::path& directory) override {
    Reader reader(directory, readers_);
    reader.File().SelectIndex(kNumberIndex);
    reader.File().First();
    return reader.File().ReadNext(reader.Record()) == 0 ? reader.Checksum() : 0;
  }

  // The writer takes and drops the write bracket, its wait timed, after a
  // pause of 0.5 to 2.5 ms drawn anew each time, so that the writes fall at
  // every point of the reader's work.
  std::vector<double> WriterWaits(const std::filesystem::path& directory, bool batched,
                                  size_t writes) override {
    if (readers_ == TorvikReaders::Exclusive) throw NotAvailable("a shared table only");
    using Clock = std::chrono::steady_clock;
    ScanningReader reader(directory, batched);
    Table writer(directory, false, false);
    BenchRandom random(writes);
    std::vector<double> waits;
    for (size_t i = 0; i < writes; ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(random.Between(500, 2500)));
      const auto start = Clock::now();
      writer.get().BeginWrite();
      const std::chrono::duration<double, std::nano> waited = Clock::now() - start;
      writer.get().EndWrite();
      waits.push_back(waited.count());
    }
    if (!reader.Stop()) throw std::runtime_error("the reader process failed");
    return waits;
  }

  // Shared: each append takes the write bracket and writes everything back
  // before it releases it.
  uint64_t SharedInsert(const std::filesystem::path& directory,
                        std::span<const Subscriber> rows) override {
    if (readers_ == TorvikReaders::Exclusive) throw NotAvailable("inserts of a shared table only");
    Table table(directory, false, false);
    RowImages images(table.get());
    for (const Subscriber& row : rows) table.get().AppendRecord(images.Of(row));
    return table.get().IndexFile().RecordCount();
  }

 private:
  // The search and the grid's rows in one read bracket, as the table layer
  // reads them.
  uint64_t NearestRows(std::string_view index, uint16_t field, std::string_view text) {
    reader_->File().SelectIndex(index);
    TReadBatch batch(reader_->File());
    reader_->FindText(field, text, true);
    const uint64_t checksum =
        reader_->HasCurrentRecord() ? reader_->RowsFromFound(kVisibleRows) : 0;
    batch.End();
    return checksum;
  }

  const TorvikReaders readers_;
  const TPageCompression name_compression_;
  std::unique_ptr<Reader> reader_;
};

}  // namespace

// Exclusive: the records are written without index upkeep, then every index
// is built bottom-up from them.
uint64_t LoadTorvikTable(const std::filesystem::path& directory, std::span<const Subscriber> rows,
                         TPageCompression name_compression) {
  CreateTable(SubscriberTable(directory, name_compression));
  Table table(directory, true, false);
  TBulkLoader loader(table.get());
  RowImages images(table.get());
  for (const Subscriber& row : rows) loader.Append(images.Of(row));
  loader.Finish();
  return table.get().IndexFile().RecordCount();
}

void LoadTorvikStreets(const std::filesystem::path& directory, std::span<const Street> streets) {
  TTableDefinition definition;
  definition.table_name = (directory / "street").string();
  TFieldDescriptor id;
  id.name = "RecordID";
  id.type_code = eftInteger;
  id.subtype_code = estAutoInc;
  definition.fields = {id, StringField("KODUL", kStreetKodulWidth),
                       StringField("NAME", kStreetNameWidth)};
  TIndexDefinition primary;
  primary.primary = true;
  primary.field_numbers = {1};
  definition.indexes = {primary, Index("indkodul", {2}, false)};
  definition.language_id = kRussian;
  CreateTable(definition);
  TDataFile table;
  table.SetFileName(definition.table_name);
  table.SetExclusive(true);
  table.Open();
  TBulkLoader loader(table);
  std::vector<uint8_t> record(table.RecordSize());
  std::vector<uint8_t> scratch;
  for (const Street& street : streets) {
    table.InitRecord(record);
    PutText(table, record, 2, street.kodul, scratch);
    PutText(table, record, 3, street.name, scratch);
    loader.Append(record);
  }
  loader.Finish();
  table.Close();
}

std::unique_ptr<EngineSide> MakeTorvikSide(TorvikReaders readers,
                                           TPageCompression name_compression) {
  return std::make_unique<TorvikSide>(readers, name_compression);
}

}  // namespace tools
