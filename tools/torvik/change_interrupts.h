// SIGINT and SIGTERM while a command changes a table: the change is rolled
// back at once, the tool says so on standard error and exits with 128 plus
// the signal's number (130 and 143).
#pragma once

#include <pthread.h>
#include <signal.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "engine/base/rollback_journal.h"

namespace tools {

// While it lives, the two signals are taken by a thread of its own instead
// of ending the process where it stands: the thread rolls the change's
// journal back (holding every later write of the table off) and ends the
// process. It watches from before the journal is made, so that no moment
// of the change ends the tool without a word.
class ChangeInterrupts {
 public:
  // The data file's name, for the messages.
  explicit ChangeInterrupts(std::string table_file);
  ~ChangeInterrupts();
  ChangeInterrupts(const ChangeInterrupts&) = delete;
  ChangeInterrupts& operator=(const ChangeInterrupts&) = delete;

  // Makes the change's journal, which must outlive this object, and covers
  // it from then on. A signal while it is being made waits for it: a journal
  // made is rolled back, and one that failed leaves nothing changed; a
  // signal before says the change had not begun.
  void Begin(const std::function<torvik::TRollbackJournal&()>& make_journal);

 private:
  void TakeSignals();
  [[noreturn]] void Interrupted(int signal_number);

  std::string table_file_;
  torvik::TRollbackJournal* journal_ = nullptr;
  sigset_t previous_mask_;
  std::mutex mutex_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tools
