#include "lib/run_application.hpp"
#include "shell/system.hpp"

// Arguments are accepted and ignored: everything the program needs is compiled
// in. On Windows the GUI subsystem's entry point ends up here through the
// run time's WinMain shim.
int main(int, char**) {
  ondrava::system::set_current_thread_name("main");
  ondrava::run_application();
}
