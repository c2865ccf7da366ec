#include <cstdio>

int main() {
  std::fputs("tavo-reg: not built yet\n", stderr);
  return 1;
}
