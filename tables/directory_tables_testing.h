// Helpers of the table-layer tests: the directory's tables made by the
// engine in a fresh temporary directory, filled from a seeded generator,
// and a simple model of the subscriber rows to check searches against.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/engine_testing.h"
#include "engine/base/field_types.h"
#include "engine/data/bulk_load.h"
#include "engine/data/data_file.h"
#include "engine/data/table_creation.h"
#include "platform/db/db_error.h"
#include "platform/os/locale.h"
#include "tables/torvik_session.h"
#include "tables/torvik_session_list.h"

namespace tables::testing {

// The message an action fails with as a database error; empty when none.
template <typename Action>
std::string DatabaseMessageOf(Action&& action) {
  try {
    action();
  } catch (const platform::db::EDatabaseError& error) {
    return error.what();
  }
  return {};
}

// Texts in the tables are windows-1251; the tests write them in UTF-8.
inline std::string Cp1251(std::string_view utf8) {
  return platform::os::EncodeCodePage(1251, utf8);
}

// Field numbers of the subscriber table, in its order.
enum SubscriberField : uint16_t { kNumtel = 1, kName, kKodul, kDom, kKorp, kId };

struct SubscriberRow {
  std::string numtel;
  std::string name;  // windows-1251
  std::string kodul;
  std::string dom;
  std::string korp;
};

struct StreetRow {
  std::string kodul;
  std::string name;  // windows-1251
};

inline torvik::TFieldDescriptor Field(std::string name, uint8_t type_code,
                                      uint8_t declared_size = 0,
                                      uint8_t subtype_code = torvik::estNone) {
  torvik::TFieldDescriptor field;
  field.name = std::move(name);
  field.type_code = type_code;
  field.declared_size = declared_size;
  field.subtype_code = subtype_code;
  return field;
}

inline torvik::TIndexDefinition Index(std::string name, std::vector<uint16_t> fields,
                                      bool case_insensitive = false) {
  torvik::TIndexDefinition index;
  index.name = std::move(name);
  index.field_numbers = std::move(fields);
  index.case_insensitive = case_insensitive;
  return index;
}

inline torvik::TIndexDefinition PrimaryIndex(uint16_t field) {
  torvik::TIndexDefinition index = Index("", {field});
  index.primary = true;
  return index;
}

// "base2.DAT" as the search window reads it: the number, address and name
// orders, under the Russian locale.
inline torvik::TTableDefinition SubscriberTable(const std::filesystem::path& directory) {
  torvik::TTableDefinition table;
  table.table_name = (directory / "base2.DAT").string();
  table.fields = {Field("Numtel", torvik::eftString, 7),
                  Field("Name", torvik::eftString, 120),
                  Field("kodul", torvik::eftString, 6),
                  Field("dom", torvik::eftString, 5),
                  Field("korp", torvik::eftString, 5),
                  Field("id", torvik::eftInteger, 0, torvik::estAutoInc)};
  table.indexes = {PrimaryIndex(kId), Index("indnumtel", {kNumtel}),
                   Index("indaddress", {kKodul, kDom, kKorp}), Index("indname", {kName}, true)};
  table.language_id = 0x0419;
  return table;
}

// "street.DAT": streets by street code.
inline torvik::TTableDefinition StreetTable(const std::filesystem::path& directory) {
  torvik::TTableDefinition table;
  table.table_name = (directory / "street.DAT").string();
  table.fields = {Field("RecordID", torvik::eftInteger, 0, torvik::estAutoInc),
                  Field("KODUL", torvik::eftString, 5), Field("NAME", torvik::eftString, 40)};
  table.indexes = {PrimaryIndex(1), Index("indkodul", {2})};
  table.language_id = 0x0419;
  return table;
}

// Subscribers from a seed: unique seven-digit numbers, names in mixed
// case (persons and organisations, many sharing a surname), street codes of
// `streets`, house numbers 1 to 150 and a korpus for some houses.
inline std::vector<SubscriberRow> GenerateSubscribers(uint32_t seed, size_t count,
                                                      const std::vector<StreetRow>& streets) {
  static constexpr std::array<std::string_view, 12> kSurnames = {
      "Иванов", "Петров", "Сидоров", "Смирнов", "Кузнецов", "Попов",
      "Орлов",  "Жуков",  "Яковлев", "Белов",   "Ёлкин",    "Абрамов"};
  static constexpr std::array<std::string_view, 8> kFirstNames = {"Иван", "Пётр", "Анна",  "Мария",
                                                                  "Олег", "Юрий", "Елена", "Вера"};
  static constexpr std::array<std::string_view, 4> kKorpuses = {"1", "2", "А", "Б"};
  std::mt19937 random(seed);
  const auto below = [&random](size_t range) {
    return std::uniform_int_distribution<size_t>(0, range - 1)(random);
  };
  std::set<uint32_t> numbers;
  std::vector<SubscriberRow> rows;
  while (rows.size() < count) {
    const uint32_t number = 2'000'000 + static_cast<uint32_t>(below(8'000'000));
    if (!numbers.insert(number).second) continue;
    SubscriberRow row;
    row.numtel = std::to_string(number);
    std::string name = std::string(kSurnames[below(kSurnames.size())]) + " " +
                       std::string(kFirstNames[below(kFirstNames.size())]);
    row.name = Cp1251(name);
    // Some names are stored in capitals, some in small letters.
    const size_t letter_case = below(5);
    for (char& c : row.name) {
      const auto byte = static_cast<uint8_t>(c);
      if (letter_case == 0 && byte >= 0xE0) c = static_cast<char>(byte - 0x20);  // а..я -> А..Я
      if (letter_case == 1 && byte >= 0xC0 && byte < 0xE0) c = static_cast<char>(byte + 0x20);
    }
    row.kodul = streets[below(streets.size())].kodul;
    row.dom = std::to_string(1 + below(150));
    if (below(5) == 0) row.korp = Cp1251(kKorpuses[below(kKorpuses.size())]);
    rows.push_back(std::move(row));
  }
  return rows;
}

inline std::vector<StreetRow> GenerateStreets(size_t count) {
  static constexpr std::array<std::string_view, 6> kNames = {
      "ГАГАРИНА УЛ.", "ЛЕСНАЯ УЛ.", "САДОВАЯ УЛ.", "ПУШКИНА ПЕР.", "МИРА ПР-Т", "ЧЕХОВА УЛ."};
  std::vector<StreetRow> streets;
  for (size_t i = 0; i < count; ++i) {
    streets.push_back({std::to_string(10000 + 7 * i),
                       Cp1251(std::string(kNames[i % kNames.size()]) + " " + std::to_string(i))});
  }
  return streets;
}

// Writes a text into a string field of a record image.
inline void PutText(const torvik::TDataFile& table, std::span<uint8_t> record, uint16_t field,
                    std::string_view text) {
  std::vector<uint8_t> value(table.GetFieldDesc(torvik::TFieldList::FieldList, field).data_size);
  std::copy_n(text.begin(), std::min(text.size(), value.size() - 1), value.begin());
  table.PutField(torvik::TFieldList::FieldList, field, false, value.data(), record);
}

// Creates the table and loads the rows, each a text per string field in
// field order (fields beyond the texts stay blank).
inline void LoadTable(const torvik::TTableDefinition& definition,
                      const std::vector<std::vector<std::string>>& rows) {
  torvik::CreateTable(definition);
  torvik::TDataFile table;
  table.SetFileName(definition.table_name);
  table.SetExclusive(true);
  table.Open();
  {
    torvik::TBulkLoader loader(table);
    std::vector<uint8_t> record(table.RecordSize());
    for (const std::vector<std::string>& row : rows) {
      table.InitRecord(record);
      uint16_t field = 1;
      for (const std::string& text : row) {
        while (table.GetFieldDesc(torvik::TFieldList::FieldList, field).type_code !=
               torvik::eftString) {
          ++field;
        }
        PutText(table, record, field++, text);
      }
      loader.Append(record);
    }
    loader.Finish();
  }
  table.Close();
}

inline void LoadSubscribers(const std::filesystem::path& directory,
                            const std::vector<SubscriberRow>& rows) {
  std::vector<std::vector<std::string>> texts;
  for (const SubscriberRow& row : rows) {
    texts.push_back({row.numtel, row.name, row.kodul, row.dom, row.korp});
  }
  LoadTable(SubscriberTable(directory), texts);
}

inline void LoadStreets(const std::filesystem::path& directory,
                        const std::vector<StreetRow>& rows) {
  std::vector<std::vector<std::string>> texts;
  for (const StreetRow& row : rows) texts.push_back({row.kodul, row.name});
  LoadTable(StreetTable(directory), texts);
}

// A fresh temporary directory per test, and the default session started
// for it (which starts the engine) and stopped after it (which closes every
// table bound to it and shuts the engine down).
class TablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = "/tmp/torvik-tables-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    Sessions().DefaultSession()->SetActive(true);
  }
  void TearDown() override {
    Sessions().DefaultSession()->SetActive(false);
    std::filesystem::remove_all(directory_);
  }
  const std::filesystem::path& Directory() const { return directory_; }

 private:
  std::filesystem::path directory_;
};

}  // namespace tables::testing
