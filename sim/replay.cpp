/*
 * Turns a parsed trace into a list of exchanges and plays the unit's side of it back.
 * MakeReplayScript groups sent entries into writes and hangs each received entry on the write
 * before it, with its delay and line speed. ReplayUnit::Receive checks each incoming byte against
 * the expected write, and Matched queues that write's answers in output_, which TakeOutput or
 * Advance drain by time. Depart freezes the unit at the first mismatch, timing miss or early end,
 * and clears the queued answers. Verdict then reports either the count matched or the departure.
 */
#include "sim/replay.h"

#include <algorithm>
#include <utility>

#include "base/text.h"

namespace halvex::sim {
namespace {

// Bytes that came after a departure in the same write are shown with it, up
// to this many.
constexpr size_t kCameShown = trace::kBytesPerEntry;

std::string Quoted(std::string_view bytes) {
  return "\"" + Escaped(bytes, EscapeStyle::kQuoted) + "\"";
}

std::string DataDescription(uint32_t length, uint32_t sum) {
  return FormatText("data %u bytes, sum 0x%08x", static_cast<unsigned>(length),
                    static_cast<unsigned>(sum));
}

// A data write is described by its length and sum, a plain one by its bytes quoted; this is the
// expected text of a departure.
std::string Expected(const Exchange& exchange) {
  return exchange.data ? DataDescription(exchange.length, exchange.sum) : Quoted(exchange.bytes);
}

double Ms(uint64_t us) {
  return static_cast<double>(us) / 1000.0;
}

}  // namespace

bool MakeReplayScript(const trace::Trace& trace, ReplayScript* script, std::string* error) {
  *script = ReplayScript{};
  script->header = trace.header;
  uint32_t baud = script->first_baud;  // until the trace sets one
  bool extends_write = false;  // the entry before was bytes sent, which a later one may continue
  std::vector<Exchange>& exchanges = script->exchanges;
  for (const trace::Entry& entry : trace.entries) {
    bool sent = false;
    switch (entry.kind) {
      case trace::Entry::kLine:
        baud = entry.baud;
        // Only a speed set before any write replaces the script's first speed, which otherwise
        // stays at the struct's default.
        if (exchanges.empty()) script->first_baud = baud;
        break;
      case trace::Entry::kSent:
        sent = true;
        // The entries of one write share its time.
        if (extends_write && exchanges.back().at_us == entry.at_us) {
          exchanges.back().bytes += entry.bytes;
          break;
        }
        exchanges.push_back({entry.line_number, entry.at_us, false, entry.bytes, 0, 0, baud, {}});
        break;
      case trace::Entry::kSentData:
        exchanges.push_back(
            {entry.line_number, entry.at_us, true, "", entry.length, entry.sum, baud, {}});
        break;
      case trace::Entry::kReceived: {
        if (exchanges.empty()) break;  // nothing anchors its time
        Exchange& last = exchanges.back();
        // The delay counts from the write's traced time; a received entry timed before it gets a
        // delay of 0 instead of wrapping.
        uint64_t after = entry.at_us >= last.at_us ? entry.at_us - last.at_us : 0;
        // Entries with the same delay and speed are one read split across entries; a speed change
        // between them keeps them apart.
        if (!last.answers.empty() && last.answers.back().after_us == after &&
            last.answers.back().baud == baud) {
          last.answers.back().bytes += entry.bytes;  // one read of more than 16 bytes
        } else {
          last.answers.push_back({after, entry.bytes, baud});
        }
        break;
      }
      case trace::Entry::kOutcome:
        script->outcome = entry.text;
        break;
      default:
        break;
    }
    extends_write = sent;
  }
  if (exchanges.empty()) {
    *error = "the trace shows nothing sent to the unit";
    return false;
  }
  // For example, a 40-byte write traced byte by byte becomes data of length 40 with its byte sum,
  // so Receive compares it by sum, not byte by byte.
  for (Exchange& exchange : exchanges) {
    if (exchange.data || exchange.bytes.size() <= trace::kBytesPerEntry) continue;
    // A trace that shows a block of data byte by byte: it is compared as one
    // written by its length and sum.
    exchange.data = true;
    exchange.length = static_cast<uint32_t>(exchange.bytes.size());
    exchange.sum =
        trace::SumOf(reinterpret_cast<const uint8_t*>(exchange.bytes.data()), exchange.length);
    exchange.bytes.clear();
  }
  return true;
}

bool LoadReplayScript(const std::string& path, ReplayScript* script, std::string* error) {
  trace::Trace trace;
  if (!trace::ReadTraceFile(path, &trace, error)) return false;
  if (MakeReplayScript(trace, script, error)) return true;
  *error = path + ": " + *error;
  return false;
}

ReplayUnit::ReplayUnit(ReplayScript script, ReplayTiming timing)
    : script_(std::move(script)), timing_(timing) {}

// The speed of the next answer due comes first, so an answer queued before a speed change still
// goes out at its traced speed; otherwise the next expected write's speed, then the last write's.
uint32_t ReplayUnit::Baud() const {
  if (!output_.empty()) return output_.front().baud;
  const std::vector<Exchange>& exchanges = script_.exchanges;
  if (next_ < exchanges.size()) return exchanges[next_].baud;
  return exchanges.empty() ? script_.first_baud : exchanges.back().baud;
}

bool ReplayUnit::Receive(uint64_t at_us, uint8_t byte) {
  began_ = true;
  const char c = static_cast<char>(byte);
  // After a departure every byte is taken (true), so the server never holds input back; only bytes
  // carrying the departure's own time are added to came, up to kCameShown.
  if (departure_) {
    // The rest of the write that departed is shown with it; then silence.
    if (showing_came_ && at_us == departed_at_us_ && came_bytes_.size() < kCameShown) {
      came_bytes_ += c;
      departure_->came = Quoted(came_bytes_);
    }
    return true;
  }
  const std::vector<Exchange>& exchanges = script_.exchanges;
  // A byte after the last exchange is itself the departure.
  if (next_ == exchanges.size()) {
    came_bytes_ = std::string(1, c);
    showing_came_ = true;
    Depart(at_us, "nothing more (the trace ends here)", Quoted(came_bytes_));
    return true;
  }
  const Exchange& exchange = exchanges[next_];
  // A write's first byte fixes its start, against which this timing check and the next write's gap
  // are measured.
  if (got_ == 0) {
    first_byte_us_ = at_us;
    if (TimingDeparts(at_us)) return true;
  }
  if (exchange.data) {
    sum_ += byte;
    if (++got_ < exchange.length) return true;
    // A data write is judged only once its full length has come, so a wrong byte inside it shows
    // as a sum mismatch at the end.
    if (sum_ != exchange.sum) {
      Depart(at_us, Expected(exchange), DataDescription(got_, sum_));
      return true;
    }
  } else {
    if (c != exchange.bytes[got_]) {
      // came shows the matched prefix plus the wrong byte, so the reader sees exactly where the
      // write split from the trace.
      came_bytes_ = exchange.bytes.substr(0, got_) + c;
      showing_came_ = true;
      Depart(at_us, Expected(exchange), Quoted(came_bytes_));
      return true;
    }
    if (++got_ < exchange.bytes.size()) return true;
  }
  Matched(at_us);
  return true;
}

bool ReplayUnit::TimingDeparts(uint64_t at_us) {
  // The first write has no write before it to measure a gap from.
  if (!timing_.check_timing || next_ == 0) return false;
  const Exchange& before = script_.exchanges[next_ - 1];
  const Exchange& exchange = script_.exchanges[next_];
  uint64_t traced = exchange.at_us - before.at_us;
  uint64_t came = at_us - previous_first_us_;
  uint64_t off = came > traced ? came - traced : traced - came;
  // For example, a traced gap of 50 ms with 2 ms and 10 % allows 7 ms; a write 58 ms after is 8 ms
  // late and departs.
  uint64_t allowed = timing_.tolerance_us + traced * timing_.tolerance_percent / 100;
  if (off <= allowed) return false;
  Depart(at_us,
         FormatText("%s %.1f ms after the write before it (line %u)", Expected(exchange).c_str(),
                    Ms(traced), static_cast<unsigned>(before.line_number)),
         FormatText("it %.1f ms after: %.1f ms %s, more than the %.1f ms allowed", Ms(came),
                    Ms(off), came > traced ? "late" : "early", Ms(allowed)));
  return true;
}

void ReplayUnit::Matched(uint64_t at_us) {
  for (const TracedAnswer& answer : script_.exchanges[next_].answers) {
    // The lead is capped at the answer's delay, so an answer never goes before the write it
    // follows came whole: with a 3 ms delay and a 5 ms lead it goes at at_us.
    uint64_t at = at_us + answer.after_us - std::min(timing_.answer_lead_us, answer.after_us);
    // Holding each answer no earlier than the one before keeps output_ in time order, which
    // TakeOutput, Advance and NextOutputUs rely on.
    at = std::max(at, last_out_us_);
    output_.push_back({at, answer.bytes, answer.baud});
    last_out_us_ = at;
  }
  previous_first_us_ = first_byte_us_;
  ++next_;
  got_ = 0;
  sum_ = 0;
}

void ReplayUnit::Depart(uint64_t at_us, std::string expected, std::string came) {
  const std::vector<Exchange>& exchanges = script_.exchanges;
  // next_ equals the count of exchanges once the trace has ended, so the line is then the last
  // exchange's.
  uint32_t line = exchanges[std::min(next_, exchanges.size() - 1)].line_number;
  departure_ = Departure{next_, line, std::move(expected), std::move(came)};
  departed_at_us_ = at_us;
  output_.clear();  // the updater hears nothing more
}

void ReplayUnit::RunEnded() {
  if (departure_ || next_ == script_.exchanges.size()) return;
  const Exchange& exchange = script_.exchanges[next_];
  std::string came = "nothing more: the run ended";
  // With part of a write come, came shows that part: its byte count for data, its bytes for a
  // plain write.
  if (got_ > 0) {
    came = exchange.data ? FormatText("%u bytes of it, then nothing more: the run ended",
                                      static_cast<unsigned>(got_))
                         : Quoted(exchange.bytes.substr(0, got_)) + ", then nothing more";
  }
  Depart(kNever, Expected(exchange), came);
}

void ReplayUnit::Advance(uint64_t now_us, VirtualLine& line) {
  while (!output_.empty() && output_.front().at_us <= now_us) {
    line.PeerSend(output_.front().at_us, output_.front().bytes);
    output_.pop_front();
  }
}

std::string ReplayUnit::TakeOutput(uint64_t now_us) {
  std::string bytes;
  for (; !output_.empty() && output_.front().at_us <= now_us; output_.pop_front()) {
    bytes += output_.front().bytes;
  }
  return bytes;
}

uint64_t ReplayUnit::NextOutputUs() const {
  return output_.empty() ? kNever : output_.front().at_us;
}

std::string ReplayUnit::Verdict() const {
  using Count = unsigned long long;  // %zu is not every printf's
  if (!departure_) {
    // The total is shown only while some exchanges remain unmatched.
    std::string of = complete() ? "" : FormatText(" of %llu", static_cast<Count>(total()));
    return FormatText("replay: %llu exchanges matched%s", static_cast<Count>(next_), of.c_str());
  }
  return FormatText(
      "replay: departure at line %u of the trace (exchange %llu of %llu): expected %s, came %s",
      static_cast<unsigned>(departure_->line_number), static_cast<Count>(departure_->exchange + 1),
      static_cast<Count>(total()), departure_->expected.c_str(), departure_->came.c_str());
}

}  // namespace halvex::sim
