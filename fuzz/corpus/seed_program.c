/* The program the ELF and PE seeds of the fuzz corpus are built from (see
   fuzz/README.md): a function, a static helper and a global variable. */
int counter = 3;
#ifdef PE
__attribute__((noinline)) int twice(int x) { return x * 2 + counter; }
int mainCRTStartup(void) { return twice(counter) - 1; }
#else
static int twice(int x) { return x * 2 + counter; }
int entry_point(int a) { return twice(a) - 1; }
void _start(void) {
  for (;;) counter = entry_point(counter);
}
#endif
