#include "bench/table_side.h"

#include <array>
#include <cstring>
#include <string>

#include "bench/torvik_side.h"
#include "platform/db/data_link.h"
#include "platform/db/data_source.h"
#include "platform/db/field.h"
#include "platform/db/numeric_fields.h"
#include "platform/db/string_field.h"
#include "tables/TorvikTb.h"
#include "tables/engine_version.h"

namespace tools {
namespace {

using platform::Variant;
using platform::db::TDataLink;
using platform::db::TDataSource;
using platform::db::TField;
using platform::db::TStringField;

// Which columns the grid shows.
enum class Columns {
  // The subscriber's fields.
  Record,
  // And the street's name beside them, the lookup field "NameUl" over the
  // street table.
  RecordAndStreet,
};

// One search order of the window: a table open on its index, read-only as
// the window opens it, and the grid's link of 10 rows, which sizes the
// table's ring of record buffers. With the street column the table has the
// window's persistent fields, and the street table is set up as the window
// sets it up: read-only on "indkodul", following the subscribers through a
// master source without master fields.
class SearchOrder {
 public:
  SearchOrder(const std::filesystem::path& directory, const char* index_field_names,
              Columns columns = Columns::Record) {
    table_.SetDatabaseName(directory.string());
    table_.SetTableName("base2");
    table_.SetReadOnly(true);
    table_.SetIndexFieldNames(index_field_names);
    source_.SetDataSet(&table_);
    if (columns == Columns::RecordAndStreet) AddStreetColumn(directory);
    grid_.SetBufferCount(kVisibleRows);
    grid_.SetDataSource(&source_);
    table_.Open();
    if (street_ != nullptr) streets_.Open();
    for (size_t i = 0; i < fields_.size(); ++i) {
      fields_[i] = table_.FieldByName(kFieldNames[i]);
    }
  }
  ~SearchOrder() {
    streets_.SetMasterSource(nullptr);
    grid_.SetDataSource(nullptr);
  }
  SearchOrder(const SearchOrder&) = delete;
  SearchOrder& operator=(const SearchOrder&) = delete;

  // The keystroke, then the rows the grid shows, read from the buffers as
  // the grid paints them.
  uint64_t Keystroke(std::initializer_list<Variant> values) {
    table_.SeekNearest(values);
    const int active = grid_.ActiveRecord();
    uint64_t checksum = 0;
    for (int row = 0; row < grid_.RecordCount(); ++row) {
      grid_.SetActiveRecord(row);
      checksum += RowChecksum(Row());
    }
    grid_.SetActiveRecord(active);
    return checksum;
  }

 private:
  static constexpr std::array<const char*, 6> kFieldNames = {"id",    "Numtel", "Name",
                                                             "kodul", "dom",    "korp"};

  // Each field's native value copied out of the record buffer, as the
  // other sides copy the fields of the records they read.
  RowImage Row() {
    RowImage row;
    if (!fields_[0]->GetData(&row.id)) row.id = 0;
    Copy(*fields_[1], row.numtel);
    Copy(*fields_[2], row.name);
    Copy(*fields_[3], row.kodul);
    Copy(*fields_[4], row.dom);
    Copy(*fields_[5], row.korp);
    if (street_ != nullptr) Copy(*street_, row.street);
    return row;
  }

  void AddStreetColumn(const std::filesystem::path& directory) {
    streets_.SetDatabaseName(directory.string());
    streets_.SetTableName("street");
    streets_.SetReadOnly(true);
    streets_.SetIndexName("indkodul");
    streets_.SetMasterSource(&source_);
    const auto text_field = [&](const char* name, size_t size) {
      auto* field = new TStringField(&table_);
      field->SetFieldName(name);
      field->SetSize(static_cast<int>(size));
      field->SetDataSet(&table_);
      return field;
    };
    text_field("Numtel", kNumtelWidth);
    text_field("Name", kNameWidth);
    text_field("kodul", kKodulWidth);
    text_field("dom", kDomWidth);
    text_field("korp", kKorpWidth);
    auto* id = new platform::db::TAutoIncField(&table_);
    id->SetFieldName("id");
    id->SetDataSet(&table_);
    street_ = text_field("NameUl", kStreetNameWidth);
    street_->SetFieldKind(platform::db::fkLookup);
    street_->SetLookupDataSet(&streets_);
    street_->SetKeyFields("kodul");
    street_->SetLookupKeyFields("KODUL");
    street_->SetLookupResultField("NAME");
  }
  template <size_t N>
  void Copy(const TField& field, char (&destination)[N]) {
    // A string field's native value is its characters and a zero byte.
    if (!field.GetData(text_.data())) text_[0] = '\0';
    SetText(destination, text_.data(), std::strlen(text_.data()));
  }
  // Declared first, so that it outlives the lookup field that reads it.
  tables::TTorvikTable streets_;
  tables::TTorvikTable table_;
  TDataSource source_;
  TDataLink grid_;
  std::array<TField*, 6> fields_{};
  TField* street_ = nullptr;
  std::array<char, kNameWidth + 1> text_{};
};

class TableSide : public EngineSide {
 public:
  std::string_view Name() const override { return "torvik-table"; }
  std::string Version() const override { return tables::kEngineVersion; }
  GridRows KeystrokeRows() const override { return GridRows::Centred; }

  // The same table as the Torvik side's, loaded the same way.
  uint64_t BulkLoad(const std::filesystem::path& directory,
                    std::span<const Subscriber> rows) override {
    LoadTorvikStreets(directory, StreetsOf(rows));
    return LoadTorvikTable(directory, rows);
  }

  void OpenReader(const std::filesystem::path& directory) override {
    by_number_ = std::make_unique<SearchOrder>(directory, "Numtel");
    by_address_ = std::make_unique<SearchOrder>(directory, "kodul;dom;korp");
    by_name_ = std::make_unique<SearchOrder>(directory, "Name");
    by_number_with_streets_ =
        std::make_unique<SearchOrder>(directory, "Numtel", Columns::RecordAndStreet);
  }
  void CloseReader() override {
    by_number_with_streets_.reset();
    by_number_.reset();
    by_address_.reset();
    by_name_.reset();
  }

  // The window's keys: the number as an integer, the house as an integer.
  uint64_t Keystroke(std::string_view number_key) override {
    return by_number_->Keystroke({Variant(int32_t{std::stoi(std::string(number_key))})});
  }
  // Painting the rows asked the street table for each row's street, one
  // lookup per row as the ring re-read them.
  uint64_t StreetKeystroke(std::string_view number_key) override {
    return by_number_with_streets_->Keystroke(
        {Variant(int32_t{std::stoi(std::string(number_key))})});
  }
  uint64_t AddressKeystroke(const AddressQuery& address) override {
    return by_address_->Keystroke(
        {Variant(address.kodul), Variant(int32_t{std::stoi(address.dom)}), Variant(address.korp)});
  }
  uint64_t NameKeystroke(std::string_view name_text) override {
    return by_name_->Keystroke({Variant(std::string(name_text))});
  }

  uint64_t Point(std::string_view) override { throw KeystrokesOnly(); }
  uint64_t Scan() override { throw KeystrokesOnly(); }
  uint64_t CountNamePrefix(std::string_view) override { throw KeystrokesOnly(); }
  uint64_t CountHouse(std::string_view) override { throw KeystrokesOnly(); }
  uint64_t OpenFirst(const std::filesystem::path&) override { throw KeystrokesOnly(); }
  uint64_t SharedInsert(const std::filesystem::path&, std::span<const Subscriber>) override {
    throw KeystrokesOnly();
  }

 private:
  static NotAvailable KeystrokesOnly() {
    return NotAvailable("the table layer's side runs the window's keystrokes");
  }

  std::unique_ptr<SearchOrder> by_number_;
  std::unique_ptr<SearchOrder> by_address_;
  std::unique_ptr<SearchOrder> by_name_;
  std::unique_ptr<SearchOrder> by_number_with_streets_;
};

}  // namespace

std::unique_ptr<EngineSide> MakeTableSide() { return std::make_unique<TableSide>(); }

}  // namespace tools
