// The console's output queue: what it writes, in what order, to a reader that
// takes a little at a time, stops taking, or has gone; and that adding to it
// never waits for the reader.
#include "ui/console/output_queue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "serial/virtual_clock.h"

namespace halvex::console {
namespace {

// Stands for standard output and error: records every write. It takes at
// most `per_write` bytes a call, can be held (a paused terminal: a write then
// waits until released) and can have a stream gone (a closed pipe: every
// write to it fails).
class Reader {
 public:
  struct Write {
    OutputStream stream;
    std::string bytes;
  };

  explicit Reader(size_t per_write = 1 << 20) : per_write_(per_write) {}

  OutputQueue::Sink Sink() {
    return [this](OutputStream stream, const char* data, size_t n) -> size_t {
      std::unique_lock<std::mutex> lock(mutex_);
      ++calls_[Index(stream)];
      entered_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !held_ && (!stepped_ || steps_ > 0); });
      if (stepped_) {
        --steps_;
        changed_.notify_all();
      }
      if (gone_[Index(stream)]) return 0;
      n = std::min(n, per_write_);
      writes_.push_back({stream, std::string(data, n)});
      return n;
    };
  }

  void Hold() {
    Set([this] { held_ = true; });
  }
  // Writes only one at a time, each when Step allows it.
  void Stepped() {
    Set([this] { stepped_ = true; });
  }
  // Lets one write through and returns once it has been taken.
  void Step() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++steps_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return steps_ == 0; });
  }
  void Release() {
    Set([this] {
      held_ = false;
      stepped_ = false;
    });
  }
  void Close(OutputStream stream) {
    Set([&] { gone_[Index(stream)] = true; });
  }
  // Returns once a write has come to the reader.
  void WaitForAWrite() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  std::vector<Write> writes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
  }
  // All that reached `stream`, in order.
  std::string Received(OutputStream stream) {
    std::string bytes;
    for (const Write& write : writes()) {
      if (write.stream == stream) bytes += write.bytes;
    }
    return bytes;
  }
  int calls(OutputStream stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_[Index(stream)];
  }

 private:
  static size_t Index(OutputStream stream) { return stream == OutputStream::kOut ? 0 : 1; }
  template <typename Change>
  void Set(Change change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change();
    changed_.notify_all();
  }

  const size_t per_write_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool stepped_ = false;
  int steps_ = 0;
  bool entered_ = false;
  bool gone_[2] = {false, false};
  int calls_[2] = {0, 0};
  std::vector<Write> writes_;
};

// Every byte in the order given, through the streams' own operators, to a
// reader that takes three bytes at a time; the two streams keep their order
// between them too (a terminal shows both).
TEST(OutputQueueTest, WritesEveryByteInOrderThroughTheStreamBuffers) {
  Reader reader(3);
  {
    OutputQueue queue(reader.Sink());
    std::ostream out(&queue.Buffer(OutputStream::kOut));
    std::ostream err(&queue.Buffer(OutputStream::kErr));
    out << "Status: Connected\n" << 42 << '\n';
    err << "halvex-update: refused\n";
    out << "end\n";
    out.flush();
  }  // the queue writes all it holds before it goes
  EXPECT_EQ(reader.Received(OutputStream::kOut), "Status: Connected\n42\nend\n");
  EXPECT_EQ(reader.Received(OutputStream::kErr), "halvex-update: refused\n");
  // Which stream each byte went to, in the order written.
  std::string streams;
  for (const Reader::Write& write : reader.writes()) {
    EXPECT_LE(write.bytes.size(), 3u);
    streams += std::string(write.bytes.size(), write.stream == OutputStream::kOut ? 'O' : 'E');
  }
  EXPECT_EQ(streams, std::string(21, 'O') + std::string(23, 'E') + std::string(4, 'O'));
}

// A reader that stops taking holds back the queue's writer, never the one who
// adds: a run goes on however much it prints. The end waits only as long as
// its patience allows; what was held back still goes once the reader takes it.
TEST(OutputQueueTest, AHeldReaderNeverHoldsUpAddingAndTheDrainGivesUpAfterItsPatience) {
  Reader reader;
  reader.Hold();
  const std::string block(64 * 1024, 'b');
  {
    OutputQueue queue(reader.Sink());
    queue.Add(OutputStream::kOut, "first\n");
    reader.WaitForAWrite();
    for (int i = 0; i < 100; ++i) queue.Add(OutputStream::kOut, block);
    queue.Add(OutputStream::kErr, "last\n");

    VirtualClock clock;
    EXPECT_FALSE(queue.Drain(clock, 5000, 60000));
    // It gave up after five seconds in which nothing went.
    EXPECT_GE(clock.NowUs(), 5'000'000u);
    EXPECT_LT(clock.NowUs(), 5'100'000u);
    EXPECT_TRUE(reader.writes().empty());
    reader.Release();
  }
  std::string out = reader.Received(OutputStream::kOut);
  EXPECT_TRUE(out.starts_with("first\n"));
  EXPECT_EQ(out.size(), 6 + 100 * block.size());
  EXPECT_EQ(reader.Received(OutputStream::kErr), "last\n");
}

// A clock on which every pause of the drain lets the reader take one write
// more: a reader that keeps taking a little for as long as the drain waits.
class SteppingClock final : public Clock {
 public:
  explicit SteppingClock(Reader& reader) : reader_(reader) {}
  void SleepMs(uint32_t ms) override {
    now_us_ += uint64_t{ms} * 1000;
    reader_.Step();
  }
  uint64_t NowUs() override { return now_us_; }

 private:
  Reader& reader_;
  uint64_t now_us_ = 0;
};

// The end waits no longer than its limit, even for a reader that keeps
// taking a little: it never runs out of patience, only of time.
TEST(OutputQueueTest, TheDrainEndsAtItsLimitWhateverTheReaderTakes) {
  Reader reader(1);
  reader.Stepped();
  const std::string text(64 * 1024, 'x');
  {
    OutputQueue queue(reader.Sink());
    queue.Add(OutputStream::kOut, text);
    SteppingClock clock(reader);
    EXPECT_FALSE(queue.Drain(clock, 5000, 60000));
    EXPECT_GE(clock.NowUs(), 60'000'000u);
    EXPECT_LT(clock.NowUs(), 60'100'000u);
    reader.Release();
  }
  EXPECT_EQ(reader.Received(OutputStream::kOut), text);
}

// A reader that has gone (a closed pipe) loses that stream's output from then
// on, asked for once; the other stream goes on.
TEST(OutputQueueTest, AStreamWhoseReaderHasGoneIsDroppedAndTheOtherGoesOn) {
  Reader reader;
  reader.Close(OutputStream::kOut);
  {
    OutputQueue queue(reader.Sink());
    queue.Add(OutputStream::kOut, "lost\n");
    queue.Add(OutputStream::kErr, "one\n");
    queue.Add(OutputStream::kOut, "lost too\n");
    queue.Add(OutputStream::kErr, "two\n");
  }
  EXPECT_EQ(reader.Received(OutputStream::kOut), "");
  EXPECT_EQ(reader.Received(OutputStream::kErr), "one\ntwo\n");
  EXPECT_EQ(reader.calls(OutputStream::kOut), 1);
}

}  // namespace
}  // namespace halvex::console
