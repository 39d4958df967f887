/*
 * Runs the application from start to exit code. Run fills in the library's global block and loads
 * the product library, StartApplication goes through the steps that may each end the start early,
 * and CleanUp then undoes what was reached. Results carries how far the start came, while the
 * product library and the OLE state are kept in the global block.
 */
#include "launcher/launcher.h"

#include "launcher/command_line.h"
#include "launcher/ole_check.h"
#include "launcher/operating_system_check.h"
#include "launcher/product_library_loader.h"
#include "platform/plx/resource_ids.h"

namespace plexo {

int Launcher::Run(const StartInfo& start) {
  GlobalBlock& globals = library_.Globals();
  system_.SetFileApisToAnsi();
  globals.instance = start.instance;
  globals.previous_instance = start.previous_instance;
  globals.product_library = ProductLibraryLoader(library_, system_).Load();

  const Results results = StartApplication(start);
  // Reached on every return of StartApplication, so a new early exit there needs no clean-up of
  // its own.
  CleanUp(results);
  return results.ExitCode();
}

Launcher::Results Launcher::StartApplication(const StartInfo& start) {
  Results results;
  GlobalBlock& globals = library_.Globals();
  if (!IsSupportedOperatingSystem(globals.operating_system_kind)) {
    library_.ShowMessage(platform::plx::kUnsupportedSystemMessageId);
    return results;
  }
  // Tried before the splash screen and OLE, so that a start whose document is handed on shows and
  // sets up nothing.
  if (HandedDocumentOn(start.command_line)) return results;

  const std::string switch_copy = SwitchCopy(start.command_line, system_);
  if (!SplashSwitchGiven(switch_copy)) splash_.Show(switch_copy);

  if (!StartOle(system_, globals)) return results;

  results.initialise_result = library_.Initialise();
  if (results.initialise_result != 0) return results;
  // Set before the call, so that the final clean-up follows whatever result the run gives.
  results.run_called = true;
  results.run_result = library_.RunApplication(start.command_line.c_str(), start.show_state);
  if (results.run_result == 0) library_.AfterRun(1);
  return results;
}

bool Launcher::HandedDocumentOn(const std::string& command_line) {
  const std::optional<std::string> document = FindSingleDocument(command_line, library_);
  // The library is asked only when there is exactly one document; otherwise the start goes on
  // here.
  return document && library_.HandOnDocument(document->c_str());
}

bool Launcher::SplashSwitchGiven(const std::string& switch_copy) {
  // The copy is already lower-cased, so these tests also find `/S` and `/U`, but only within its
  // first 255 characters.
  return library_.Contains(switch_copy.c_str(), "/s") ||
         library_.Contains(switch_copy.c_str(), "/u");
}

void Launcher::CleanUp(const Results& results) {
  GlobalBlock& globals = library_.Globals();
  if (globals.product_library != nullptr) {
    system_.FreeLibrary(globals.product_library);
    globals.product_library = nullptr;
  }
  if (results.RunEndedNormally()) library_.ShutDown();
  if (results.run_called) library_.FinalCleanUp();
  // Tested on its own rather than through the results, because initialising may fail after OLE has
  // been started. Clearing the flag, like the library handle above, keeps a second pass from
  // releasing it twice.
  if (globals.ole_initialised != 0) {
    system_.OleUninitialize();
    globals.ole_initialised = 0;
  }
}

}  // namespace plexo
