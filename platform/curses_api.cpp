#include "platform/curses_api.h"

#ifdef TALLIX_LAZY_CURSES
#include <dlfcn.h>
#endif

namespace tallix::curses {

namespace {

// Fills `api` with the library's entry points; false when one is missing.
bool load(Api& api) {
#ifdef TALLIX_LAZY_CURSES
  // The soname the package depends on; its terminfo part comes with it.
  void* lib = ::dlopen("libncursesw.so.6", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return false;
  bool all = true;
#define TALLIX_CURSES_LOOKUP(name)                                      \
  api.name = reinterpret_cast<decltype(api.name)>(::dlsym(lib, #name)); \
  all = all && api.name != nullptr;
  TALLIX_CURSES_FUNCTIONS(TALLIX_CURSES_LOOKUP)
  TALLIX_CURSES_VARIABLES(TALLIX_CURSES_LOOKUP)
#undef TALLIX_CURSES_LOOKUP
  return all;
#else
#define TALLIX_CURSES_LINK(name) api.name = &::name;
  TALLIX_CURSES_FUNCTIONS(TALLIX_CURSES_LINK)
  TALLIX_CURSES_VARIABLES(TALLIX_CURSES_LINK)
#undef TALLIX_CURSES_LINK
  return true;
#endif
}

struct Loaded {
  Api api;
  bool ok = load(api);
};

// Made when a local screen first opens, and kept to the end: a remote session, which opens
// none, holds no table of entry points in its static memory.
Loaded& loaded() {
  static Loaded* const l = new Loaded;
  return *l;
}

}  // namespace

bool available() { return loaded().ok; }

const Api& api() { return loaded().api; }

}  // namespace tallix::curses
