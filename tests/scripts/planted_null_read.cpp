// A null-pointer read, planted: a sanitizer's report of it must name this file and the line
// marked below (tests/scripts/sanitizer_report_test.sh checks that reports carry symbols).

int read_through(volatile int* p) {
  return *p;  // the planted read
}

int main(int argc, char**) {
  static volatile int value = 1;
  return read_through(argc > 99 ? &value : nullptr);
}
