// Leak-checker suppressions for programs with windows. The toolkit libraries
// (GTK and its GDK, GLib's type system, the accessibility bridge and its D-Bus, wx, and
// pango and fontconfig under them) keep caches and per-process state they
// never free; they are not leaks of ours. Stacks through libraries without
// frame pointers are cut short, so they are matched by library. libgsf's
// compound-file reader loses a directory entry it made when a damaged
// directory makes it give up inside gsf_infile_msole_new.
// Test programs that use the GUI layer add this file to their sources in place
// of the drawing layer's.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libpangoft2-1.0.so\n"
         "leak:libfontconfig.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libatk-bridge-2.0.so\n"
         "leak:libdbus-1.so\n"
         "leak:libwx_gtk3u_core-3.2.so\n"
         "leak:libwx_baseu-3.2.so\n"
         "leak:libgsf-1.so\n";
}
