// Leak-checker suppressions for programs that draw text. pango keeps its
// fontconfig matches in caches (some filled from its own worker thread) that
// it never frees; they are not leaks of ours. Stacks through fontconfig are
// cut short (it has no frame pointers), so they are matched by the library.
// Test programs that use the drawing layer add this file to their sources.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libpangoft2-1.0.so\nleak:libfontconfig.so\n";
}
