// The commands end to end, on small tables in a fresh temporary directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tools/torvik/command_tree.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

struct RunResult {
  int status = 0;
  std::string out;
  std::string err;
};

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "torvik-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  void WriteFile(const std::string& name, std::string_view text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }

  RunResult Run(std::vector<std::string> args, std::string_view input = {}) const {
    args.insert(args.begin(), "torvik");
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::istringstream in{std::string(input)};
    std::ostringstream out, err;
    CommandStreams streams{in, out, err, false};
    RunResult result;
    result.status = RunTorvik(static_cast<int>(argv.size()), argv.data(), streams);
    result.out = out.str();
    result.err = err.str();
    return result;
  }

  void CreateTable(const std::string& table, std::string_view schema) const {
    WriteFile(table + ".json", schema);
    const RunResult created = Run({"create", Path(table), "--schema", Path(table + ".json")});
    ASSERT_EQ(created.status, 0) << created.err;
  }

  fs::path dir_;
};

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
     "descendingFields": ["Count"]}
  ]
})";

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
  EXPECT_EQ(json["fields"][10]["max"], "1000");
  EXPECT_EQ(json["fields"][19]["type"], "longword");
  EXPECT_EQ(json["blobBlockSize"], 256);
  EXPECT_EQ(json["locale"]["language"], 1049);
  EXPECT_EQ(json["indexes"][1]["name"], "ByName");
  EXPECT_EQ(json["indexes"][1]["compression"], "prefix");
  EXPECT_TRUE(json["indexes"][1]["caseInsensitive"].get<bool>());
  EXPECT_EQ(json["indexes"][2]["descendingFields"], nlohmann::json::array({"Count"}));
  EXPECT_TRUE(json["fileSizes"].contains("all.BLB"));

  // An existing table is replaced only when asked.
  const RunResult again = Run({"create", Path("all"), "--schema", Path("all.json")});
  EXPECT_EQ(again.status, 3);
  EXPECT_NE(again.err.find("--force"), std::string::npos);
  EXPECT_EQ(Run({"create", Path("all"), "--schema", Path("all.json"), "--force"}).status, 0);
}

TEST_F(CommandsTest, ImportThenExportGivesTheSameCsv) {
  CreateTable("all", kEveryTypeSchema);
  WriteFile("all.csv", kEveryTypeCsv);
  const RunResult imported = Run({"import", Path("all"), Path("all.csv")});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.out, "imported 3 records\n");
  const RunResult exported = Run({"export", Path("all.DAT")});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out, kEveryTypeCsv);
  EXPECT_EQ(Run({"verify", Path("all")}).status, 0);

  // Standard input, another encoding for the CSV, subsets and filters.
  const RunResult koi8 = Run({"export", Path("all"), "--fields", "Name,Count", "--encoding",
                              "koi8-r", "--filter", "Count >= 20"});
  ASSERT_EQ(koi8.status, 0) << koi8.err;
  EXPECT_EQ(koi8.out,
            "Name,Count\r\n\"\xF0\xA3\xD4\xD2 \"\"\xF0\xC5\xD2\xD7\xD9\xCA\"\"\",20\r\n"
            "\xA3\xCC\xCB\xC1,30\r\n");
  const RunResult no_blobs = Run({"export", Path("all"), "--no-blobs", "--filter", "Id = 2"});
  EXPECT_EQ(no_blobs.out,
            "Id,Name,Born,Active,Small,Count,Ratio,Price,Exact,Raw,VarRaw,At,Stamp,Small2,Big\r\n"
            "2,\"Пётр \"\"Первый\"\"\",,false,,20,,,,,,,,,\r\n");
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
  EXPECT_EQ(Run({"verify", Path("base2")}).status, 0);

  // A flipped byte in the first page of the index file.
  fs::copy_file(Path("base2.DAT"), Path("flip.DAT"));
  fs::copy_file(Path("base2.IDX"), Path("flip.IDX"));
  FlipByte(Path("flip.IDX"), 4096 + 40);
  RunResult flipped = Run({"verify", Path("flip")});
  EXPECT_EQ(flipped.status, 1) << flipped.out << flipped.err;
  EXPECT_NE(flipped.out.find("problem"), std::string::npos);

  // A data file cut inside its last record.
  fs::copy_file(Path("base2.DAT"), Path("cut.DAT"));
  fs::copy_file(Path("base2.IDX"), Path("cut.IDX"));
  fs::resize_file(Path("cut.DAT"), fs::file_size(Path("cut.DAT")) - 10);
  RunResult cut = Run({"verify", Path("cut")});
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.out.find("Torvik Engine Error # "), std::string::npos) << cut.out;

  // A BLOB chain whose first block header is damaged.
  fs::copy_file(Path("banners.DAT"), Path("blob.DAT"));
  fs::copy_file(Path("banners.IDX"), Path("blob.IDX"));
  fs::copy_file(Path("banners.BLB"), Path("blob.BLB"));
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
  EXPECT_EQ(field_lists[0], "id");
  EXPECT_NE(std::find(field_lists.begin(), field_lists.end(), "Numtel"), field_lists.end());
  EXPECT_NE(std::find(field_lists.begin(), field_lists.end(), "kodul;dom;korp"), field_lists.end());
  EXPECT_TRUE(name_index_ignores_case);

  const auto street = nlohmann::json::parse(Run({"info", Path("street"), "--json"}).out);
  EXPECT_EQ(street["records"], 400);
  EXPECT_EQ(street["indexes"][1]["name"], "indkodul");
  EXPECT_FALSE(street["indexes"][1]["caseInsensitive"].get<bool>());
  EXPECT_EQ(street["indexes"][1]["fields"], nlohmann::json::array({"KODUL"}));

  const RunResult banners = Run({"export", Path("banners"), "--fields", "Text"});
  EXPECT_NE(banners.out.find("Лорнская ГТС\r\n"), std::string::npos);
  // The same seed writes the same tables.
  const fs::path other = dir_ / "again";
  ASSERT_EQ(Run({"demo", other.string(), "--subscribers", "500", "--seed", "3"}).status, 0);
  EXPECT_EQ(Run({"export", (other / "base2").string()}).out, Run({"export", Path("base2")}).out);
}

TEST_F(CommandsTest, UsageAndInputErrorsGiveTheirStatus) {
  WriteFile("bad.json", R"({"fields": [{"name": "A", "type": "str"}]})");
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
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  for (const char* command : {"create", "import", "export", "delete", "update", "seek", "info",
                              "verify", "repair", "index", "demo"}) {
    const RunResult help = Run({command, "--help"});
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_NE(help.out.find("Usage"), std::string::npos) << command;
  }
  EXPECT_EQ(Run({"--version"}).out, "torvik 1.19\n");
}

}  // namespace
}  // namespace tools
