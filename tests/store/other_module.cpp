// Stand-ins for a PostgreSQL module the store must refuse: built once per
// kind (TARVO_OTHER_KIND) by tests/store/CMakeLists.txt.
#include "panel/store/server_module.h"

#if TARVO_OTHER_KIND == 1
// Built against another interface.
extern "C" __attribute__((visibility("default"))) int tarvo_store_postgres_version() {
  return panel::store::kServerModuleVersion + 1;
}
extern "C" __attribute__((visibility("default"))) panel::store::ServerModule* tarvo_store_postgres_module() {
  return nullptr;
}
#elif TARVO_OTHER_KIND == 2
// The right interface, but no module entry.
extern "C" __attribute__((visibility("default"))) int tarvo_store_postgres_version() {
  return panel::store::kServerModuleVersion;
}
#else
// No entry point at all.
extern "C" __attribute__((visibility("default"))) int tarvo_something_else() {
  return 0;
}
#endif
