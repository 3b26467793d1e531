/*
 * Verifies one secret at a time on a worker thread and delivers the result through the starting
 * thread's event loop, a non-null thread pointer marking a check under way.
 */
#include "panel/screens/hash_check.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include "panel/runtime/users.h"

namespace panel::screens {

HashCheck::~HashCheck() {
  if (thread_ == nullptr) return;
  // Disconnecting before the wait keeps done from running once this object goes.
  thread_->disconnect();
  thread_->wait();
  delete thread_;
}

bool HashCheck::start(std::string hash, std::string secret, std::function<void(bool right)> done) {
  if (thread_ != nullptr) return false;
  auto right = std::make_shared<std::atomic<bool>>(false);
  auto tried = std::make_shared<std::string>(std::move(secret));
  thread_ = QThread::create([right, hash = std::move(hash), tried] {
    right->store(runtime::UserFile::verifyHash(hash, *tried));
    std::fill(tried->begin(), tried->end(), '\0');
  });
  // The thread object lives on the calling thread: the outcome is handed
  // over there.
  QObject::connect(thread_, &QThread::finished, thread_, [this, right, done = std::move(done)] {
    thread_->deleteLater();
    // Reset before done runs, so that done can start the next check itself.
    thread_ = nullptr;
    done(right->load());
  });
  thread_->start();
  return true;
}

}  // namespace panel::screens
