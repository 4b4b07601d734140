// Linked into the test programs of a sanitizer build only: a library a test loads stays loaded until
// the program ends. Once unloaded, the blocks its globals still pointed to look leaked to
// LeakSanitizer, and it cannot name the library of a leak (SDL loads and unloads Mesa's GL driver).
extern "C" int dlclose(void* /*library*/) {
  return 0;
}
