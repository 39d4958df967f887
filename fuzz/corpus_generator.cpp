// Writes the seed corpora of the fuzz targets: small valid inputs made by the
// engine itself, one directory per target under the directory given.
//
//   fuzz_corpus_generator <directory>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/engine.h"
#include "engine/base/file_handler.h"
#include "engine/base/file_session.h"
#include "engine/base/little_endian.h"
#include "engine/base/rollback_journal.h"
#include "engine/data/data_file.h"
#include "engine/data/data_format/data_file_header.h"
#include "engine/data/data_format/record_image.h"
#include "engine/data/data_format/table_encryption.h"
#include "engine/data/data_format/table_layout.h"
#include "engine/data/table_checker.h"
#include "engine/data/table_creation.h"
#include "engine/expr/expr_parser.h"
#include "engine/index/index_checker.h"
#include "engine/index/index_descriptor.h"
#include "engine/index/index_file.h"
#include "fuzz/filter_fuzzing.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/index_fuzzing.h"
#include "fuzz/journal_fuzzing.h"
#include "fuzz/table_files.h"

using namespace torvik;
using namespace torvik::fuzzing;

namespace {

using TBytes = std::vector<uint8_t>;

// Puts each seed at root/target/name and prints its size, so the caller needs to know only the
// target and a name that is unique within it.
class TCorpusWriter {
 public:
  explicit TCorpusWriter(std::filesystem::path root) : root_(std::move(root)) {}

  void Write(std::string_view target, std::string_view name, std::span<const uint8_t> bytes) {
    const std::filesystem::path directory = root_ / target;
    std::filesystem::create_directories(directory);
    // Truncating lets a repeated run replace a seed, with no tail left over from a longer one.
    std::ofstream out(directory / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // The views need not end in a zero byte, which %s relies on, so they are copied into strings
    // first.
    std::printf("%s/%s: %zu bytes\n", std::string(target).c_str(), std::string(name).c_str(),
                bytes.size());
  }

 private:
  std::filesystem::path root_;
};

// Filter texts and the ExprBlobs the parser writes for them.
void WriteFilterSeeds(TCorpusWriter& writer) {
  struct TSeed {
    const char* name;
    uint8_t options;
    const char* text;
  };
  const TSeed seeds[] = {
      {"number", 0, "Qty = 5"},
      {"prefix-or-not", 0, "Name = 'Smi*' OR NOT (Qty = 5)"},
      {"case-insensitive", foCaseInsensitive, "Name <> 'smith'"},
      {"no-partial", foNoPartialCompare, "Name = 'Smi*'"},
      {"blank", 0, "null <> Qty"},
      {"boolean", 0, "Active AND NOT (Qty = 0)"},
      {"fields", 0, "Qty >= Small AND [City] > 'M'"},
      {"mirrored", 0, "5 < Qty"},
      {"floats", 0, "Price <= 2.5 or Cash > 1"},
      {"dates", 0, "Born < Stamp"},
      {"true", 0, "Active = True"},
      {"quote", 0, "Name = 'O''Brien'"},
      {"nested", 0, "(Qty = 1 or Qty = 2) AND (Small <> 3 OR Count = 4)"},
      {"decimal", 0, "Amount = 1.25"},
      {"unknown-field", 0, "Nobody = 1"},
  };
  for (const TSeed& seed : seeds) {
    const std::string_view text(seed.text);
    // The input is one options byte followed by the text, so "Qty = 5" makes 8 bytes. The braces
    // matter: parentheses would make a vector of that many zero bytes.
    TBytes input{seed.options};
    input.insert(input.end(), text.begin(), text.end());
    writer.Write("fuzz_filter_parser", seed.name, input);
    // The text is already written by now. The blob is written only after the parser has been
    // constructed, so a text it throws on gives no seed for the blob target.
    Completes([&] {
      const TExprParser parser(FilterTable(), seed.options, text);
      writer.Write("fuzz_expr_blob", seed.name, parser.ExprBlob());
    });
  }
}

// The whole in-memory file of that name.
TBytes MemoryFileBytes(std::string_view name) {
  // Opens the session's file by name through a handler of its own, so the one that wrote it may be
  // closed. The session that holds the file must still be current.
  TFileHandler handler;
  handler.SetInMemory(true);
  handler.SetFileName(name);
  handler.Open();
  TBytes bytes(static_cast<size_t>(handler.GetSize()));
  // Reading has to start at the first byte, because the buffer is as large as the whole file.
  handler.Seek(0, 0);
  handler.Read(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
  return bytes;
}

// Fills a descriptor whose key size follows from its fields. The index number is used only for
// that computation, so it should be the slot the descriptor takes in the list.
TIndexDescriptor IndexOn(uint8_t index_number, std::string name,
                         std::initializer_list<uint16_t> fields, bool unique, uint8_t compression,
                         bool descending) {
  TIndexDescriptor descriptor;
  descriptor.name = std::move(name);
  descriptor.unique = unique;
  descriptor.descending = descending;
  descriptor.compression = compression;
  for (uint16_t field : fields) descriptor.field_numbers[descriptor.field_count++] = field;
  // Computed last, as it reads the fields and options set above. The result is dereferenced
  // without a check, so the fields given must form a valid key.
  descriptor.key_size = *ComputeKeySize(index_number, descriptor, IndexTableFields());
  return descriptor;
}

// A record of the index target's table: record n, every field set from n.
TBytes IndexRecord(uint32_t n) {
  // The record depends on n alone, so building it again for another index gives the same bytes and
  // the indexes agree with each other.
  TBytes record(IndexTableRecordSize());
  SetRecordLink(record, n);
  SetRecordId(record, static_cast<int32_t>(n));
  // 101 is prime, so the names differ for n from 1 to 100 but do not come in order: 1, 2 and 3
  // give Name37, Name74 and Name10. Keys are thus inserted at scattered places.
  const std::string name = "Name" + std::to_string(n * 37 % 101);
  // 150 equal letters make the key wide, so few fit on a page. The letter repeats after 26
  // records, and the number at the end keeps the values distinct.
  const std::string street = std::string(150, 'a' + n % 26) + std::to_string(n);
  for (const TFieldDescriptor& field : IndexTableFields()) {
    TBytes value(field.data_size);
    switch (field.field_number) {
      case kNameField:
        std::copy(name.begin(), name.end(), value.begin());
        break;
      case kStreetField:
        // The copy is not clipped, so the field must have room for the 150 letters and the digits
        // of n.
        std::copy(street.begin(), street.end(), value.begin());
        break;
      case kPriceField:
        StoreLittleEndian<double>(value.data(), n * 0.5);
        break;
      default:
        // Integers, bytes and dates: n in the low bytes; every third one
        // null, but for the primary key fields.
        if (n % 3 == 0 && field.field_number != kNumberField && field.field_number != kCodeField) {
          PutFieldValue(field, record, nullptr);
          // Goes on to the next field of the loop, past the PutFieldValue below, which would
          // replace the null with a value.
          continue;
        }
        StoreLittleEndian<uint16_t>(value.data(), static_cast<uint16_t>(n));
    }
    PutFieldValue(field, record, value.data());
  }
  return record;
}

// An index file with the indexes given and the keys of records 1 to count in
// each of them, "Sys Deleted" included.
TBytes IndexFile(std::span<const TIndexDescriptor> indexes, uint32_t count) {
  // The session, the host and the file are declared in this order so that they are destroyed in
  // reverse, the file before the host it points to.
  const TFuzzSession session;
  TFuzzIndexHost host;
  TIndexFile file(&host);
  file.SetInMemory(true);
  file.SetExclusive(true);
  file.SetFileName("seed.DAT");
  file.CreateNew();
  file.DefineIndexes(false, indexes);
  // Walks all descriptor slots and not just the indexes given, which is how the engine's own "Sys
  // Deleted" index gets its keys as well.
  for (int number = 0; number < kIndexDescriptorCount; ++number) {
    const uint8_t index_number = static_cast<uint8_t>(number);
    if (!file.Header().IndexInUse(index_number)) continue;
    file.SelectIndex(index_number);
    for (uint32_t n = 1; n <= count; ++n) {
      const TBytes record = IndexRecord(n);
      TBytes key(file.CurrentKeys().KeySize());
      // The selected index builds the key from the record, so the selection above must come first;
      // the buffer takes that index's key size.
      file.CurrentKeys().BuildKey(record, key);
      file.InsertKey(key.data(), n);
    }
  }
  // Records are counted once here, outside the loop over the indexes, since each record has an
  // entry in several of them.
  for (uint32_t n = 1; n <= count; ++n) file.IncRecordCount();
  file.UnpinAll();
  // Pages and header are brought into the memory file before the check and the close, so the bytes
  // returned below hold the finished index.
  file.FlushPages();
  file.WriteHeader(true);
  Require(TIndexChecker(file).Check().empty(), "a seed index file is not sound");
  file.Close();
  // The table was named seed.DAT, but its index file is found as seed.IDX. It is read while the
  // session above still exists.
  return MemoryFileBytes("seed.IDX");
}

// The three seeds differ in shape: no records at all, 12 records with short keys, and 24 records
// whose wide keys need more than one page.
void WriteIndexSeeds(TCorpusWriter& writer) {
  const TIndexDescriptor empty[] = {IndexOn(0, "", {kNumberField}, true, 0, false)};
  writer.Write("fuzz_index_file", "empty", IndexFile(empty, 0));

  const TIndexDescriptor small[] = {
      IndexOn(0, "", {kNumberField, kCodeField}, true, 0, false),
      IndexOn(1, "ByName", {kNameField}, false, 1, false),
  };
  writer.Write("fuzz_index_file", "small", IndexFile(small, 12));

  // Wide primary keys: two leaves under a root. A descending secondary index
  // with both compressions and a case-insensitive one.
  TIndexDescriptor deep[] = {
      IndexOn(0, "", {kStreetField}, true, 0, false),
      IndexOn(1, "BySmallDate", {kSmallField, kDateField, kFlagField}, false, 3, true),
      IndexOn(2, "ByPrice", {kPriceField, kNameField}, true, 2, false),
  };
  deep[2].case_insensitive = true;
  writer.Write("fuzz_index_file", "deep", IndexFile(deep, 24));
}

// Data file seeds pass real field numbers from 1 on; table definitions pass 0 and leave the place
// in the list to tell the fields apart.
TFieldDescriptor Field(int16_t number, std::string name, uint8_t type_code,
                       uint8_t declared_size = 0, uint8_t subtype_code = estNone) {
  TFieldDescriptor field;
  field.field_number = number;
  field.name = std::move(name);
  field.type_code = type_code;
  field.subtype_code = subtype_code;
  field.declared_size = declared_size;
  // Depends on the type and the declared size, so it runs once both are set.
  field.RecomputeDataSize();
  return field;
}

// A data file of the fields and records (each a list of field values, none
// for null; a record with no values is a deleted slot).
TBytes DataFile(TFieldDescriptors fields,
                const std::vector<std::vector<std::optional<TBytes>>>& records, bool encrypted) {
  uint32_t running = kRecordPrefixSize;
  for (TFieldDescriptor& field : fields) {
    // Only stored fields move the running offset, each by one byte more than its data: 4 data
    // bytes put the next field 5 bytes on. Auto-increment and calculated fields take no room of
    // their own.
    if (field.IsAutoInc()) {
      field.offset = 5;
    } else if (field.IsCalculated()) {
      field.offset = 0;
    } else {
      field.offset = static_cast<uint16_t>(running);
      running += 1u + field.data_size;
    }
  }
  TDataFileHeader header;
  header.record_size = static_cast<uint16_t>(running);
  header.field_count = static_cast<uint16_t>(fields.size());
  // Counts slots and not live records: three slots give 4 as the next number, even when one of
  // them is deleted.
  header.next_record_number = static_cast<uint32_t>(records.size() + 1);
  header.last_record_id = static_cast<int32_t>(records.size());
  if (encrypted) {
    header.encrypted = 1;
    static_cast<void>(header.SetPassword("secret"));
  }
  // Only reserves room for the header, which is encoded after the records because it needs the
  // head of the deleted chain.
  TBytes file(kDataFileHeaderSize);
  EngineBlock descriptors = EncodeFieldDescriptors(fields);
  if (encrypted) ScrambleDescriptorBlock(descriptors);
  file.insert(file.end(), descriptors.begin(), descriptors.end());
  // Deleted slots form a chain through their links, newest first, and 0 ends it. With slots 2 and
  // 3 deleted, 2 links to 0, 3 links to 2, and the header starts at 3.
  uint32_t next_deleted = 0;
  for (uint32_t slot = 1; slot <= records.size(); ++slot) {
    TBytes record(header.record_size);
    const auto& values = records[slot - 1];
    if (values.empty()) {
      SetRecordStatus(record, TRecordStatus::Deleted);
      SetRecordLink(record, next_deleted);
      next_deleted = slot;
    } else {
      SetRecordLink(record, slot);
      SetRecordId(record, static_cast<int32_t>(slot));
      // Values are matched to fields by place. If the list is shorter, the remaining fields keep
      // the zero bytes of the fresh record.
      for (size_t i = 0; i < fields.size() && i < values.size(); ++i) {
        // Such a field still uses up its place in the list, so callers pass an empty value for it.
        if (fields[i].IsCalculated() || fields[i].IsAutoInc()) continue;
        TBytes value(fields[i].data_size);
        // The value is cut to the field's size and short ones are padded with zeros. Int32 stores
        // the low bytes first, so a small number given that way survives the cut to a narrower
        // field.
        if (values[i])
          std::copy_n(values[i]->begin(), std::min(value.size(), values[i]->size()), value.begin());
        PutFieldValue(fields[i], record, values[i] ? value.data() : nullptr);
      }
    }
    // Scrambling comes last because the link, the id and the values are put into the plain image.
    // Deleted slots are scrambled too.
    if (encrypted) ScrambleRecordImage(record);
    file.insert(file.end(), record.begin(), record.end());
  }
  header.first_free_record = next_deleted;
  header.Encode(std::span<uint8_t, kDataFileHeaderSize>(file.data(), kDataFileHeaderSize));
  const std::span<const uint8_t> bytes(file);
  // The layout is not kept. Decoding the finished bytes lets the engine raise an error on an image
  // it does not accept, before that image is written as a seed.
  TTableLayout::FromFile(DecodeDataFileHeader(bytes.first<kDataFileHeaderSize>(), "seed.DAT"),
                         bytes.subspan(kDataFileHeaderSize), bytes.size(), "seed.DAT");
  return file;
}

TBytes Text(std::string_view text) { return TBytes(text.begin(), text.end()); }
TBytes Int32(int32_t value) {
  TBytes bytes(4);
  StoreLittleEndian<int32_t>(bytes.data(), value);
  return bytes;
}

void WriteDataFileSeeds(TCorpusWriter& writer) {
  writer.Write(
      "fuzz_data_file_layout", "no-records",
      DataFile({Field(1, "Number", eftInteger), Field(2, "Name", eftString, 12)}, {}, false));

  // Mixes a stored string key, an auto-increment field, a date and a memo. The memo stays null in
  // both live records, since this seed is a data file alone.
  TFieldDescriptors subscribers = {Field(1, "Phone", eftString, 8),
                                   Field(2, "Id", eftInteger, 0, estAutoInc),
                                   Field(3, "Street", eftInteger), Field(4, "Since", eftDate),
                                   Field(5, "Notes", eftBlob, 10, estMemo)};
  subscribers[1].required = true;
  subscribers[2].minimum_text = "1";
  subscribers[3].default_text = "01.01.2000";
  writer.Write("fuzz_data_file_layout", "subscribers",
               DataFile(subscribers,
                        {{Text("2345678"), {}, Int32(17), Int32(730000), {}},
                         {},
                         {Text("2340001"), {}, std::nullopt, Int32(729000), {}}},
                        false));

  TFieldDescriptors banners = {Field(1, "Kind", eftSmallInt), Field(2, "Text", eftString, 40),
                               Field(3, "Twice", eftInteger)};
  // Set before DataFile runs, because the layout there asks each field whether it is calculated.
  banners[2].expression = "Kind * 2";
  writer.Write("fuzz_data_file_layout", "encrypted-calculated",
               DataFile(banners, {{Int32(1), Text("Banner one"), {}}, {Int32(2), {}, {}}}, true));
}

// The bytes of the session's in-memory file, none when there is no such file.
TBytes MemoryFileIfAny(std::string_view name) {
  if (!GetCurrentSession()->MemoryFiles().MemFileExists(name)) return {};
  return MemoryFileBytes(name);
}

struct TSeedRow {
  // Per field: its value bytes (BLOB fields: the contents), none for null.
  std::vector<std::optional<TBytes>> values;
  // The row is still appended in full and then deleted, so the table keeps a used and released
  // slot.
  bool deleted = false;
};

// A table made by the engine in memory, with the rows appended through a
// cursor, as one input of the open-table target.
TBytes TableSeed(TTableDefinition definition, const std::vector<TSeedRow>& rows) {
  // Owns the memory files of this one table, so seeds that all use the name "seed" do not meet.
  // The files must be read before it ends.
  const TFuzzSession session;
  definition.table_name = "seed";
  definition.in_memory = true;
  CreateTable(definition);
  // The session has to know the password before the table is opened below.
  if (!definition.password.empty()) GetCurrentSession()->AddPassword(definition.password);
  TDataFile table;
  table.SetInMemory(true);
  table.SetExclusive(true);
  table.SetFileName("seed.DAT");
  table.Open();
  for (const TSeedRow& row : rows) {
    TBytes record(table.RecordSize());
    table.InitRecord(record);
    // Fields whose BLOB is open for the current row; they can be released only after the record is
    // appended.
    std::vector<uint16_t> blobs;
    for (uint16_t number = 1; number <= row.values.size(); ++number) {
      const std::optional<TBytes>& value = row.values[number - 1];
      const TFieldDescriptor& field = table.GetFieldDesc(TFieldList::FieldList, number);
      // The value is left to the engine, but the row still needs an entry here, as values are
      // matched by field number less one.
      if (field.IsAutoInc()) continue;
      if (field.type_code == eftBlob) {
        // Null and empty contents are treated alike: no BLOB is opened and the field keeps what
        // InitRecord gave it.
        if (!value || value->empty()) continue;
        Require(table.OpenBlob(TFieldList::FieldList, number, 2, record) == 0, "blob open");
        Require(table.WriteBlob(TFieldList::FieldList, number, static_cast<uint32_t>(value->size()),
                                value->data(), 0, record) == 0,
                "blob write");
        blobs.push_back(number);
        continue;
      }
      TBytes bytes(field.data_size);
      if (value) std::copy_n(value->begin(), std::min(bytes.size(), value->size()), bytes.begin());
      table.PutField(TFieldList::FieldList, number, false, value ? bytes.data() : nullptr, record);
    }
    table.AppendRecord(record);
    // Releases the open BLOBs after the append, which takes the record they were written through.
    for (uint16_t number : blobs) table.FreeBlob(TFieldList::FieldList, number, record);
    // Deletes the row just appended, so it must come before the next one.
    if (row.deleted) table.DeleteRecord(true);
  }
  table.Close();
  Require(CheckTable("seed", true).empty(), "a seed table is not sound");
  // The three files are joined in the order data, index, BLOB; one that the table does not have
  // goes in as an empty part.
  return JoinTableFiles(MemoryFileIfAny("seed.DAT"), MemoryFileIfAny("seed.IDX"),
                        MemoryFileIfAny("seed.BLB"));
}

// A primary index is made unique and a secondary one is not, so secondary seeds may repeat values.
TIndexDefinition Index(bool primary, std::string name, std::vector<uint16_t> fields) {
  TIndexDefinition index;
  index.primary = primary;
  index.unique = primary;
  index.name = std::move(name);
  index.field_numbers = std::move(fields);
  return index;
}

void WriteTableSeeds(TCorpusWriter& writer) {
  TTableDefinition subscribers;
  subscribers.fields = {Field(0, "Phone", eftString, 8), Field(0, "Street", eftInteger),
                        Field(0, "Name", eftString, 20)};
  subscribers.indexes = {Index(true, "", {1}), Index(false, "ByName", {3})};
  subscribers.indexes[1].case_insensitive = true;
  subscribers.indexes[1].compression = 1;
  std::vector<TSeedRow> rows;
  // Names run against the order of appending, from Name5 for the first row to Name0 for the last,
  // so the two indexes list the rows differently. The third row has a null name and the fifth is
  // deleted.
  for (int i = 0; i < 6; ++i) {
    rows.push_back({{Text("23400" + std::to_string(i)), Int32(i * 7),
                     i == 2 ? std::nullopt : std::optional(Text("Name" + std::to_string(5 - i)))},
                    i == 4});
  }
  writer.Write("fuzz_open_table", "subscribers", TableSeed(subscribers, rows));

  TTableDefinition banners;
  banners.fields = {Field(0, "Id", eftInteger, 0, estAutoInc), Field(0, "Kind", eftSmallInt),
                    Field(0, "Image", eftBlob, 0, estGraphic),
                    Field(0, "Text", eftBlob, 8, estMemo)};
  banners.indexes = {Index(true, "", {1})};
  TBytes image(700);
  // The bytes go up by 31 modulo 256, so the tenth is 279 - 256 = 23. As 31 is odd, all 256 values
  // occur before the pattern repeats.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 31);
  // The first row has an image and a text shorter than the declared 8 bytes, the second a null
  // image and a text of 90 bytes, and the third neither.
  writer.Write("fuzz_open_table", "blobs",
               TableSeed(banners, {{{{}, Int32(1), image, Text("short")}},
                                   {{{}, Int32(2), {}, Text(std::string(90, 'x'))}},
                                   {{{}, Int32(1), {}, {}}}}));

  TTableDefinition secret;
  // TableSeed sees that the password is not empty and adds it to its session, so it need not be
  // passed separately.
  secret.password = "secret";
  secret.fields = {Field(0, "Code", eftInteger), Field(0, "Note", eftBlob, 4, estMemo)};
  secret.indexes = {Index(true, "", {1})};
  writer.Write("fuzz_open_table", "encrypted",
               TableSeed(secret, {{{Int32(3), Text("hidden text")}}, {{Int32(9), {}}}}));
}

// CSV texts over the import target's table (fuzz/import_table.cpp).
void WriteCsvSeeds(TCorpusWriter& writer) {
  struct TSeed {
    const char* name;
    const char* text;
  };
  // Each text starts with a header that names just the columns it fills. "numbers" leaves one
  // number empty, and "quoted" has a comma, a line break and doubled quotes inside quoted values.
  const TSeed seeds[] = {
      {"numbers", "Name,Qty,Small,Count,Active\r\nSmith,5,-3,7,true\r\nJones,,2,0,false\r\n"},
      {"quoted", "name,NOTES\n\"O'Brien, Pat\",\"two\nlines \"\"quoted\"\"\"\n\"\",\n"},
      {"decimals", "Price,Cash,Amount\r\n2.5,12.25,1.25\r\n-0.001,0,99999999.99\r\n"},
      {"dates", "Born,At,Stamp\r\n1999-12-31,23:59:59,2000-01-01 12:30:00\r\n"},
      {"blobs", "Id,Code,Image,Notes\r\n1,AQIDBAUG,R0lGODlhAQABAAAAACw=,memo text\r\n"},
      {"cyrillic", "Name\r\n\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\r\n"},
  };
  for (const TSeed& seed : seeds) writer.Write("fuzz_csv_import", seed.name, Text(seed.text));
}

}  // namespace

// Writes the bytes at the offset of the file through the engine's file
// handler, as a change does; no bytes cut the file there.
void WriteThroughHandler(const std::string& file_name, int64_t offset, const TBytes& bytes,
                         bool create = false) {
  TFileHandler file;
  file.SetFileName(file_name);
  file.SetExclusive(true);
  if (create) {
    // A new file is created and an existing one opened; both then take the same write, so the
    // journal sees either case through the same handler.
    file.CreateNew();
  } else {
    file.Open();
  }
  file.Seek(offset, 0);
  // With no bytes this is a null write of length 0, which cuts the file at the offset: offset 3000
  // leaves 3000 bytes.
  file.Write(bytes.empty() ? nullptr : bytes.data(), static_cast<uint32_t>(bytes.size()));
  file.Close();
}

// Journals the engine writes over the journal target's files, taken before
// the change ends: one write; writes into both files and beyond the data
// file's end; a cut and a file made anew; and the second one cut short in
// its last record, as a crash leaves it.
void WriteJournalSeeds(TCorpusWriter& writer) {
  const TJournalScratch scratch;
  const std::vector<std::string>& files = scratch.FileNames();
  const TBytes some(40, 0x5A);
  struct TSeed {
    const char* name;
    // Held as a function so that it can run after the journal has been started, which the loop
    // below does.
    std::function<void()> change;
    size_t torn_bytes;
  };
  // Shared by two seeds, which differ only in whether the end of the journal is kept. The first
  // write covers bytes 5990 to 6029.
  const auto several = [&] {
    WriteThroughHandler(files[0], 5990, some);
    WriteThroughHandler(files[0], 9000, some);
    WriteThroughHandler(files[1], 1490, some);
  };
  const TSeed seeds[] = {
      {"one-write", [&] { WriteThroughHandler(files[0], 100, some); }, 0},
      {"several-writes", several, 0},
      {"cut-and-create",
       [&] {
         WriteThroughHandler(files[0], 3000, {});
         WriteThroughHandler(files[2], 0, TBytes(300, 0x33), true);
       },
       0},
      {"torn", several, 7},
  };
  for (const TSeed& seed : seeds) {
    // Puts the files back to their starting state, so a journal does not depend on the seed made
    // before it.
    scratch.Reset();
    // Must exist before the change runs, since it records what the handlers are about to
    // overwrite.
    TRollbackJournal journal(scratch.JournalName(), files);
    seed.change();
    // Read while the journal is still open: after the rollback below there would be no unfinished
    // change to show.
    std::ifstream in(scratch.JournalName(), std::ios::binary);
    const TBytes written{std::istreambuf_iterator<char>(in), {}};
    TBytes input = {0};  // the checksums as the engine wrote them
    // Leaves off the last torn_bytes bytes, 7 for "torn" and none for the others. The journal has
    // to be at least that long.
    input.insert(input.end(), written.begin(), written.end() - static_cast<long>(seed.torn_bytes));
    writer.Write("fuzz_rollback_journal", seed.name, input);
    // Undoes the change, so the journal is finished before the next pass resets the files and
    // starts another.
    journal.RollBack();
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  TCorpusWriter writer(argv[1]);
  // Covers the seeds made directly in main's calls; IndexFile and TableSeed open a further session
  // of their own inside it.
  const TFuzzSession session;
  WriteFilterSeeds(writer);
  WriteIndexSeeds(writer);
  WriteDataFileSeeds(writer);
  WriteTableSeeds(writer);
  WriteCsvSeeds(writer);
  WriteJournalSeeds(writer);
  return 0;
}
