// OutputQueue: where everything the console prints goes on its way to
// standard output and standard error. Adding never waits: a thread of the
// queue's own does the writing, so a reader that stops reading (a paused
// terminal, a full pipe) holds back only that thread, never a run, and a
// reader that has gone (a closed pipe) only makes the rest of its stream go
// unwritten. Thread-safe.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>

#include "serial/clock.h"

namespace halvex::console {

enum class OutputStream { kOut, kErr };

class OutputQueue {
 public:
  // Writes some of the `n` bytes at `data` (n > 0) to `stream`, waiting as
  // long as the stream makes it: how many went (at least one), or 0 once the
  // stream takes no more output (its reader has gone).
  using Sink = std::function<size_t(OutputStream stream, const char* data, size_t n)>;

  explicit OutputQueue(Sink sink);
  // Writes what is still queued, then ends the writer: this waits for the
  // sink, so a program whose reader may have stopped for good never destroys
  // its queue.
  ~OutputQueue();
  OutputQueue(const OutputQueue&) = delete;
  OutputQueue& operator=(const OutputQueue&) = delete;

  // Queues `text` for `stream`, in order after everything added before to
  // either stream; dropped at once when the stream takes no more output.
  void Add(OutputStream stream, std::string_view text);

  // Waits, on `clock`, until everything added has been written or dropped:
  // true then. False, with output left unwritten, once `patience_ms` have
  // passed in which nothing could be written, or `limit_ms` in all.
  bool Drain(Clock& clock, uint32_t patience_ms, uint32_t limit_ms);

  // A stream buffer that adds all it is given to this queue as `stream`.
  std::streambuf& Buffer(OutputStream stream) { return buffers_[Index(stream)]; }

 private:
  class QueueBuffer final : public std::streambuf {
   public:
    QueueBuffer(OutputQueue& queue, OutputStream stream) : queue_(queue), stream_(stream) {}

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize n) override;

   private:
    OutputQueue& queue_;
    OutputStream stream_;
  };

  struct Chunk {
    OutputStream stream;
    std::string text;
  };

  static size_t Index(OutputStream stream) { return stream == OutputStream::kOut ? 0 : 1; }
  void Write();  // the writer thread
  // Writes `chunk` whole, or until its stream takes no more.
  void WriteChunk(const Chunk& chunk);

  Sink sink_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<Chunk> pending_;
  bool writing_ = false;  // the writer holds a chunk taken from `pending_`
  bool closed_[2] = {false, false};
  bool ending_ = false;
  std::atomic<uint64_t> progress_ = 0;  // sink calls that wrote something
  QueueBuffer buffers_[2] = {{*this, OutputStream::kOut}, {*this, OutputStream::kErr}};
  std::thread writer_;
};

// For as long as it lives, what `stream` is given goes to `queue` as `which`.
class OutputRedirect {
 public:
  OutputRedirect(std::ostream& stream, OutputQueue& queue, OutputStream which)
      : stream_(stream), previous_(stream.rdbuf(&queue.Buffer(which))) {}
  ~OutputRedirect() { stream_.rdbuf(previous_); }
  OutputRedirect(const OutputRedirect&) = delete;
  OutputRedirect& operator=(const OutputRedirect&) = delete;

 private:
  std::ostream& stream_;
  std::streambuf* previous_;
};

}  // namespace halvex::console
