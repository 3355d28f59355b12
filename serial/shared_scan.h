// SharedScan: a look over the whole system (every process in /proc) that the
// threads wanting one at the same moment share. A caller gets the result of a
// scan that began after it asked, so it sees all that a scan of its own would
// have seen; when none has begun since, it starts one, and the callers that
// come meanwhile wait for the next. Several units opening their ports at once
// then cost two scans rather than one each. Thread-safe; blocks for up to two
// scans.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

namespace halvex {

template <typename Result>
class SharedScan {
 public:
  explicit SharedScan(std::function<Result()> scan) : scan_(std::move(scan)) {}

  Result Fresh() {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t wanted = started_ + 1;  // the first scan to begin from now on
    while (finished_ < wanted) {
      if (running_) {
        done_.wait(lock);
        continue;
      }
      running_ = true;
      const uint64_t number = ++started_;
      lock.unlock();
      Result result = scan_();
      lock.lock();
      last_ = std::move(result);
      finished_ = number;
      running_ = false;
      done_.notify_all();
    }
    return last_;
  }

 private:
  std::function<Result()> scan_;
  std::mutex mutex_;
  std::condition_variable done_;
  uint64_t started_ = 0, finished_ = 0;  // scans are numbered from 1
  bool running_ = false;
  Result last_{};
};

}  // namespace halvex
