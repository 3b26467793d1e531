// What the control needs of the preset database engine. Filled in with the
// preset store.
#pragma once

namespace tarvo::platform {

class DatabaseEngine {
 public:
  DatabaseEngine() = default;
  DatabaseEngine(const DatabaseEngine&) = delete;
  DatabaseEngine& operator=(const DatabaseEngine&) = delete;
  virtual ~DatabaseEngine() = default;
};

}  // namespace tarvo::platform
