// Leak-checker suppression for programs that load German pattern files into
// libhyphen: its loader keeps part of a two-level file (the NOHYPHEN list)
// that hnj_hyphen_free never frees. Its stacks are cut short (no frame
// pointers), so it is matched by library.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libhyphen.so\n"; }
