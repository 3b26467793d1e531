// One check of a secret against a user's stored hash at a time, on a thread
// of its own: the hash is slow by design (up to about a second within the
// hash bounds), and the panel and its keypad stay responsive meanwhile. The
// log-in and the accept's signature both check this way.
#pragma once

#include <functional>
#include <string>

class QThread;

namespace panel::screens {

class HashCheck {
 public:
  HashCheck() = default;
  HashCheck(const HashCheck&) = delete;
  HashCheck& operator=(const HashCheck&) = delete;
  // A check under way ends by itself within the hash bounds; it is waited
  // for, and its outcome is no longer wanted.
  ~HashCheck();

  [[nodiscard]] bool busy() const { return thread_ != nullptr; }
  // Checks `secret` against `hash` (the copy of the secret is wiped once
  // checked); `done(right)` runs on the calling thread when it ends. False,
  // and nothing started, while a check is under way.
  bool start(std::string hash, std::string secret, std::function<void(bool right)> done);

 private:
  QThread* thread_ = nullptr;
};

}  // namespace panel::screens
