#include "program.h"

#ifdef _WIN32
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { tavolin::run(); }
#else
int main() { tavolin::run(); }
#endif
