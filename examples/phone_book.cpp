// phone_book: a small program over the installed Torvik engine.
//
//   phone_book [DIR]
//
// Creates the table phones.DAT in DIR (default: a new folder in the
// temporary directory, removed at the end) with two indexes, appends a few
// records, searches the name index for the nearest key and lists the
// records a filter accepts.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "engine/base/field_types.h"
#include "engine/data/table_creation.h"
#include "tables/TorvikTb.h"

namespace {

struct Phone {
  const char* number;
  const char* name;
  const char* city;
};

torvik::TFieldDescriptor Field(std::string name, uint8_t type_code, uint8_t size) {
  torvik::TFieldDescriptor field;
  field.name = std::move(name);
  field.type_code = type_code;
  field.declared_size = size;
  return field;
}

torvik::TIndexDefinition Index(std::string name, uint16_t field_number, bool primary) {
  torvik::TIndexDefinition index;
  index.primary = primary;
  index.name = std::move(name);
  index.field_numbers = {field_number};
  index.case_insensitive = !primary;
  return index;
}

// phones.DAT: Number, Name, City; the primary index on Number, the
// secondary index "byname" on Name, in any letter case.
void CreatePhoneTable(const std::filesystem::path& directory) {
  torvik::TTableDefinition table;
  table.table_name = (directory / "phones.DAT").string();
  table.fields = {Field("Number", torvik::eftString, 7), Field("Name", torvik::eftString, 40),
                  Field("City", torvik::eftString, 20)};
  table.indexes = {Index("", 1, true), Index("byname", 2, false)};
  torvik::CreateTable(table);
}

void AppendPhones(tables::TTorvikTable& table, const std::vector<Phone>& phones) {
  for (const Phone& phone : phones) {
    table.Append();
    table.FieldByName("Number")->SetAsString(phone.number);
    table.FieldByName("Name")->SetAsString(phone.name);
    table.FieldByName("City")->SetAsString(phone.city);
    table.Post();
  }
}

std::string Describe(tables::TTorvikTable& table) {
  return table.FieldByName("Number")->AsString() + " " + table.FieldByName("Name")->AsString() +
         " (" + table.FieldByName("City")->AsString() + ")";
}

int Run(const std::filesystem::path& directory) {
  CreatePhoneTable(directory);

  tables::Sessions().DefaultSession()->SetActive(true);
  tables::TTorvikTable table;
  table.SetName("Phones");
  table.SetDatabaseName(directory.string());
  table.SetTableName("phones.DAT");
  table.SetIndexName("byname");
  table.Open();
  AppendPhones(table, {{"2150001", "Nilsen Kari", "Bergen"},
                       {"2150002", "Berg Ola", "Oslo"},
                       {"2150003", "Pettersen Anne", "Bergen"},
                       {"2150004", "Olsen Per", "Tromso"},
                       {"2150005", "Hansen Liv", "Bergen"}});
  std::cout << "records: " << table.RecordCount() << "\n";

  // The first name equal to or after "ol", in any letter case.
  table.SeekNearest({platform::Variant("ol")});
  std::cout << "nearest to \"ol\": " << Describe(table) << "\n";

  table.SetFilterText("City = 'Bergen'");
  table.SetFiltered(true);
  std::cout << "in Bergen, by name:\n";
  for (table.First(); !table.Eof(); table.Next()) std::cout << "  " << Describe(table) << "\n";
  table.Close();
  tables::Sessions().DefaultSession()->SetActive(false);
  return EXIT_SUCCESS;
}

// A new folder in the temporary directory, removed with what it holds.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "phone_book-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder");
    path_ = pattern;
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::cerr << "usage: phone_book [DIR]\n";
    return 2;
  }
  try {
    if (argc == 2) return Run(argv[1]);
    const ScratchFolder scratch;
    return Run(scratch.Path());
  } catch (const std::exception& error) {
    std::cerr << "phone_book: " << error.what() << "\n";
    return EXIT_FAILURE;
  }
}
