#include "tools/torvik/change_interrupts.h"

#include <unistd.h>

namespace tools {

namespace {

// The watcher is woken with this signal when the change ends.
constexpr int kStopSignal = SIGUSR1;

sigset_t WatchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, kStopSignal);
  return set;
}

// Standard error without the streams, which the interrupted thread may be
// writing to.
void Say(const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t result = write(STDERR_FILENO, text.data() + written, text.size() - written);
    if (result <= 0) return;
    written += static_cast<size_t>(result);
  }
}

}  // namespace

ChangeInterrupts::ChangeInterrupts(std::string table_file) : table_file_(std::move(table_file)) {
  const sigset_t watched = WatchedSignals();
  // Blocked here before the thread starts, so that it inherits the mask and
  // only sigwait takes them.
  pthread_sigmask(SIG_BLOCK, &watched, &previous_mask_);
  thread_ = std::thread([this] { TakeSignals(); });
}

ChangeInterrupts::~ChangeInterrupts() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  pthread_kill(thread_.native_handle(), kStopSignal);
  thread_.join();
  pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

void ChangeInterrupts::Begin(const std::function<torvik::TRollbackJournal&()>& make_journal) {
  const std::lock_guard lock(mutex_);
  journal_ = &make_journal();
}

void ChangeInterrupts::TakeSignals() {
  const sigset_t watched = WatchedSignals();
  while (true) {
    int signal_number = 0;
    if (sigwait(&watched, &signal_number) != 0) continue;
    if (signal_number == kStopSignal) {
      const std::lock_guard lock(mutex_);
      if (stopping_) return;
      continue;
    }
    Interrupted(signal_number);
  }
}

void ChangeInterrupts::Interrupted(int signal_number) {
  // Held to the end: the watch cannot stop now.
  mutex_.lock();
  const char* name = signal_number == SIGINT ? "SIGINT" : "SIGTERM";
  const std::string interrupted =
      std::string("torvik: interrupted by ") + name + "; the change of " + table_file_;
  if (journal_ == nullptr) {
    Say(interrupted + " had not begun\n");
    _exit(128 + signal_number);
  }
  switch (journal_->RollBackAndHold()) {
    case torvik::TRollbackJournal::THeldRollback::RolledBack:
      Say(interrupted + " was rolled back\n");
      break;
    case torvik::TRollbackJournal::THeldRollback::AlreadyEnded:
      Say(interrupted + " had ended already\n");
      break;
    case torvik::TRollbackJournal::THeldRollback::Failed:
      Say(interrupted + " could not be rolled back now: " + journal_->Name() +
          " stays and is rolled back when the table is next opened\n");
      break;
  }
  _exit(128 + signal_number);
}

}  // namespace tools
