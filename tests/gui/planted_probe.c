/* A DLL that a web page could drop beside the program. */
#include <windows.h>

__declspec(dllexport) int planted_probe(void) { return 42; }
