#include "engine/data/table_journal.h"

#include "engine/data/data_format/table_file_names.h"

namespace torvik {

namespace {

// The journal keeps its files in this order.
std::vector<std::string> TableJournalFiles(std::string_view table_name) {
  return {BuildTableFileName(table_name, kDataFileExtension),
          BuildTableFileName(table_name, kIndexFileExtension),
          BuildTableFileName(table_name, kBlobFileExtension)};
}

}  // namespace

std::string TableJournalName(std::string_view table_name) {
  return BuildTableFileName(table_name, kJournalFileExtension);
}

TTableJournal::TTableJournal(std::string_view table_name)
    : TRollbackJournal(TableJournalName(table_name), TableJournalFiles(table_name)) {}

bool RollBackInterruptedChange(std::string_view table_name) {
  return RollBackJournalFile(TableJournalName(table_name), TableJournalFiles(table_name));
}

}  // namespace torvik
