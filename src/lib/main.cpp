#include "lib/run_application.hpp"
#include "shell/system.hpp"

// Everything the program needs is compiled in; the arguments are only kept
// for pages that ask for them. On Windows the GUI subsystem's entry point ends
// up here through the run time's WinMain shim.
int main(int argc, char** argv) {
  ondrava::system::set_current_thread_name("main");
  ondrava::system::remember_command_line(argc, argv);
  ondrava::run_application();
}
