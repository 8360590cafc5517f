#include <cstdio>
// Temporary entry until the launcher lands.
int kalvo_launcher_main(int, char**) {
  std::printf(" KALVO engine\n");
  return 0;
}
