#include "program.h"

#ifdef _WIN32
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { tavolin::run(); }
#else
// The UI part on Linux, loaded by the front program (shell/gtk/front.cpp)
// once it knows no other copy runs; its one exported name.
extern "C" [[noreturn]] __attribute__((visibility("default"))) void tavolin_ui_main() { tavolin::run(); }
#endif
