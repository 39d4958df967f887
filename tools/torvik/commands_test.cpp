// The commands end to end, on small tables in a fresh temporary directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "tools/torvik/command_testing.h"
#include "tools/torvik/command_tree.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

using command_testing::RunResult;

// Gives each test an empty directory of its own and runs the tool in the test's process. Tables
// are named by their path without an extension, and files made on the way, such as the schema,
// stay beside them.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "torvik-cli-XXXXXX").string();
    // mkdtemp replaces the X characters in the buffer itself, so the directory's real name is in
    // pattern only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  void WriteFile(const std::string& name, std::string_view text) const {
    // Binary mode keeps the "\r\n" line ends and non-UTF-8 bytes of the CSV texts as the tests
    // spell them.
    std::ofstream(Path(name), std::ios::binary) << text;
  }

  // Standard output goes to the device when one is given, else into out.
  RunResult Run(std::vector<std::string> args, std::string_view input = {},
                std::streambuf* device = nullptr) const {
    return command_testing::RunCommand(std::move(args), input, device);
  }

  // Leaves the schema as TABLE.json beside the table; several tests use that file again for create
  // or repair. ASSERT_EQ returns from this helper only, so the calling test goes on after a failed
  // create.
  void CreateTable(const std::string& table, std::string_view schema) const {
    WriteFile(table + ".json", schema);
    const RunResult created = Run({"create", Path(table), "--schema", Path(table + ".json")});
    ASSERT_EQ(created.status, 0) << created.err;
  }

  fs::path dir_;
};

// Twenty fields, which a test below reads by position (3 is Photo, 10 Count, 13 Exact, 19 Big), so
// a new one belongs at the end. The failure tests lean on its limits: Name is required, Count
// stops at 1000, and ByCount allows a pair of Count and Name once.
constexpr std::string_view kEveryTypeSchema = R"({
  "locale": {"language": 1049, "sort": 0},
  "blobBlockSize": 256,
  "fields": [
    {"name": "Id", "type": "autoinc"},
    {"name": "Name", "type": "string", "size": 30, "required": true},
    {"name": "Born", "type": "date"},
    {"name": "Photo", "type": "graphic"},
    {"name": "Notes", "type": "memo"},
    {"name": "Blob", "type": "blob"},
    {"name": "Rich", "type": "formattedmemo"},
    {"name": "Typed", "type": "typedbinary"},
    {"name": "Active", "type": "boolean"},
    {"name": "Small", "type": "smallint"},
    {"name": "Count", "type": "integer", "min": 0, "max": 1000},
    {"name": "Ratio", "type": "float"},
    {"name": "Price", "type": "money"},
    {"name": "Exact", "type": "bcd", "decimals": 2},
    {"name": "Raw", "type": "bytes", "size": 4},
    {"name": "VarRaw", "type": "varbytes", "size": 6},
    {"name": "At", "type": "time"},
    {"name": "Stamp", "type": "timestamp"},
    {"name": "Small2", "type": "word"},
    {"name": "Big", "type": "longword"}
  ],
  "indexes": [
    {"primary": true, "fields": ["Id"]},
    {"name": "ByName", "fields": ["Name"], "caseInsensitive": true, "compression": "prefix"},
    {"name": "ByCount", "fields": ["Count", "Name"], "unique": true,
     "descendingFields": ["Name"]}
  ]
})";

// Written just as export writes it, since the round trip is compared byte for byte: Exact has its
// two decimals and lines end in "\r\n". The first row has a comma and a line break inside one cell
// and the top values of Small2 and Big, the second is mostly null, the third has a leap day.
constexpr std::string_view kEveryTypeCsv =
    "Id,Name,Born,Photo,Notes,Blob,Rich,Typed,Active,Small,Count,Ratio,Price,Exact,Raw,VarRaw,At,"
    "Stamp,Small2,Big\r\n"
    "1,Иванов Иван,1970-05-17,R0lGODlh,\"Строка 1\r\nСтрока, 2\",AAEC,,,true,-5,10,0.25,12.5,"
    "-3.75,AQIDBA==,AAAAAAAA,08:30:00,2024-03-01T13:05:00.250,65535,4294967295\r\n"
    "2,\"Пётр \"\"Первый\"\"\",,,,,,,false,,20,,,,,,,,,\r\n"
    "3,ёлка,2000-02-29,,,,,,,,30,-1e+100,,0.00,,,23:59:59,,,\r\n";

TEST_F(CommandsTest, CreateFromEverySchemaTypeAndInfoShowsIt) {
  CreateTable("all", kEveryTypeSchema);
  const RunResult info = Run({"info", Path("all"), "--json"});
  ASSERT_EQ(info.status, 0) << info.err;
  const auto json = nlohmann::json::parse(info.out);
  ASSERT_EQ(json["fields"].size(), 20u);
  EXPECT_EQ(json["fields"][0]["type"], "autoinc");
  EXPECT_EQ(json["fields"][3]["type"], "graphic");
  EXPECT_EQ(json["fields"][13]["decimals"], 2);
  // The schema gives the limit as a JSON number; info shows it as text, in the form a CSV cell
  // has.
  EXPECT_EQ(json["fields"][10]["max"], "1000");
  EXPECT_EQ(json["fields"][19]["type"], "longword");
  EXPECT_EQ(json["blobBlockSize"], 256);
  EXPECT_EQ(json["locale"]["language"], 1049);
  EXPECT_EQ(json["indexes"][1]["name"], "ByName");
  EXPECT_EQ(json["indexes"][1]["compression"], "prefix");
  EXPECT_TRUE(json["indexes"][1]["caseInsensitive"].get<bool>());
  EXPECT_EQ(json["indexes"][2]["descendingFields"], nlohmann::json::array({"Name"}));
  // The .BLB file is there because the schema has BLOB fields; the replacement at the end of the
  // test has none.
  EXPECT_TRUE(json["fileSizes"].contains("all.BLB"));

  // An existing table is replaced only when asked.
  const RunResult again = Run({"create", Path("all"), "--schema", Path("all.json")});
  // Status 3 is a command that could not do its work, as opposed to 2 for a wrong command line.
  EXPECT_EQ(again.status, 3);
  EXPECT_NE(again.err.find("--force"), std::string::npos);
  EXPECT_EQ(Run({"create", Path("all"), "--schema", Path("all.json"), "--force"}).status, 0);
  // A new table without BLOB fields leaves no BLOB file of the old one.
  WriteFile("plain.json", R"({"fields": [{"name": "A", "type": "integer"}]})");
  EXPECT_EQ(Run({"create", Path("all"), "--schema", Path("plain.json"), "--force"}).status, 0);
  EXPECT_FALSE(fs::exists(Path("all.BLB")));
  EXPECT_EQ(Run({"verify", Path("all")}).status, 0);
}

TEST_F(CommandsTest, SchemaDefaultsAndLimitsAreWrittenAndShownTheToolsWay) {
  // Defaults and limits may be JSON text or numbers: F has the number 1.5 as its default and the
  // text "100.25" as its maximum.
  CreateTable("d", R"({"locale": {"language": 1049, "sort": 0}, "fields": [
    {"name": "N", "type": "string", "size": 5},
    {"name": "D", "type": "date", "default": "2020-01-02", "min": "2000-01-01"},
    {"name": "F", "type": "float", "default": 1.5, "max": "100.25"},
    {"name": "S", "type": "timestamp", "default": "2024-02-29T08:30:00"}]})");
  const auto info = nlohmann::json::parse(Run({"info", Path("d"), "--json"}).out);
  EXPECT_EQ(info["fields"][1]["default"], "2020-01-02");
  EXPECT_EQ(info["fields"][1]["min"], "2000-01-01");
  EXPECT_EQ(info["fields"][2]["default"], "1.5");
  EXPECT_EQ(info["fields"][2]["max"], "100.25");
  EXPECT_EQ(info["fields"][3]["default"], "2024-02-29T08:30:00");
  // Only column N is given, so D, F and S take their defaults; the export that follows shows all
  // three filled in.
  ASSERT_EQ(Run({"import", Path("d"), "-"}, "N\r\na\r\n").status, 0);
  EXPECT_EQ(Run({"export", Path("d")}).out, "N,D,F,S\r\na,2020-01-02,1.5,2024-02-29T08:30:00\r\n");
  // One day below the minimum 2000-01-01. The refusal comes from the engine, so the message has
  // its error number: 9730 here, while other tests meet 9731 above a maximum and 9732 for a
  // missing required value.
  const RunResult below = Run({"import", Path("d"), "-"}, "N,D\r\nb,1999-12-31\r\n");
  EXPECT_EQ(below.status, 3);
  EXPECT_NE(below.err.find("Torvik Engine Error # 9730"), std::string::npos) << below.err;
}

TEST_F(CommandsTest, ImportThenExportGivesTheSameCsv) {
  CreateTable("all", kEveryTypeSchema);
  WriteFile("all.csv", kEveryTypeCsv);
  const RunResult imported = Run({"import", Path("all"), Path("all.csv")});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.out, "imported 3 records\n");
  // Named with its extension here and without it elsewhere; both find the same table.
  const RunResult exported = Run({"export", Path("all.DAT")});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out, kEveryTypeCsv);
  EXPECT_EQ(Run({"verify", Path("all")}).status, 0);

  // Standard input, another encoding for the CSV, subsets and filters.
  const RunResult koi8 = Run({"export", Path("all"), "--fields", "Name,Count", "--encoding",
                              "koi8-r", "--filter", "Count >= 20"});
  ASSERT_EQ(koi8.status, 0) << koi8.err;
  // Count is 10, 20 and 30 in the three rows, so the filter drops the first. The names are
  // expected as KOI8-R bytes, while the quoting stays as in the UTF-8 export.
  EXPECT_EQ(koi8.out,
            "Name,Count\r\n\"\xF0\xA3\xD4\xD2 \"\"\xF0\xC5\xD2\xD7\xD9\xCA\"\"\",20\r\n"
            "\xA3\xCC\xCB\xC1,30\r\n");
  // Photo, Notes, Blob, Rich and Typed go, which leaves 15 of the 20 columns.
  const RunResult no_blobs = Run({"export", Path("all"), "--no-blobs", "--filter", "Id = 2"});
  EXPECT_EQ(no_blobs.out,
            "Id,Name,Born,Active,Small,Count,Ratio,Price,Exact,Raw,VarRaw,At,Stamp,Small2,Big\r\n"
            "2,\"Пётр \"\"Первый\"\"\",,false,,20,,,,,,,,,\r\n");
}

// Filters, --set, CSV and schemas write dates and numbers one way, on a
// ru-RU table whose own formats are "17.05.1970" and "0,25".
TEST_F(CommandsTest, DatesAndNumbersHaveOneFormEverywhere) {
  CreateTable("all", kEveryTypeSchema);
  WriteFile("all.csv", kEveryTypeCsv);
  ASSERT_EQ(Run({"import", Path("all"), Path("all.csv")}).status, 0);
  // Each filter accepts one of the three rows. Comparisons also show that a null matches neither
  // way: Born is null in row 2, yet `Born > '1999-12-31'` gives row 3 alone.
  const struct {
    std::string filter;
    std::string ids;
  } filters[] = {
      {"Born = '1970-05-17'", "1"},
      {"Born > '1999-12-31'", "3"},
      {"At = '08:30:00'", "1"},
      {"At >= '23:59:59'", "3"},
      {"Stamp = '2024-03-01 13:05:00.250'", "1"},
      {"Stamp = '2024-03-01T13:05:00.250'", "1"},
      {"Ratio = 0.25", "1"},
      {"Ratio < -1.5", "3"},
      {"Price = 12.5", "1"},
      {"Exact = -3.75", "1"},
      {"Exact > -3.8 and Exact < -3.7", "1"},
  };
  for (const auto& c : filters) {
    const RunResult result = Run({"export", Path("all"), "--fields", "Id", "--filter", c.filter});
    EXPECT_EQ(result.status, 0) << c.filter << result.err;
    EXPECT_EQ(result.out, "Id\r\n" + c.ids + "\r\n") << c.filter;
  }
  // The table's own formats are not taken in their place.
  for (const char* filter : {"Born = '17.05.1970'", "Born = '5/17/1970'", "Ratio = '0,25'"}) {
    // A date or number in the table's own format has to fail with status 3; an empty result with
    // status 0 would hide the mistake.
    EXPECT_EQ(Run({"export", Path("all"), "--filter", filter}).status, 3) << filter;
  }

  // One --set takes all three settings. Exact is set to 0.5 and comes back as 0.50, since the
  // field has two decimals.
  const RunResult updated = Run({"update", Path("all"), "--filter", "Born = '2000-02-29'", "--set",
                                 "Born=2001-02-03", "Ratio=1.5", "Exact=0.5"});
  ASSERT_EQ(updated.status, 0) << updated.err;
  EXPECT_EQ(Run({"export", Path("all"), "--fields", "Born,Ratio,Exact", "--filter", "Id = 3"}).out,
            "Born,Ratio,Exact\r\n2001-02-03,1.5,0.50\r\n");
}

TEST_F(CommandsTest, FailedImportNamesTheCellAndLeavesTheTable) {
  CreateTable("all", kEveryTypeSchema);
  WriteFile("all.csv", kEveryTypeCsv);
  ASSERT_EQ(Run({"import", Path("all"), Path("all.csv")}).status, 0);
  const std::string before = Run({"export", Path("all")}).out;

  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Name,Count\r\nA,1\r\nB,x\r\n", "line 3: field \"Count\": 'x' is not an integer"},
      {"Name,Count\r\nA,1\r\nB,5000\r\n", "line 3: Torvik Engine Error # 9731"},
      {"Name,Count\r\nA,1\r\n,2\r\n", "line 3: Torvik Engine Error # 9732"},
      {"Name,Colour\r\n", "line 1: column 2 \"Colour\" is not a field"},
      {"Name,Count\r\nA,1,2\r\n", "line 2: 3 cells where the header has 2"},
      {"Name,Count\r\n\"A,1\r\n", "line 2, column 1: a quoted field that is never closed"},
      // Passes every check, but its key is taken: the append fails half-way.
      {"Name,Count\r\nNew,40\r\nИванов Иван,10\r\n", "line 3: Torvik Engine Error # 9729"},
  };
  for (const auto& [csv, message] : cases) {
    // A single dash reads the CSV from standard input, so no file has to be written for each case.
    RunResult failed = Run({"import", Path("all"), "-"}, csv);
    EXPECT_EQ(failed.status, 3) << csv;
    EXPECT_NE(failed.err.find(message), std::string::npos) << failed.err;
    EXPECT_EQ(Run({"export", Path("all")}).out, before) << csv;
  }
  EXPECT_EQ(Run({"verify", Path("all")}).status, 0);
  // No backup directory is left behind.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename().string().find("backup"), std::string::npos);
  }
}

TEST_F(CommandsTest, ImportTakesTheCsvFilesEditorsWriteAndSaysWhatIsWrongWithOthers) {
  CreateTable("all", kEveryTypeSchema);
  // The cases share one table: accepted files add their rows, refused ones must add none. Blank
  // lines at the end of a file are let pass, but one between rows is an error.
  const struct {
    std::string_view csv;
    std::vector<std::string> options;
    std::string_view message;  // empty: imported
  } cases[] = {
      {"Name,Count\r\nA,1\r\n\r\n", {}, ""},
      {"\xEF\xBB\xBFName,Count\r\nB,2\r\n", {}, ""},
      {"\xEF\xBB\xBF\"Name\",Count\nC,3\n\n\n", {}, ""},
      {"Name,Count\r\n\xC4\xE0,4\r\n", {"--encoding", "windows-1251"}, ""},
      {"Name,Count\r\nD,5\r\n\xC4\xE0,6\r\n",
       {},
       "torvik: line 3, column 1: the text is not valid UTF-8; name the file's encoding with "
       "--encoding, for example --encoding windows-1251\n"},
      {"\xEF\xBB\xBFName,Count\r\nE,7\r\n",
       {"--encoding", "windows-1251"},
       "torvik: line 1: the file begins with a UTF-8 byte-order mark: it is UTF-8 text, not code "
       "page 1251 as --encoding says\n"},
      {"Name,Count\r\nF,8\r\n\r\nG,9\r\n", {}, "line 3: a blank line where the header has 2 cells"},
      {"Name,Exact\r\nH,99999999999999999999\r\n",
       {},
       "line 2: field \"Exact\": '99999999999999999999' is too large for the field"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"import", Path("all"), "-"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult result = Run(args, c.csv);
    if (c.message.empty()) {
      EXPECT_EQ(result.status, 0) << c.csv << result.err;
    } else {
      EXPECT_EQ(result.status, 3) << c.csv;
      EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
  }
  // Only the rows of the four accepted files. D and F stood in good lines ahead of a bad one and
  // must be missing, and the name sent in windows-1251 comes back as UTF-8.
  EXPECT_EQ(Run({"export", Path("all"), "--fields", "Name,Count"}).out,
            "Name,Count\r\nA,1\r\nB,2\r\nC,3\r\nДа,4\r\n");

  // A file that cannot be opened says why.
  const RunResult missing = Run({"import", Path("all"), Path("none.csv")});
  EXPECT_EQ(missing.status, 3);
  // The whole of standard error is compared, so nothing may be written besides this line with the
  // system's reason.
  EXPECT_EQ(missing.err,
            "torvik: cannot read " + Path("none.csv") + ": No such file or directory\n");
}

// XOR with a mask other than zero changes the byte whatever it was, and a second flip restores it.
// A file stream has one position for reading and writing, so the write needs its own seek back to
// the offset. Opening for both without truncation keeps the rest of the file.
void FlipByte(const std::string& path, std::streamoff offset) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(offset);
  const char byte = static_cast<char>(file.get() ^ 0x5A);
  file.seekp(offset);
  file.put(byte);
}

TEST_F(CommandsTest, VerifyNamesDamage) {
  const RunResult demo = Run({"demo", dir_.string(), "--subscribers", "300"});
  ASSERT_EQ(demo.status, 0) << demo.err;
  // The tables are checked before the damage, so that the problems found later can only come from
  // it.
  EXPECT_EQ(Run({"verify", Path("base2")}).status, 0);

  // A flipped byte in the first page of the index file.
  fs::copy_file(Path("base2.DAT"), Path("flip.DAT"));
  // The index file is copied under the same new name, as the tool looks for it beside the data
  // file. Each kind of damage gets its own copies.
  fs::copy_file(Path("base2.IDX"), Path("flip.IDX"));
  FlipByte(Path("flip.IDX"), 4096 + 40);
  RunResult flipped = Run({"verify", Path("flip")});
  // Status 1 says the check ran and found problems; 3 would mean it could not be made.
  EXPECT_EQ(flipped.status, 1) << flipped.out << flipped.err;
  EXPECT_NE(flipped.out.find("problem"), std::string::npos);

  // A data file cut inside its last record.
  fs::copy_file(Path("base2.DAT"), Path("cut.DAT"));
  fs::copy_file(Path("base2.IDX"), Path("cut.IDX"));
  // Ten bytes less leave the last record incomplete while the records before it keep their places.
  fs::resize_file(Path("cut.DAT"), fs::file_size(Path("cut.DAT")) - 10);
  RunResult cut = Run({"verify", Path("cut")});
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.out.find("Torvik Engine Error # "), std::string::npos) << cut.out;

  // A BLOB chain whose first block header is damaged.
  fs::copy_file(Path("banners.DAT"), Path("blob.DAT"));
  fs::copy_file(Path("banners.IDX"), Path("blob.IDX"));
  fs::copy_file(Path("banners.BLB"), Path("blob.BLB"));
  // Changes the 18 bytes from 512 to 529, so no part of the header keeps its value.
  for (std::streamoff offset = 512; offset < 512 + 18; ++offset) FlipByte(Path("blob.BLB"), offset);
  RunResult broken = Run({"verify", Path("blob")});
  EXPECT_EQ(broken.status, 1) << broken.out << broken.err;
}

TEST_F(CommandsTest, DemoWritesTheDirectorysTables) {
  const RunResult demo = Run({"demo", dir_.string(), "--subscribers", "500", "--seed", "3"});
  ASSERT_EQ(demo.status, 0) << demo.err;
  for (const char* table : {"street", "base2", "banners"}) {
    const RunResult verified = Run({"verify", Path(table)});
    EXPECT_EQ(verified.status, 0) << table << verified.out;
  }
  const auto base2 = nlohmann::json::parse(Run({"info", Path("base2"), "--json"}).out);
  EXPECT_EQ(base2["records"], 500);
  EXPECT_EQ(base2["locale"]["language"], 1049);
  // Collects each index's key fields as one text joined by semicolons, for example
  // "kodul;dom;korp", so an index can be looked for without relying on its name or place.
  std::vector<std::string> field_lists;
  bool name_index_ignores_case = false;
  for (const auto& index : base2["indexes"]) {
    std::string fields;
    for (const auto& field : index["fields"]) {
      fields += (fields.empty() ? "" : ";") + field.get<std::string>();
    }
    field_lists.push_back(fields);
    if (fields == "Name") name_index_ignores_case = index["caseInsensitive"].get<bool>();
  }
  // The primary index comes first in the list info gives.
  EXPECT_EQ(field_lists[0], "id");
  EXPECT_NE(std::find(field_lists.begin(), field_lists.end(), "Numtel"), field_lists.end());
  EXPECT_NE(std::find(field_lists.begin(), field_lists.end(), "kodul;dom;korp"), field_lists.end());
  EXPECT_TRUE(name_index_ignores_case);

  const auto street = nlohmann::json::parse(Run({"info", Path("street"), "--json"}).out);
  EXPECT_EQ(street["records"], 400);
  EXPECT_EQ(street["indexes"][1]["name"], "indkodul");
  // Unlike the Name index of base2, this one tells letter cases apart.
  EXPECT_FALSE(street["indexes"][1]["caseInsensitive"].get<bool>());
  EXPECT_EQ(street["indexes"][1]["fields"], nlohmann::json::array({"KODUL"}));

  const RunResult banners = Run({"export", Path("banners"), "--fields", "Text"});
  EXPECT_NE(banners.out.find("Лорнская ГТС\r\n"), std::string::npos);
  // The same seed writes the same tables.
  const fs::path other = dir_ / "again";
  // The test does not make the directory `again`, so demo has to create it.
  ASSERT_EQ(Run({"demo", other.string(), "--subscribers", "500", "--seed", "3"}).status, 0);
  // Compared as exported text: the same seed and the same number of subscribers must give the same
  // rows in the same order.
  EXPECT_EQ(Run({"export", (other / "base2").string()}).out, Run({"export", Path("base2")}).out);
}

// A table of people with a primary index, a unique and a plain secondary
// index; its rows in CSV.
constexpr std::string_view kPeopleSchema = R"({
  "locale": {"language": 1049, "sort": 0},
  "fields": [
    {"name": "Id", "type": "autoinc"},
    {"name": "Numtel", "type": "string", "size": 7},
    {"name": "Name", "type": "string", "size": 40},
    {"name": "House", "type": "integer"}
  ],
  "indexes": [
    {"primary": true, "fields": ["Id"]},
    {"name": "ByNumtel", "fields": ["Numtel"], "unique": true},
    {"name": "ByName", "fields": ["Name"], "caseInsensitive": true}
  ]
})";

// Enough rows for trees of more than one level.
std::string PeopleCsv(int rows) {
  std::string csv = "Numtel,Name,House\r\n";
  for (int i = 0; i < rows; ++i) {
    // The numbers have seven digits and differ from row to row, as the unique ByNumtel needs: 7919
    // shares no factor with 9000000, so remainders repeat only after 9000000 rows. Row 0 gets
    // 1000000 and row 1 gets 1007919. Names repeat after 97 rows and houses after 13, which gives
    // the other indexes equal keys.
    csv += std::to_string(1000000 + (i * 7919) % 9000000) + ",Имя " + std::to_string(i % 97) + "," +
           std::to_string(i % 13) + "\r\n";
  }
  return csv;
}

// The primary index has no name and appears as an empty text; the engine's own "Sys Deleted" is
// listed as well.
std::vector<std::string> IndexNames(const nlohmann::json& info) {
  std::vector<std::string> names;
  for (const auto& index : info["indexes"]) names.push_back(index["name"]);
  return names;
}

TEST_F(CommandsTest, IndexAddDropAndRebuildLeaveTheTableSound) {
  CreateTable("people", kPeopleSchema);
  WriteFile("people.csv", PeopleCsv(400));
  ASSERT_EQ(Run({"import", Path("people"), Path("people.csv")}).status, 0);
  const std::string records = Run({"export", Path("people")}).out;

  // The key field is given as "house" and found as House: names match whatever their letter case,
  // and info shows the spelling of the table.
  const RunResult added = Run({"index", "add", Path("people"), "--name", "ByHouse", "--fields",
                               "house;Name", "--descending", "--compression", "both"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "added index ByHouse to " + Path("people.DAT") + ": 400 records\n");
  EXPECT_EQ(Run({"verify", Path("people")}).status, 0);
  auto info = nlohmann::json::parse(Run({"info", Path("people"), "--json"}).out);
  // Three indexes from the schema, the new one and "Sys Deleted". The new one stands at place 3,
  // ahead of "Sys Deleted".
  ASSERT_EQ(info["indexes"].size(), 5u);
  EXPECT_EQ(info["indexes"][3]["name"], "ByHouse");
  EXPECT_EQ(info["indexes"][3]["fields"], nlohmann::json::array({"House", "Name"}));
  EXPECT_TRUE(info["indexes"][3]["descending"].get<bool>());
  EXPECT_EQ(info["indexes"][3]["compression"], "both");

  // Dropped by another spelling than its own, ByName.
  const RunResult dropped = Run({"index", "drop", Path("people"), "byname"});
  ASSERT_EQ(dropped.status, 0) << dropped.err;
  EXPECT_EQ(Run({"verify", Path("people")}).status, 0);
  info = nlohmann::json::parse(Run({"info", Path("people"), "--json"}).out);
  EXPECT_EQ(IndexNames(info), (std::vector<std::string>{"", "ByNumtel", "ByHouse", "Sys Deleted"}));

  const RunResult rebuilt = Run({"index", "rebuild", Path("people")});
  ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
  // Each index is named as it is rebuilt, with Primary standing for the one without a name, then
  // the count follows.
  EXPECT_EQ(rebuilt.out,
            "rebuilt Primary\nrebuilt ByNumtel\nrebuilt ByHouse\nrebuilt Sys Deleted\n" +
                Path("people.DAT") + ": 4 indexes rebuilt\n");
  EXPECT_EQ(Run({"verify", Path("people")}).status, 0);
  // Three changes of the indexes later, the records and their order are still those exported at
  // the start.
  EXPECT_EQ(Run({"export", Path("people")}).out, records);
}

TEST_F(CommandsTest, IndexCommandsRefuseWhatTheEngineRefuses) {
  CreateTable("people", kPeopleSchema);
  // The two rows added share Name and House but not Numtel. They pass the import's unique index
  // and only clash in the index over "Name;House".
  WriteFile("people.csv", PeopleCsv(50) + "9999999,Один,1\r\n9999998,Один,1\r\n");
  ASSERT_EQ(Run({"import", Path("people"), Path("people.csv")}).status, 0);
  // The JSON holds the records, the indexes and the file sizes, so a refused command that left an
  // index behind or made a file grow would show in the comparison.
  const std::string before = Run({"info", Path("people"), "--json"}).out;
  // Status 2 marks what the command line parser refuses, a compression outside its list or a
  // missing subcommand; 3 marks what the command or the engine refuses.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string_view message;
  } cases[] = {
      {{"index", "add", Path("people"), "--name", "X", "--fields", "Colour"}, 3, "names no field"},
      {{"index", "add", Path("people"), "--name", "byname", "--fields", "House"},
       3,
       "Torvik Engine Error # 10027"},
      // Two records share the name: a unique index over it cannot be built.
      {{"index", "add", Path("people"), "--name", "U", "--fields", "Name;House", "--unique"},
       3,
       "Torvik Engine Error # 9729"},
      {{"index", "add", Path("people"), "--name", "X", "--fields", "Name", "--compression", "best"},
       2,
       "--compression"},
      {{"index", "drop", Path("people"), "Primary"}, 3, "Torvik Engine Error # 10055"},
      {{"index", "drop", Path("people"), "Nothing"}, 3, "the table has no index \"Nothing\""},
      {{"index"}, 2, "subcommand"},
  };
  for (const auto& c : cases) {
    const RunResult result = Run(c.args);
    EXPECT_EQ(result.status, c.status) << c.args[1] << " " << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(Run({"info", Path("people"), "--json"}).out, before);
  }
  EXPECT_EQ(Run({"verify", Path("people")}).status, 0);
}

TEST_F(CommandsTest, ImportIntoAnEmptyTableEqualsRowByRowImport) {
  const std::string csv = PeopleCsv(600);
  CreateTable("bulk", kPeopleSchema);
  WriteFile("people.csv", csv);
  ASSERT_EQ(Run({"import", Path("bulk"), Path("people.csv")}).status, 0);

  // The first row makes the table non-empty, so the rest go in one by one.
  CreateTable("rows", kPeopleSchema);
  // The inner find gives the end of the header and the outer one the end of the first row; the
  // added 2 steps over "\r\n" each time. The result is where the second row starts.
  const size_t second_row = csv.find("\r\n", csv.find("\r\n") + 2) + 2;
  WriteFile("first.csv", csv.substr(0, second_row));
  // The header is repeated in front of the remaining rows, as each CSV file needs its own. One of
  // the 600 rows is in the other file, hence 599 imported.
  WriteFile("rest.csv", csv.substr(0, csv.find("\r\n") + 2) + csv.substr(second_row));
  ASSERT_EQ(Run({"import", Path("rows"), Path("first.csv")}).status, 0);
  ASSERT_EQ(Run({"import", Path("rows"), Path("rest.csv")}).out, "imported 599 records\n");

  for (const char* table : {"bulk", "rows"}) {
    const RunResult verified = Run({"verify", Path(table)});
    EXPECT_EQ(verified.status, 0) << table << verified.out;
  }
  // However the rows went in, they must come out the same, record IDs included.
  EXPECT_EQ(Run({"export", Path("bulk")}).out, Run({"export", Path("rows")}).out);
  auto bulk = nlohmann::json::parse(Run({"info", Path("bulk"), "--json"}).out);
  auto rows = nlohmann::json::parse(Run({"info", Path("rows"), "--json"}).out);
  // Compares the indexes' descriptions; that the trees themselves are right is what verify has
  // shown above.
  EXPECT_EQ(bulk["indexes"], rows["indexes"]);
  EXPECT_EQ(bulk["records"], 600);
  // Trees built bottom-up are packed full.
  EXPECT_LE(bulk["fileSizes"]["bulk.IDX"], rows["fileSizes"]["rows.IDX"]);

  // Equal numbers in the unique index fail the build at the end; the table
  // stays empty.
  CreateTable("twice", kPeopleSchema);
  const RunResult failed =
      Run({"import", Path("twice"), "-"}, "Numtel,Name\r\n1234567,A\r\n7654321,B\r\n1234567,C\r\n");
  EXPECT_EQ(failed.status, 3);
  EXPECT_NE(failed.err.find("Torvik Engine Error # 9729"), std::string::npos) << failed.err;
  // The two good numbers are gone as well, and the table is sound and not merely empty.
  EXPECT_EQ(Run({"verify", Path("twice")}).out, Path("twice.DAT") + ": sound, 0 records\n");
  auto twice = nlohmann::json::parse(Run({"info", Path("twice"), "--json"}).out);
  // The failed build must not cost the table an index: the three of the schema and "Sys Deleted"
  // are still listed.
  EXPECT_EQ(IndexNames(twice), (std::vector<std::string>{"", "ByNumtel", "ByName", "Sys Deleted"}));
}

// The backup directory repair made beside the table.
fs::path BackupDirectory(const fs::path& dir, const std::string& table) {
  // rfind with position 0 tests only the start of the name, so this is a prefix check. With no
  // such directory the result is an empty path, which callers test with empty().
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind(table + ".DAT.backup-", 0) == 0) return entry.path();
  }
  return {};
}

std::string ReadFile(const fs::path& path) {
  // Binary, so that comparing two results compares the files byte for byte. A file that cannot be
  // opened reads as an empty text.
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST_F(CommandsTest, RepairRebuildsADamagedIndexFileAndKeepsTheOldFiles) {
  CreateTable("people", kPeopleSchema);
  WriteFile("people.csv", PeopleCsv(400));
  ASSERT_EQ(Run({"import", Path("people"), Path("people.csv")}).status, 0);
  const std::string records = Run({"export", Path("people")}).out;
  // Flips 16 bytes, offsets 12312 to 12327, inside one 4096-byte stretch of the index file; the
  // data file is left alone, so the records can be read in full.
  for (std::streamoff offset = 3 * 4096 + 24; offset < 3 * 4096 + 40; ++offset) {
    FlipByte(Path("people.IDX"), offset);
  }
  ASSERT_EQ(Run({"verify", Path("people")}).status, 1);
  // Kept to show that the backup holds the files as they were before the repair, damage included.
  const std::string damaged = ReadFile(Path("people.IDX"));

  const RunResult repaired = Run({"repair", Path("people")});
  ASSERT_EQ(repaired.status, 0) << repaired.err;
  EXPECT_NE(repaired.out.find("found: "), std::string::npos) << repaired.out;
  // All 400 records are counted again, although the index file was damaged.
  EXPECT_NE(repaired.out.find("repaired, 400 records"), std::string::npos) << repaired.out;
  const RunResult verified = Run({"verify", Path("people")});
  EXPECT_EQ(verified.status, 0) << verified.out;
  // Repair must give back the same rows in the same order as before the damage.
  EXPECT_EQ(Run({"export", Path("people")}).out, records);
  const fs::path backup = BackupDirectory(dir_, "people");
  ASSERT_FALSE(backup.empty());
  EXPECT_NE(repaired.out.find(backup.string()), std::string::npos);
  EXPECT_EQ(ReadFile(backup / "people.IDX"), damaged);
  EXPECT_TRUE(fs::exists(backup / "people.DAT"));
}

// The first cell of every row after the header.
std::vector<std::string> FirstCells(const std::string& csv) {
  // Splits at "\n" and cuts at the first comma, which also removes the "\r" of the line end. That
  // works for rows with several columns and no quoted line breaks, as the people table has them.
  std::vector<std::string> cells;
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) cells.push_back(line.substr(0, line.find(',')));
  return cells;
}

TEST_F(CommandsTest, DamagedSlotsAreNoRowsAndRepairDropsThem) {
  std::string without_primary(kPeopleSchema);
  const std::string primary = R"({"primary": true, "fields": ["Id"]},)";
  // The text erased has to match the schema above to the character. If it did not, find would give
  // npos and erase would throw, so the second round cannot silently test the same schema twice.
  without_primary.erase(without_primary.find(primary), primary.size());
  for (const std::string_view schema : {kPeopleSchema, std::string_view(without_primary)}) {
    const bool with_primary = schema == kPeopleSchema;
    SCOPED_TRACE(with_primary ? "primary index" : "no primary index");
    // Both rounds use the same file names, so the second starts from an emptied directory.
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    CreateTable("people", schema);
    WriteFile("people.csv", PeopleCsv(400));
    ASSERT_EQ(Run({"import", Path("people"), Path("people.csv")}).status, 0);
    const std::vector<std::string> ids = FirstCells(Run({"export", Path("people")}).out);
    ASSERT_EQ(ids.size(), 400u);

    // The second 4096-byte page of the data file zeroed, as a write that never
    // reached the disk leaves it: every slot whose status and own number lie
    // in it is damaged. Record IDs follow the slots.
    const auto info = nlohmann::json::parse(Run({"info", Path("people"), "--json"}).out);
    // The record size comes from info and not from a constant, so the reckoning below follows the
    // schema.
    const size_t record_size = info["recordSize"];
    // Slots start after the 127-byte header and 768 bytes for each field: with four fields at 127
    // + 3072 = 3199.
    const size_t first_slot = 127 + 768 * info["fields"].size();
    std::set<std::string> damaged;
    for (size_t n = 1; n <= 400; ++n) {
      const size_t at = first_slot + (n - 1) * record_size;
      // A slot counts as damaged when its first 5 bytes, the status and its own number, lie in
      // bytes 4096 to 8191. A slot that begins just before 4096 keeps both and still counts as a
      // record.
      if (at >= 4096 && at + 5 <= 8192) damaged.insert(std::to_string(n));
    }
    ASSERT_FALSE(damaged.empty());
    {
      // Opened for reading and writing without truncation, so the zeros replace bytes in place and
      // the file keeps its length.
      std::fstream data(Path("people.DAT"), std::ios::in | std::ios::out | std::ios::binary);
      data.seekp(4096);
      data.write(std::string(4096, '\0').data(), 4096);
    }
    std::vector<std::string> live;
    // copy_if keeps the order of ids, so live can be compared directly with exports in the
    // records' natural order.
    std::copy_if(ids.begin(), ids.end(), std::back_inserter(live),
                 [&](const std::string& id) { return !damaged.contains(id); });

    // No walk shows them: the slot walk, the cursor's natural order (a filter
    // every zeroed slot's record ID 0 passes) and an index's order.
    const std::string exported = Run({"export", Path("people")}).out;
    EXPECT_EQ(FirstCells(exported), live);
    EXPECT_EQ(FirstCells(Run({"export", Path("people"), "--filter", "Id < 1000"}).out), live);
    // The index gives another order than the slots. Both lists are sorted as text before
    // comparing, which checks which records appear and not their order.
    std::vector<std::string> by_name =
        FirstCells(Run({"export", Path("people"), "--index", "ByName"}).out);
    std::sort(by_name.begin(), by_name.end());
    std::vector<std::string> sorted_live = live;
    std::sort(sorted_live.begin(), sorted_live.end());
    EXPECT_EQ(by_name, sorted_live);

    // Although the walks pass over the damaged slots without a word, verify has to name each of
    // them.
    const RunResult verified = Run({"verify", Path("people")});
    EXPECT_EQ(verified.status, 1);
    for (const std::string& n : damaged) {
      EXPECT_NE(verified.out.find("record " + n + " is damaged"), std::string::npos) << n;
    }
    const RunResult repaired = Run({"repair", Path("people")});
    ASSERT_EQ(repaired.status, 0) << repaired.err;
    EXPECT_EQ(Run({"verify", Path("people")}).out,
              Path("people.DAT") + ": sound, " + std::to_string(live.size()) + " records\n");
    // Repair drops the damaged slots and nothing else: the export equals the one taken before the
    // repair, record IDs included.
    EXPECT_EQ(Run({"export", Path("people")}).out, exported);
  }
}

TEST_F(CommandsTest, RepairMakesALostIndexFileFromTheSchema) {
  CreateTable("people", kPeopleSchema);
  WriteFile("people.csv", PeopleCsv(300));
  ASSERT_EQ(Run({"import", Path("people"), Path("people.csv")}).status, 0);
  // Taken while the index file still exists, to compare the repaired indexes with the original
  // ones.
  const std::string info = Run({"info", Path("people"), "--json"}).out;
  const std::string records = Run({"export", Path("people")}).out;
  fs::remove(Path("people.IDX"));

  const RunResult without_schema = Run({"repair", Path("people")});
  EXPECT_EQ(without_schema.status, 3);
  // Without an index file repair needs the schema, and the message has to name the option that
  // supplies it.
  EXPECT_NE(without_schema.err.find("--schema"), std::string::npos) << without_schema.err;
  // A schema of other fields makes no index file.
  WriteFile("other.json", R"({"fields": [{"name": "A", "type": "integer"}]})");
  const RunResult other = Run({"repair", Path("people"), "--schema", Path("other.json")});
  EXPECT_EQ(other.status, 3);
  EXPECT_NE(other.err.find("fields are not those"), std::string::npos) << other.err;
  EXPECT_FALSE(fs::exists(Path("people.IDX")));
  // The refusal comes before any change: neither an index file nor a backup directory has been
  // made.
  EXPECT_TRUE(BackupDirectory(dir_, "people").empty());

  const RunResult repaired = Run({"repair", Path("people"), "--schema", Path("people.json")});
  ASSERT_EQ(repaired.status, 0) << repaired.err;
  EXPECT_EQ(Run({"verify", Path("people")}).status, 0);
  EXPECT_EQ(Run({"export", Path("people")}).out, records);
  auto before = nlohmann::json::parse(info);
  auto after = nlohmann::json::parse(Run({"info", Path("people"), "--json"}).out);
  // The schema alone has to bring back the same list of indexes that info showed before the loss.
  EXPECT_EQ(after["indexes"], before["indexes"]);
  EXPECT_EQ(after["records"], 300);
  // With an index file in place, --schema is refused.
  EXPECT_EQ(Run({"repair", Path("people"), "--schema", Path("people.json")}).status, 2);
}

TEST_F(CommandsTest, SeekLandsOnTheNearestKeyAndExportFollowsAnIndex) {
  CreateTable("people", kPeopleSchema);
  // Record IDs follow the order of the rows, 1 to 4. Two names differ only in letter case and two
  // rows share House 12.
  ASSERT_EQ(Run({"import", Path("people"), "-"},
                "Numtel,Name,House\r\n1190000,Борис,5\r\n1200000,Анна,12\r\n1250000,Вера,"
                "12\r\n2000000,анна,3\r\n")
                .status,
            0);
  // A key that is present is found itself; otherwise the search goes to the next greater one:
  // 1200001 lands on 1250000, and "0", below every number, on the first record. A lower-case "в"
  // finds Вера because ByName ignores case.
  const struct {
    std::vector<std::string> search;
    std::string record;
  } cases[] = {
      // The window pads "12" to "120000" before it searches.
      {{"ByNumtel", "120000"}, "2,1200000,Анна,12"},
      {{"ByNumtel", "1200001"}, "3,1250000,Вера,12"},
      {{"ByNumtel", "0"}, "1,1190000,Борис,5"},
      // Beyond the last key the search stands on the last record.
      {{"ByNumtel", "9"}, "4,2000000,анна,3"},
      {{"ByName", "в"}, "3,1250000,Вера,12"},
  };
  for (const auto& c : cases) {
    const RunResult found = Run({"seek", Path("people"), "--index", c.search[0], c.search[1]});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, "Id,Numtel,Name,House\r\n" + c.record + "\r\n") << c.search[1];
  }
  // ByNumtel has a single key field, so a second value is a usage error; an unknown index is a
  // failure.
  EXPECT_EQ(Run({"seek", Path("people"), "--index", "ByNumtel", "1", "2"}).status, 2);
  EXPECT_EQ(Run({"seek", Path("people"), "--index", "Nothing", "1"}).status, 3);

  // Анна and анна are equal keys in this index; record 2 comes out ahead of record 4.
  EXPECT_EQ(Run({"export", Path("people"), "--index", "ByName", "--fields", "Name"}).out,
            "Name\r\nАнна\r\nанна\r\nБорис\r\nВера\r\n");
  // The index sets the order and the filter picks from it: of the four numbers, 1200000 and
  // 1250000 belong to House 12.
  EXPECT_EQ(Run({"export", Path("people"), "--index", "ByNumtel", "--fields", "Id", "--filter",
                 "House = 12"})
                .out,
            "Id\r\n2\r\n3\r\n");

  CreateTable("empty", kPeopleSchema);
  const RunResult nothing = Run({"seek", Path("empty"), "--index", "ByNumtel", "1"});
  // With no record to land on, seek ends with status 1 and writes nothing, not even the header
  // row.
  EXPECT_EQ(nothing.status, 1);
  EXPECT_EQ(nothing.out, "");
}

TEST_F(CommandsTest, DeleteAndUpdateChangeTheRecordsTheFilterAccepts) {
  CreateTable("people", kPeopleSchema);
  WriteFile("people.csv", PeopleCsv(400));
  ASSERT_EQ(Run({"import", Path("people"), Path("people.csv")}).status, 0);
  // The rows neither command below may touch, taken before the first change. It serves as the
  // expected result once houses 3 and 5 are gone.
  const std::string untouched =
      Run({"export", Path("people"), "--filter", "House <> 3 and House <> 5"}).out;

  // 31 of the 400 rows have each house number from 0 to 11.
  const RunResult updated = Run({"update", Path("people"), "--filter", "House = 5", "--set",
                                 "Name=Новое имя", "--set", "House=50"});
  ASSERT_EQ(updated.status, 0) << updated.err;
  // Houses run from 0 to 12, and 400 rows are 30 rounds of 13 and 10 more. Houses 0 to 9 therefore
  // have 31 rows each, 5 among them.
  EXPECT_EQ(updated.out, "31 records updated\n");
  EXPECT_EQ(Run({"export", Path("people"), "--filter", "House = 5"}).out,
            "Id,Numtel,Name,House\r\n");
  std::string rows;
  for (int i = 0; i < 31; ++i) rows += "Новое имя,50\r\n";
  // Reading through ByName shows that the index got the new keys; a stale one would lose rows or
  // show them elsewhere.
  EXPECT_EQ(Run({"export", Path("people"), "--index", "ByName", "--fields", "Name,House",
                 "--filter", "House = 50"})
                .out,
            "Name,House\r\n" + rows);
  EXPECT_EQ(Run({"verify", Path("people")}).status, 0);

  // The 31 rows updated above have House 50 now and are caught by their name; with the 31 of House
  // 3 that makes 62, and 400 - 62 leaves 338.
  const RunResult deleted =
      Run({"delete", Path("people"), "--filter", "House = 3 or Name = 'Новое имя'"});
  ASSERT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_EQ(deleted.out, "62 records deleted\n");
  EXPECT_EQ(Run({"export", Path("people")}).out, untouched);
  EXPECT_EQ(Run({"verify", Path("people")}).out, Path("people.DAT") + ": sound, 338 records\n");

  // A filter that accepts nothing changes nothing, not a byte.
  const std::string data = ReadFile(Path("people.DAT"));
  const std::string index = ReadFile(Path("people.IDX"));
  // Neither filter accepts a row: no house is 99, and the rows that had House 50, the only ones
  // above 12, were deleted just above.
  const struct {
    std::vector<std::string> args;
    std::string out;
  } nothing[] = {
      {{"delete", Path("people"), "--filter", "House = 99"}, "0 records deleted\n"},
      {{"update", Path("people"), "--filter", "House > 12", "--set", "House=1"},
       "0 records updated\n"},
  };
  for (const auto& c : nothing) {
    const RunResult result = Run(c.args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
    // Compares the file itself and not an export, so a rewritten header or counter would show too.
    EXPECT_EQ(ReadFile(Path("people.DAT")), data) << c.args[0];
    EXPECT_EQ(ReadFile(Path("people.IDX")), index) << c.args[0];
  }
}

TEST_F(CommandsTest, UpdateAndDeleteKeepBlobValuesSound) {
  CreateTable("all", kEveryTypeSchema);
  WriteFile("all.csv", kEveryTypeCsv);
  ASSERT_EQ(Run({"import", Path("all"), Path("all.csv")}).status, 0);
  const std::vector<std::string> fields = {"--fields", "Id,Photo,Notes,Blob,Small"};

  // New values, a value put into a null BLOB field, and values made null.
  RunResult result = Run({"update", Path("all"), "--filter", "Id < 3", "--set", "Notes=Новая",
                          "Photo=AAEC", "Blob=", "Small="});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "2 records updated\n");
  std::vector<std::string> args = {"export", Path("all")};
  args.insert(args.end(), fields.begin(), fields.end());
  // Row 1 had values in all four fields and row 2 in none, so the update replaces BLOB values,
  // adds them to empty fields and removes one. Row 3 is outside the filter.
  EXPECT_EQ(Run(args).out,
            "Id,Photo,Notes,Blob,Small\r\n1,AAEC,Новая,,\r\n2,AAEC,Новая,,\r\n3,,,,\r\n");
  EXPECT_EQ(Run({"verify", Path("all")}).status, 0);

  // Takes away a record that owns BLOB values. The verify that follows shows that its blocks have
  // been given up without harm to those of record 2.
  result = Run({"delete", Path("all"), "--filter", "Id = 1"});
  ASSERT_EQ(result.status, 0) << result.err;
  // The message counts in the singular for one record.
  EXPECT_EQ(result.out, "1 record deleted\n");
  EXPECT_EQ(Run(args).out, "Id,Photo,Notes,Blob,Small\r\n2,AAEC,Новая,,\r\n3,,,,\r\n");
  EXPECT_EQ(Run({"verify", Path("all")}).out, Path("all.DAT") + ": sound, 2 records\n");
}

TEST_F(CommandsTest, FailedDeleteOrUpdateLeavesTheTableAsItWas) {
  CreateTable("all", kEveryTypeSchema);
  WriteFile("all.csv", kEveryTypeCsv);
  ASSERT_EQ(Run({"import", Path("all"), Path("all.csv")}).status, 0);
  // All three files are kept as bytes, so a case has to leave them exactly as they were, not just
  // with equal records.
  const std::string data = ReadFile(Path("all.DAT"));
  const std::string index = ReadFile(Path("all.IDX"));
  const std::string blobs = ReadFile(Path("all.BLB"));
  // Puts all settings behind a single --set. The filter text becomes args[3], as in the delete
  // cases, which is what the failure messages print.
  const auto update = [&](std::string filter, std::vector<std::string> settings) {
    std::vector<std::string> args = {"update", Path("all"), "--filter", filter, "--set"};
    args.insert(args.end(), settings.begin(), settings.end());
    return args;
  };
  // The cases fail at different moments: while the filter is read, while the settings are checked,
  // or when the engine refuses a write. A setting without "=" is the one usage error among them.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string_view message;
  } cases[] = {
      {{"delete", Path("all"), "--filter", "Count >"}, 3, "filter: "},
      {{"delete", Path("all"), "--filter", "Colour = 1"}, 3, "filter: Field 'Colour' not found"},
      {update("Count >", {"Small=1"}), 3, "filter: "},
      // Records 1 and 2 would both get the key (7, "Same") of the unique
      // index; the first is written before the second fails.
      {update("Count < 25", {"Count=7", "Name=Same", "Notes=x"}), 3, "Torvik Engine Error # 9729"},
      {update("Id = 3", {"Name="}), 3, "Torvik Engine Error # 9732"},
      {update("Id = 3", {"Count=5000"}), 3, "Torvik Engine Error # 9731"},
      {update("Id = 3", {"Colour=1"}), 3, "--set: \"Colour\" is not a field of the table"},
      {update("Id = 3", {"Count=x"}), 3, "--set: field \"Count\": 'x' is not an integer"},
      {update("Id = 3", {"Id=9"}), 3, "the field \"Id\" is filled by the engine"},
      {update("Id = 3", {"Small=1", "small=2"}), 3, "the field \"small\" is set twice"},
      {update("Id = 3", {"Count"}), 2, "--set Count: FIELD=VALUE expected"},
  };
  for (const auto& c : cases) {
    const RunResult result = Run(c.args);
    EXPECT_EQ(result.status, c.status) << c.args[3] << " " << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(ReadFile(Path("all.DAT")), data) << c.args[3];
    EXPECT_EQ(ReadFile(Path("all.IDX")), index) << c.args[3];
    EXPECT_EQ(ReadFile(Path("all.BLB")), blobs) << c.args[3];
  }
  EXPECT_EQ(Run({"verify", Path("all")}).status, 0);
  // A failed change may not leave a backup directory beside the table.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename().string().find("backup"), std::string::npos);
  }
}

TEST_F(CommandsTest, PrimaryNamesThePrimaryIndexThatHasNoName) {
  CreateTable("people", kPeopleSchema);
  // The numbers are out of order on purpose of the check below: by record ID the second row is
  // 1000000, while by Numtel it would be the first.
  ASSERT_EQ(Run({"import", Path("people"), "-"},
                "Numtel,Name\r\n3000000,Вера\r\n1000000,Анна\r\n2000000,Борис\r\n")
                .status,
            0);
  // "2" is taken as a record ID, the key of the primary index, and finds Анна. The missing House
  // is an empty last cell.
  const RunResult found = Run({"seek", Path("people"), "--index", "Primary", "2"});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(found.out, "Id,Numtel,Name,House\r\n2,1000000,Анна,\r\n");
  // The word Primary is matched without regard to letter case, like the names of other indexes.
  EXPECT_EQ(Run({"export", Path("people"), "--index", "pRIMARY", "--fields", "Id"}).out,
            "Id\r\n1\r\n2\r\n3\r\n");

  // A table without a primary index has no index of that name.
  CreateTable("plain", R"({"fields": [{"name": "A", "type": "integer"}]})");
  const RunResult plain = Run({"export", Path("plain"), "--index", "Primary"});
  EXPECT_EQ(plain.status, 3);
  EXPECT_EQ(plain.err, "torvik: the table has no index \"Primary\" (it has none)\n");
}

// An output device that takes so many bytes and then fails, as a full disk
// does. Like a file's buffer, it fails only when its buffer goes out.
class FullDevice : public std::streambuf {
 public:
  // The buffer is set up here. Without a put area, the first character would go straight to
  // overflow.
  explicit FullDevice(size_t capacity) : capacity_(capacity) { Reset(); }
  size_t Written() const { return written_; }

 protected:
  // Called when the 64 bytes are full. Once Drain has emptied them there is room, so sputc stores
  // the character and does not come back here. With eof as the argument there is no character to
  // store, and not_eof makes the result a success. After a failed Drain the buffer stays full, so
  // later characters fail as well.
  int_type overflow(int_type c) override {
    if (!Drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  // Reached by a flush. Output shorter than 64 bytes has not been refused before this point.
  int sync() override { return Drain() ? 0 : -1; }

 private:
  void Reset() { setp(buffer_, buffer_ + sizeof buffer_); }
  // Takes the waiting bytes as a whole or not at all, so written_ never passes capacity_. With a
  // capacity of 200, three full buffers go out, 192 bytes, and the fourth fails as 256 is too
  // much. An empty buffer drains even at capacity 0.
  bool Drain() {
    const auto pending = static_cast<size_t>(pptr() - pbase());
    if (written_ + pending > capacity_) return false;
    written_ += pending;
    Reset();
    return true;
  }

  // Small, so that long outputs meet the failure in the middle of a command and not only in the
  // final flush.
  char buffer_[64];
  size_t capacity_;
  size_t written_ = 0;
};

TEST_F(CommandsTest, AFailedWriteOfTheOutputFailsTheCommand) {
  CreateTable("people", kPeopleSchema);
  WriteFile("people.csv", PeopleCsv(400));
  ASSERT_EQ(Run({"import", Path("people"), Path("people.csv")}).status, 0);
  fs::copy_file(Path("people.DAT"), Path("cut.DAT"));
  fs::copy_file(Path("people.IDX"), Path("cut.IDX"));
  // Gives verify something to find: its status would be 1 with a working output.
  fs::resize_file(Path("cut.DAT"), fs::file_size(Path("cut.DAT")) - 10);
  WriteFile("more.csv", "Numtel,Name\r\n7777777,Новый\r\n");

  // Two ways to fail are covered. A short text, such as import's one line, stays in the device's
  // buffer until the last flush; a long export overflows the buffer and fails while the command is
  // still writing.
  const struct {
    std::vector<std::string> args;
    size_t capacity;
  } cases[] = {
      // Nothing fits: a full device.
      {{"export", Path("people")}, 0},
      {{"info", Path("people")}, 0},
      {{"info", Path("people"), "--json"}, 0},
      {{"verify", Path("people")}, 0},
      // Problems found but not shown are a failure, not a finding.
      {{"verify", Path("cut")}, 0},
      {{"seek", Path("people"), "--index", "ByNumtel", "1"}, 0},
      {{"import", Path("people"), Path("more.csv")}, 0},
      {{"index", "rebuild", Path("people")}, 0},
      {{"export", Path("people"), "--help"}, 0},
      // The disk fills in the middle of the records.
      {{"export", Path("people")}, 1000},
      {{"export", Path("people"), "--index", "ByName"}, 200},
  };
  for (const auto& c : cases) {
    FullDevice device(c.capacity);
    const RunResult result = Run(c.args, {}, &device);
    // The failed write decides the status, whatever the command's own outcome: success, help or
    // problems found.
    EXPECT_EQ(result.status, 3) << c.args[0] << " " << c.capacity;
    EXPECT_NE(result.err.find("torvik: cannot write the output"), std::string::npos)
        << c.args[0] << ": " << result.err;
    // Said once.
    EXPECT_EQ(result.err.find("cannot write", result.err.find("cannot write") + 1),
              std::string::npos)
        << result.err;
    // Shows that the device really refused the rest and did not take more than its capacity.
    EXPECT_LE(device.Written(), c.capacity);
  }
  // A device with room takes all of it.
  FullDevice roomy(1 << 20);
  EXPECT_EQ(Run({"export", Path("people")}, {}, &roomy).status, 0);
  // The number of bytes the device took equals the length of the same export when captured, so
  // nothing was left in a buffer.
  EXPECT_EQ(roomy.Written(), Run({"export", Path("people")}).out.size());
}

TEST_F(CommandsTest, EveryCommandFindsAnIndexByTheSameName) {
  // Field and index names are Cyrillic here, so matching them without regard to case needs more
  // than ASCII rules.
  CreateTable("names", R"({
    "locale": {"language": 1049, "sort": 0},
    "fields": [{"name": "Id", "type": "autoinc"}, {"name": "Имя", "type": "string", "size": 20},
               {"name": "Заметки", "type": "memo"}],
    "indexes": [{"primary": true, "fields": ["Id"]}, {"name": "Фамилии", "fields": ["Имя"]}]
  })");
  ASSERT_EQ(Run({"import", Path("names"), "-"}, "Имя,Заметки\r\nЯков,x\r\nАнна,y\r\n").status, 0);

  // Names in another letter case, Cyrillic ones too.
  EXPECT_EQ(Run({"export", Path("names"), "--index", "фамилии", "--fields", "имя"}).out,
            "Имя\r\nАнна\r\nЯков\r\n");
  // No name starts with Б; the search passes Анна and stops at the next greater key, Яков.
  EXPECT_EQ(Run({"seek", Path("names"), "--index", "ФАМИЛИИ", "Б"}).out,
            "Id,Имя,Заметки\r\n1,Яков,x\r\n");

  // Nothing is written before a wrong name or a contradiction is found.
  const struct {
    // The contradiction of --no-blobs with a BLOB field is a usage error, while an unknown index
    // is a failure. The list of indexes in the message leaves out "Sys Deleted", which info does
    // show.
    std::vector<std::string> args;
    int status;
    std::string message;
  } refused[] = {
      {{"export", Path("names"), "--index", "Имена"},
       3,
       "torvik: the table has no index \"Имена\"; its indexes: Primary, Фамилии\n"},
      {{"seek", Path("names"), "--index", "Имена", "Б"}, 3, "no index \"Имена\""},
      {{"index", "drop", Path("names"), "Имена"}, 3, "no index \"Имена\""},
      {{"export", Path("names"), "--no-blobs", "--fields", "Имя,заметки"},
       2,
       "torvik: --no-blobs leaves out BLOB fields, and \"заметки\" is one\n"},
  };
  for (const auto& c : refused) {
    const RunResult result = Run(c.args);
    EXPECT_EQ(result.status, c.status) << c.args[0];
    // The header row may not have gone out before the mistake was found, or a pipe would receive
    // half a result.
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }

  // Field names too, in a table without a locale as well: the schema, the
  // CSV header, --fields, --set and index add take a name alike.
  CreateTable("plain", R"({"fields": [{"name": "Имя", "type": "string", "size": 20}],
                           "indexes": [{"name": "ByName", "fields": ["имя"]}]})");
  // The header is in capitals and the field is named Имя; without a locale in the schema the match
  // has to work all the same.
  ASSERT_EQ(Run({"import", Path("plain"), "-"}, "ИМЯ\r\nЯков\r\n").status, 0);
  EXPECT_EQ(Run({"update", Path("plain"), "--filter", "[имя] = 'Яков'", "--set", "имЯ=Анна"}).out,
            "1 record updated\n");
  const RunResult added = Run({"index", "add", Path("plain"), "--name", "Ещё", "--fields", "иМЯ"});
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(Run({"export", Path("plain"), "--index", "ещё", "--fields", "имя"}).out,
            "Имя\r\nАнна\r\n");

  // verify names the index in the terminal's text, not the table's.
  fs::copy_file(Path("names.DAT"), Path("bad.DAT"));
  // The damage goes into a copy, as the original table is used again at the end of the test.
  fs::copy_file(Path("names.IDX"), Path("bad.IDX"));
  fs::copy_file(Path("names.BLB"), Path("bad.BLB"));
  // The first letter of record 1's name: three fields' descriptors after
  // the 127-byte header, then the status, the own number and the record ID.
  FlipByte(Path("bad.DAT"), 127 + 3 * 768 + 9 + 1);
  // The flipped byte changes the name in the record, so its key no longer matches the entry in the
  // index, and verify reports the key as lacking.
  const RunResult bad = Run({"verify", Path("bad")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("index Фамилии lacks the key of record 1\n"), std::string::npos)
      << bad.out;

  // So do the engine's messages.
  CreateTable("required", R"({"locale": {"language": 1049}, "fields": [
    {"name": "Имя", "type": "string", "size": 5, "required": true},
    {"name": "N", "type": "integer"}]})");
  // The CSV has no column for the required field. The engine's message holds the field's name in
  // the table's code page and has to arrive as UTF-8.
  const RunResult refused_row = Run({"import", Path("required"), "-"}, "N\r\n1\r\n");
  EXPECT_EQ(refused_row.status, 3);
  EXPECT_NE(refused_row.err.find("Torvik Engine Error # 9732 A value must be provided for the "
                                 "field Имя in data file"),
            std::string::npos)
      << refused_row.err;

  // Dropped by a lower-case spelling. Only the primary index, shown as an empty name, and "Sys
  // Deleted" remain.
  const RunResult dropped = Run({"index", "drop", Path("names"), "фамилии"});
  EXPECT_EQ(dropped.status, 0) << dropped.err;
  EXPECT_EQ(IndexNames(nlohmann::json::parse(Run({"info", Path("names"), "--json"}).out)),
            (std::vector<std::string>{"", "Sys Deleted"}));
  EXPECT_EQ(Run({"verify", Path("names")}).status, 0);
}

TEST_F(CommandsTest, ATableCopiedFromAFileSystemThatIgnoresCaseOpens) {
  CreateTable("all", kEveryTypeSchema);
  WriteFile("all.csv", kEveryTypeCsv);
  ASSERT_EQ(Run({"import", Path("all"), Path("all.csv")}).status, 0);
  // Each file gets its own spelling, none equal to the name the commands below use, so each has to
  // be found separately.
  fs::rename(Path("all.DAT"), Path("COPY.dat"));
  fs::rename(Path("all.IDX"), Path("copy.Idx"));
  fs::rename(Path("all.BLB"), Path("Copy.blb"));

  // The message shows the name the file really has and not the one typed.
  EXPECT_EQ(Run({"verify", Path("copy")}).out, Path("COPY.dat") + ": sound, 3 records\n");
  EXPECT_EQ(Run({"export", Path("Copy.DAT")}).out, kEveryTypeCsv);
  // The row has a memo value, so the import writes to the BLOB file as well as to the other two.
  const RunResult added = Run({"import", Path("copy"), "-"}, "Name,Notes\r\nNew,memo\r\n");
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(Run({"verify", Path("copy")}).status, 0);
  // The files keep their names; none is added in another spelling.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no fixed order, so the names are sorted. Capitals come before small
  // letters here, which puts COPY.dat ahead of Copy.blb.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"COPY.dat", "Copy.blb", "all.csv", "all.json", "copy.Idx"}));
}

TEST_F(CommandsTest, UsageAndInputErrorsGiveTheirStatus) {
  WriteFile("bad.json", R"({"fields": [{"name": "A", "type": "str"}]})");
  // Status 2 stands for a command line that cannot be understood, the empty one included, and 3
  // for a well-formed command that fails on its files.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string_view message;
  } cases[] = {
      {{}, 2, "Usage"},
      {{"export"}, 2, "TABLE is required"},
      {{"export", "x", "--colour"}, 2, "--colour"},
      {{"demo", "d", "--subscribers", "many"}, 2, "subscribers"},
      {{"export", Path("missing")}, 3, "no table"},
      {{"verify", Path("missing")}, 3, "no table"},
      {{"create", Path("t"), "--schema", Path("bad.json")}, 3, "fields[0].type \"str\""},
      {{"create", Path("t"), "--schema", Path("none.json")}, 3, "cannot read"},
  };
  for (const auto& c : cases) {
    const RunResult result = Run(c.args);
    EXPECT_EQ(result.status, c.status) << result.err;
    // Messages are looked for on standard error; the help shown for a missing command goes there
    // too.
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  // Each command is a copy, as --help is appended to it. Its required arguments are left out on
  // purpose: a request for help has to succeed without them.
  for (std::vector<std::string> command :
       std::vector<std::vector<std::string>>{{"create"},
                                             {"import"},
                                             {"export"},
                                             {"delete"},
                                             {"update"},
                                             {"seek"},
                                             {"info"},
                                             {"verify"},
                                             {"repair"},
                                             {"index"},
                                             {"index", "add"},
                                             {"index", "drop"},
                                             {"index", "rebuild"},
                                             {"demo"}}) {
    command.push_back("--help");
    const RunResult help = Run(command);
    EXPECT_EQ(help.status, 0) << command[0];
    // Help that was asked for is a result and goes to standard output, unlike the usage text for
    // an empty command line.
    EXPECT_NE(help.out.find("Usage"), std::string::npos) << command[0];
  }
  // Spelled out and not taken from kEngineVersion, so this line has to change together with the
  // engine's version.
  EXPECT_EQ(Run({"--version"}).out, "torvik 1.19\n");
}

}  // namespace
}  // namespace tools
