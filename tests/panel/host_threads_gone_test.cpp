// The end of a program waits for the threads still on their way out.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "panel/host/threads_gone.h"
#include "support/wait_for.h"

namespace panel::host::testing {
namespace {

using namespace std::chrono_literals;

// A detached thread, as Qt's pool threads are: nobody joins it, it ends on
// its own some time after it was told to.
TEST(OtherThreadsGone, TheWaitEndsOnceADetachedThreadIsGone) {
  ASSERT_EQ(threadCount(), 1) << "the test starts alone";
  std::atomic<bool> release{false};
  std::thread([&release] {
    while (!release) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);
  }).detach();
  EXPECT_EQ(threadCount(), 2);
  EXPECT_FALSE(waitUntilOnlyThread(20ms)) << "the thread still runs: the wait gives up at its limit";
  release = true;
  { const OtherThreadsGone gone(10s); }
  EXPECT_EQ(threadCount(), 1) << "the end waited until the thread was gone";
}

// A thread a library names and keeps until the process ends (the window
// system's event queue, a desktop's session bus) holds up no end: a close
// of a real window must not wait out the limit for it. Qt's pool threads,
// named too, are waited for.
TEST(OtherThreadsGone, ThreadsALibraryKeepsToTheEndAreNotWaitedFor) {
  for (const char* name : {"QDBusConnection", "Thread (pooled)"}) {
    SCOPED_TRACE(name);
    std::atomic<bool> named{false};
    std::atomic<bool> release{false};
    std::thread kept([&] {
      pthread_setname_np(pthread_self(), name);
      named = true;
      while (!release) std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(tarvo::test::waitFor([&] { return named.load(); }));
    const bool pool = std::string(name).rfind("Thread", 0) == 0;
    EXPECT_EQ(waitUntilOnlyThread(20ms), !pool);
    release = true;
    kept.join();
  }
}

}  // namespace
}  // namespace panel::host::testing
