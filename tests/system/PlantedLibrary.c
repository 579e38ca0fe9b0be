/* A library planted in a program's working folder under the name of one the program loads: it
   says so on stderr from its constructor, so a test sees whether it was loaded. */
#include <unistd.h>

__attribute__((constructor)) static void SayLoaded(void) {
  static const char text[] = "planted " QIL_PLANTED_NAME " loaded\n";
  (void)!write(2, text, sizeof text - 1);
}
