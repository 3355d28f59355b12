// The unit's command set as the updater sends it: every command literal, the
// replies compared with, reply lengths and the protocol's waits. Commands have
// no terminator; arguments are fixed-width.
#pragma once

#include <cstdint>
#include <string>

namespace halvex::cmd {

// Fixed commands.
inline constexpr char kWake[] = "F2276";            // first command of a run, at 9600 baud
inline constexpr char kLinkCheck = 'e';             // answered "Ok"; also the transfer's filler
inline constexpr char kIdentify[] = "I";            // answered "%6x.%2x.%4x"
inline constexpr char kReadFlash = 'R';             // answered with hex text of the bytes
inline constexpr char kBootLoaderQuery[] = "H0";    // "Ok" in boot loader mode
inline constexpr char kBootLoaderVersion[] = "H1";  // boot loader version text
inline constexpr char kFpgaProbe[] = "Z6a";         // "Ok" when the FPGA image is sound
inline constexpr char kFpgaProbeEnd[] = "K";        // sent after the probe; no reply
inline constexpr char kFpgaLocation[] = "Z35";      // answered "00" or "99"
inline constexpr char kDownload[] = "D";            // then length-register bytes of data
inline constexpr char kChecksum = 'C';              // answered "CS=%08x"
inline constexpr char kCopy[] = "G39";              // copy second address -> address
inline constexpr char kFinish[] = "Z97";            // last command of a successful run
inline constexpr char kAbort = 'X';                 // last byte of a failed run

// Replies compared with, exactly.
inline constexpr char kOk[] = "Ok";
inline constexpr char kEraseDone[] = "K";
inline constexpr char kFpgaLocationLow[] = "00";
inline constexpr char kFpgaLocationHigh[] = "99";

// Reply lengths handed to ReadReply.
inline constexpr int32_t kLinkReplyLen = 20;  // the 'e' link checks
inline constexpr int32_t kWakeReplyLen = 2;   // the answers to the twenty wake bytes
inline constexpr int32_t kIdentityReplyLen = 14;
inline constexpr int32_t kFlashReadLen = 8;
inline constexpr int32_t kModeReplyLen = 10;      // "H0" and "H1"
inline constexpr int32_t kProbeReplyLen = 2;      // "Z6a" and "Z35"
inline constexpr int32_t kEraseReplyLen = 1;      // erase progress, one byte at a time
inline constexpr int32_t kChecksumReplyLen = 11;  // "CS=" and eight hex digits

// Waits, in milliseconds.
inline constexpr uint32_t kWakeSettleMs = 1000;    // after "F2276", before the first 'e'
inline constexpr uint32_t kReopenPauseMs = 200;    // port closed during the speed change
inline constexpr uint32_t kChecksumWaitMs = 1000;  // after 'C', before reading the sum
inline constexpr uint32_t kErasePollMs = 40;       // after each erase poll round
inline constexpr int kEraseIdleRounds = 35;        // silent rounds before an erase fails
// Any byte restarts the silent rounds, so a line that never stops sending
// would hold an erase for ever. Two bounds end it all the same, and neither
// may ever fail an erase that keeps to the silent rounds.
//
// A time: the rounds let the unit stay silent for some 19 s (35 rounds of one
// reply wait and the poll pause, about 0.54 s each) before each progress
// byte and before its 'K'. An erase that reports each sector it erases may
// thus take (sectors + 1) x 19 s and pass; the bound is three times that,
// 60 s a sector and 60 s more (24 minutes for the FPGA image's 23 sectors).
inline constexpr uint32_t kEraseSectorLimitMs = 60'000;
inline constexpr uint32_t kEraseLimitExtraMs = 60'000;
// A count of progress bytes: the unit sends one as each step of its erase;
// were a step as small as a 4 KiB block, the smallest area a NOR flash
// erases, a sector would give 32. Eight times that, 256 a sector and 256
// more, is far more than an erase of that many sectors sends:
// a line that sends more (noise, an echo, a unit gone wrong) is no erase,
// and the erase fails at once. The erase reads at most 25 bytes a second
// (one a round, each with its 40 ms pause), so a flood ends the 4-sector
// erase of section 0 in some 50 s and the FPGA image's in some 4 minutes.
inline constexpr uint32_t kEraseProgressPerSector = 256;
inline constexpr uint32_t kEraseSettleMs = 1000;  // slept kEraseSettleCount times after 'K'
inline constexpr int kEraseSettleCount = 5;
inline constexpr int kWakeBytes = 20;     // 'e' bytes after the speed change
inline constexpr int kWakeReadsMax = 21;  // reads that take up their answers

// Flash geometry.
inline constexpr uint32_t kSectorSize = 0x20000;

// Commands with arguments.
std::string SetAddress(uint32_t address);        // "A%06X"
std::string SetSecondAddress(uint32_t address);  // "a%06X"
std::string SetLength(uint32_t length);          // "L%06X"
std::string SetSpeed(uint32_t baud);             // "B%06d"
std::string Erase(uint32_t first_sector);        // "S79%02X%02x", sector and its complement

}  // namespace halvex::cmd
