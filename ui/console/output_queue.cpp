/*
 * Sends console output through one writer thread. Add appends text under the mutex, merging it
 * into the last waiting chunk when that chunk is for the same stream. Write takes chunks from the
 * front and passes them to the sink without holding the lock. A sink result of 0 closes that
 * stream and drops its queued and later text. Drain polls the queue and a progress counter.
 */
#include "ui/console/output_queue.h"

#include <algorithm>

namespace halvex::console {
namespace {

// How often Drain looks whether the writer is done or still moving.
constexpr uint32_t kDrainPollMs = 10;

}  // namespace

OutputQueue::QueueBuffer::int_type OutputQueue::QueueBuffer::overflow(int_type c) {
  // A flush with eof adds nothing; not_eof reports success to the stream.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  queue_.Add(stream_, std::string_view(&byte, 1));
  return c;
}

std::streamsize OutputQueue::QueueBuffer::xsputn(const char* data, std::streamsize n) {
  // This always reports all n as taken, even when Add drops the text for a closed stream, so the
  // ostream never turns bad.
  queue_.Add(stream_, std::string_view(data, static_cast<size_t>(n)));
  return n;
}

// writer_ is the last member, so the thread starts only after the mutex, queue and buffers it uses
// are built.
OutputQueue::OutputQueue(Sink sink) : sink_(std::move(sink)), writer_([this] { Write(); }) {}

OutputQueue::~OutputQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  queued_.notify_one();
  writer_.join();
}

void OutputQueue::Add(OutputStream stream, std::string_view text) {
  if (text.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_[Index(stream)]) return;
    // Text for the stream of the last chunk waiting joins it: one write for
    // all that came while the writer was busy.
    if (!pending_.empty() && pending_.back().stream == stream) {
      pending_.back().text += text;
      return;
    }
    pending_.push_back({stream, std::string(text)});
  }
  queued_.notify_one();
}

void OutputQueue::Write() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return ending_ || !pending_.empty(); });
    // Write returns only when nothing is pending, so the destructor's join follows every queued
    // chunk.
    if (pending_.empty()) return;  // ending, and all written
    Chunk chunk = std::move(pending_.front());
    pending_.pop_front();
    writing_ = true;
    // The sink runs unlocked, so Add never waits on a slow reader; writing_ keeps Drain from
    // counting the popped chunk as done.
    lock.unlock();
    WriteChunk(chunk);
    lock.lock();
    writing_ = false;
  }
}

void OutputQueue::WriteChunk(const Chunk& chunk) {
  std::string_view rest = chunk.text;
  while (!rest.empty()) {
    size_t written = sink_(chunk.stream, rest.data(), rest.size());
    if (written == 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_[Index(chunk.stream)] = true;
      std::erase_if(pending_, [&](const Chunk& c) { return c.stream == chunk.stream; });
      ++progress_;  // dropped output is output dealt with
      return;
    }
    // min guards against a sink that reports more bytes than it was given.
    rest.remove_prefix(std::min(written, rest.size()));
    ++progress_;
  }
}

bool OutputQueue::Drain(Clock& clock, uint32_t patience_ms, uint32_t limit_ms) {
  const uint64_t start_us = clock.NowUs();
  uint64_t moved_at_us = start_us;
  uint64_t seen = progress_.load();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (pending_.empty() && !writing_) return true;
    }
    const uint64_t now_us = clock.NowUs();
    if (const uint64_t progress = progress_.load(); progress != seen) {
      seen = progress;
      moved_at_us = now_us;
    }
    // Patience counts from the last progress change. With 500 and 5000, a sink stuck for 500 ms
    // ends the wait, while steady writing may last 5 s.
    if (now_us - moved_at_us >= uint64_t{patience_ms} * 1000 ||
        now_us - start_us >= uint64_t{limit_ms} * 1000) {
      return false;
    }
    clock.SleepMs(kDrainPollMs);
  }
}

}  // namespace halvex::console
