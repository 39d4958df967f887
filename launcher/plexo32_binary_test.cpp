// Runs the real plexo32 with the real stand-in library and checks its exit
// code and the trace the stand-in writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace plexo {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The exit code stays -1 when the program could not be started or did not exit normally; a real
// exit code lies between 0 and 255.
struct ProgramResult {
  int exit_code = -1;
  std::string error_output;
};

// Runs plexo32 with the arguments and the stand-in's trace on; collects what
// it writes on standard error.
ProgramResult RunPlexo32(const std::vector<std::string>& arguments) {
  // An inherited trace setting is left out of the copy below, so the child sees exactly one value
  // for it.
  std::vector<std::string> environment = {"PLXLIB32_TRACE=1"};
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (!std::string_view(*variable).starts_with("PLXLIB32_TRACE=")) {
      environment.emplace_back(*variable);
    }
  }
  // Pointers are taken after the list is complete, because adding strings could move the earlier
  // ones and leave the pointers dangling.
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  std::string program = PLEXO32_PATH;
  // The argument array needs writable characters, which the constant parameter cannot give. The
  // copies must live until the spawn call.
  std::vector<std::string> argument_copies = arguments;
  std::vector<char*> argv = {program.data()};
  for (std::string& argument : argument_copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in this order: standard error must be joined to the pipe before
  // the original write end is closed.
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While the parent holds this end open, the read loop below would never see the end of the
  // output.
  close(pipe_ends[1]);

  ProgramResult result;
  char buffer[4096];
  ssize_t count = 0;
  // The pipe is emptied before waiting for the child, since a child blocked on a full pipe would
  // never exit and both sides would wait forever.
  while ((count = read(pipe_ends[0], buffer, sizeof buffer)) > 0) {
    result.error_output.append(buffer, static_cast<size_t>(count));
  }
  close(pipe_ends[0]);
  // After a failed spawn there is no child to wait for.
  if (spawned != 0) return result;
  int status = 0;
  // An end by a signal is no normal exit, so it keeps the -1 and fails the tests' check for 0.
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  }
  return result;
}

TEST(Plexo32BinaryTest, NormalStartLoadsTheProductLibraryShowsTheSplashAndRuns) {
  // With no arguments the command line is empty, so there is no document to hand on and no switch
  // that hides the splash.
  const ProgramResult result = RunPlexo32({});
  ASSERT_EQ(result.exit_code, 0) << result.error_output;
  const std::string& trace = result.error_output;
  const std::string directory = PLEXO32_DIRECTORY;
  for (const std::string& line :
       {"system: loaded library " + directory + "/PLXPRO32.DLL",
        std::string("system: created dialog Copyright as window 1"),
        std::string("system: placed window 1 top-most at 272,234 size 480x300"),
        std::string("op 9: painted bitmap 2000 (480x300) into window 1"),
        std::string("system: OLE initialised"),
        std::string("op 8: initialised with a product library"),
        std::string("op 12: ran the application with command line \"\", show state 1"),
        std::string("op 15: 1"), std::string("system: freed library"),
        std::string("op 11: shut down"), std::string("system: destroyed window 1"),
        std::string("op 4: final clean-up"), std::string("system: OLE uninitialised")}) {
    // The prefix and the line end make the whole line match, so "op 15: 1" cannot be satisfied by
    // "op 15: 12".
    EXPECT_THAT(trace, HasSubstr("plxlib32: " + line + "\n"));
  }
  // The order of the end: run, then the clean-up in its order.
  EXPECT_LT(trace.find("op 12:"), trace.find("op 15:"));
  // A missing text would give the largest possible position and could pass as the later one; the
  // loop above reports such a gap.
  EXPECT_LT(trace.find("op 15:"), trace.find("system: freed library"));
  EXPECT_LT(trace.find("system: freed library"), trace.find("op 11:"));
  EXPECT_LT(trace.find("op 11:"), trace.find("op 4:"));
  EXPECT_LT(trace.find("op 4:"), trace.find("system: OLE uninitialised"));
}

TEST(Plexo32BinaryTest, SwitchSuppressesTheSplashAndReachesTheRun) {
  const ProgramResult result = RunPlexo32({"/S", "my plan.plx"});
  ASSERT_EQ(result.exit_code, 0) << result.error_output;
  EXPECT_THAT(result.error_output, Not(HasSubstr("created dialog")));
  // The argument with a space is quoted again when the arguments are joined, which keeps it one
  // word for the run.
  EXPECT_THAT(result.error_output,
              HasSubstr("op 12: ran the application with command line \"/S \"my plan.plx\"\""));
}

TEST(Plexo32BinaryTest, DocumentWithoutRunningInstanceStartsTheApplication) {
  const ProgramResult result = RunPlexo32({"my plan.plx"});
  ASSERT_EQ(result.exit_code, 0) << result.error_output;
  // A refused hand-over is no error: the trace goes on to the run and the exit code is 0.
  EXPECT_THAT(result.error_output,
              HasSubstr("op 25: no running instance to hand \"my plan.plx\" to"));
  EXPECT_THAT(result.error_output, HasSubstr("op 12: ran the application"));
}

TEST(Plexo32BinaryTest, StartWordOfTheResourceModuleSuppressesTheSplash) {
  // Lowered, this word contains neither "/s", "/u" nor "embedding", so the string loaded from the
  // resource module is what hides the splash.
  const ProgramResult result = RunPlexo32({"/NoLogo"});
  ASSERT_EQ(result.exit_code, 0) << result.error_output;
  EXPECT_THAT(result.error_output, Not(HasSubstr("created dialog")));
  EXPECT_THAT(result.error_output, HasSubstr("op 12: ran the application"));
}

TEST(Plexo32BinaryTest, OverlongCommandLineRunsSafely) {
  // The joined line is over 8000 characters, with the switch at its very end.
  const ProgramResult result =
      RunPlexo32({std::string(5000, 'x'), "\"" + std::string(3000, 'y') + "\"", "/s"});
  // The failure text is cut to 2000 characters because the trace repeats the long command line.
  EXPECT_EQ(result.exit_code, 0) << result.error_output.substr(0, 2000);
  EXPECT_THAT(result.error_output, HasSubstr("op 4: final clean-up"));
}

}  // namespace
}  // namespace plexo
