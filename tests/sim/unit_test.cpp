// The simulated unit's side of the command set, driven through CSerialPort
// and the virtual line in virtual time: framing, answers, timing, flash
// semantics, line-speed fidelity and the fault plan.
#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <vector>

#include "images/images.h"
#include "protocol/commands.h"
#include "rigs/virtual_rig.h"
#include "serial/exchange.h"
#include "tests/sim/line_script.h"

namespace halvex::sim {
namespace {

// Flash addresses divided by this give the sector numbers that cmd::Erase and the "S79" command
// take.
constexpr uint32_t kSector = cmd::kSectorSize;

// The uint32_t start value makes the accumulation 32-bit unsigned, the width of the unit's
// eight-hex-digit answer.
uint32_t SumOf(const std::vector<uint8_t>& bytes) {
  return std::accumulate(bytes.begin(), bytes.end(), uint32_t{0});
}

// The unit's checksum answer, for example 0x024a076d as "CS=024a076d" (11 characters, within the
// 16).
std::string ChecksumText(uint32_t sum) {
  char text[16];
  std::snprintf(text, sizeof text, "CS=%08x", sum);
  return text;
}

// rig and port are optional so Start can build both again for each case of a loop. emplace
// replaces the rig before the port, so the loops close the port before the next Start.
class UnitTest : public ::testing::Test {
 protected:
  // The port opens at 9600, the speed the unit listens at until a speed command.
  void Start(const UnitConfig& config) {
    rig.emplace(config);
    port.emplace(rig->clock(), rig->line());
    ASSERT_EQ(port->Open(rig->port_name(), 9600, 0), kOpenOk);
  }
  SimUnit& unit() { return rig->unit(); }

  void Wake() { testing::Wake(*port); }
  std::string Read(int32_t n) { return testing::ReadText(*port, n); }
  std::string Ask(std::string_view command, int32_t n) { return testing::Ask(*port, command, n); }
  void ChangeSpeed(uint32_t baud, uint32_t reopen_baud) {
    ASSERT_EQ(testing::ChangeSpeed(*port, baud, reopen_baud), kOpenOk);
  }
  // Length, address and the download command come first, then the data in one write; the count
  // check catches a short write, which an input stall can cause.
  void Download(uint32_t address, const std::vector<uint8_t>& data) {
    SendCommand(cmd::SetLength(static_cast<uint32_t>(data.size())), *port);
    SendCommand(cmd::SetAddress(address), *port);
    SendCommand(cmd::kDownload, *port);
    ASSERT_EQ(port->Write(data.data(), static_cast<uint32_t>(data.size())), data.size());
  }
  // The answer is read only after the unit's checksum wait has passed on the virtual clock.
  std::string Checksum(uint32_t address, uint32_t length) {
    SendCommand(cmd::SetLength(length), *port);
    SendCommand(cmd::SetAddress(address), *port);
    SendCommand(std::string(1, cmd::kChecksum), *port);
    rig->clock().SleepMs(cmd::kChecksumWaitMs);
    return Read(cmd::kChecksumReplyLen);
  }
  // Reads one byte at a time until the done byte. Any byte that comes resets the idle count, so
  // steady progress is read however long it lasts. The loop gives up after kEraseIdleRounds empty
  // reads in a row, so a stalled erase returns only what came, for example ".".
  std::string Erase(uint32_t sectors, std::string_view command) {
    SendCommand(cmd::SetLength(sectors), *port);
    SendCommand(command, *port);
    std::string progress;
    for (int idle = 0; idle < cmd::kEraseIdleRounds; ++idle) {
      std::string byte = Read(1);
      progress += byte;
      if (byte == cmd::kEraseDone) break;
      if (!byte.empty()) idle = 0;
    }
    return progress;
  }
  // The bytes the unit sent from `from_us` on, with their times.
  std::vector<std::pair<uint64_t, char>> SentSince(uint64_t from_us) {
    std::vector<std::pair<uint64_t, char>> sent;
    for (const WireEvent& e : rig->line().trace()) {
      if (e.kind == WireEvent::kToUpdater && e.at_us >= from_us) {
        sent.emplace_back(e.at_us, static_cast<char>(e.byte));
      }
    }
    return sent;
  }

  std::optional<VirtualRig> rig;
  std::optional<CSerialPort> port;  // closed before the rig goes
};

TEST_F(UnitTest, AnswersTheLinkCheckOnlyFromOneSecondAfterTheWakeCommand) {
  Start(Preset("current-unit"));
  EXPECT_EQ(Ask("e", 20), "") << "asleep before \"F2276\"";
  SendCommand(cmd::kWake, *port);
  EXPECT_EQ(Read(20), "\r\nupdate\r\n") << "its answer to the wake command";
  EXPECT_EQ(Ask("e", 20), "") << "less than a second after \"F2276\"";
  // The link check is answered only once a second has passed since the wake command; this sleep
  // takes the virtual clock past that second.
  rig->clock().SleepMs(400);
  EXPECT_EQ(Ask("e", 20), "Ok");
  EXPECT_EQ(unit().Baud(), 9600u);
}

TEST_F(UnitTest, TakesACommandWhoseFirstByteComesAloneAndResyncsAfterStrayBytes) {
  Start(Preset("current-unit"));
  Wake();
  // SendCommand puts 'A' on the line alone, 18 ms ahead of "7CDE16".
  SendCommand("A7CDE16", *port);
  SendCommand("L000008", *port);
  EXPECT_EQ(Ask("R", 8), "01002100");
  DrainInput(*port);
  // Bytes that begin no command are passed over; a partial command that gets
  // no more bytes for half a second is dropped.
  const uint8_t stray[] = {'?', 0xE3, '\r'};
  port->Write(stray, sizeof stray);
  SendCommand("A7C", *port);
  rig->clock().SleepMs(600);
  EXPECT_EQ(Ask("e", 20), "Ok");
  EXPECT_EQ(Ask("I", 14), "042019.16.0457");
  EXPECT_EQ(unit().Report().ignored_bytes, 6u);
}

TEST_F(UnitTest, AnswersTheLinkCheckWithExactlyOk) {
  Start(Preset("current-unit"));
  Wake();
  SendCommand("e", *port);
  rig->clock().SleepMs(1000);
  // Room for 80 bytes, and only the 2 of "Ok" come.
  std::vector<char> buffer(81);
  EXPECT_EQ(port->Read(reinterpret_cast<uint8_t*>(buffer.data()), 80), 2u);
  EXPECT_EQ(std::string(buffer.data(), 2), "Ok");
}

TEST_F(UnitTest, SwitchesToTheSpeedOfTheSpeedCommand) {
  struct Case {
    const char* command;
    uint32_t baud;
  };
  for (Case c :
       {Case{"B057600", 57600}, {"B014400", 14400}, {"B230400", 230400}, {"B115200", 115200}}) {
    Start(Preset("current-unit"));
    Wake();
    // The speed command is 'B' and six decimal digits, for example 57600 as "B057600".
    ASSERT_EQ(cmd::SetSpeed(c.baud), c.command);
    ChangeSpeed(c.baud, c.baud);
    EXPECT_EQ(unit().Baud(), c.baud) << c.command;
    EXPECT_EQ(Ask("e", 20), "Ok") << c.command;
    port->Close();
  }
}

TEST_F(UnitTest, IgnoresASpeedItDoesNotHave) {
  Start(Preset("current-unit"));
  Wake();
  // 12345 is not one of its speeds, so the unit stays at 9600 and still answers there.
  SendCommand("B012345", *port);
  EXPECT_EQ(unit().Baud(), 9600u);
  EXPECT_EQ(Ask("e", 20), "Ok");
}

TEST_F(UnitTest, BytesAtTheWrongSpeedArriveGarbled) {
  // An updater that does not really reopen its port at the new speed.
  Start(Preset("current-unit"));
  Wake();
  // The unit moves to 115200 while the updater reopens at 9600, so the following 'e' is not taken
  // as a command.
  ChangeSpeed(115200, 9600);
  EXPECT_EQ(Ask("e", 20), "");
  EXPECT_EQ(unit().commands().back().text, "B115200") << "the 'e' reached it as another byte";

  // Nor does a unit at 9600 understand an updater at 57600, and what it says
  // reaches that updater garbled.
  UnitConfig config = Preset("current-unit");
  config.faults.unsolicited = {{5000, "Ok"}};
  port->Close();
  Start(config);
  // The updater is at 57600 from the start, against the unit's 9600, so even the wake is not
  // understood.
  ASSERT_EQ(port->Open(rig->port_name(), 57600, 0), kOpenOk);
  SendCommand(cmd::kWake, *port);
  rig->clock().SleepMs(cmd::kWakeSettleMs);
  EXPECT_EQ(Ask("e", 20), "");
  EXPECT_TRUE(unit().commands().empty());
  rig->clock().SleepMs(5000);
  std::string garbled = Read(2);
  ASSERT_EQ(garbled.size(), 2u);
  EXPECT_NE(garbled, "Ok");
  // GarbleByte gives the byte an 'O' sent at 9600 turns into when read at 57600.
  EXPECT_EQ(static_cast<uint8_t>(garbled[0]), GarbleByte('O', 9600, 57600));
}

TEST_F(UnitTest, AnswersItsIdentity) {
  struct Case {
    uint32_t revision;
    uint8_t id;
    uint16_t serial;
    const char* text;
  };
  // Revision in six hex digits, device id in two and serial in four, lowercase and joined by dots:
  // serial 0x04d2 gives "04d2" and id 0x0F gives "0f".
  for (Case c : {Case{0x042019, 0x16, 0x457, "042019.16.0457"},
                 {0x123118, 0x15, 0x04d2, "123118.15.04d2"},
                 {0x010120, 0x0F, 0xFFFF, "010120.0f.ffff"}}) {
    UnitConfig config = Preset("current-unit");
    config.sw_revision = c.revision;
    config.device_id = c.id;
    config.serial_number = c.serial;
    Start(config);
    Wake();
    EXPECT_EQ(Ask("I", 14), c.text);
    port->Close();
  }
}

// One read answers at most 256 bytes, whatever the length register holds.
TEST_F(UnitTest, AReadAnswersAtMost256Bytes) {
  Start(Preset("current-unit"));
  Wake();
  // Address 0 and the largest length "L" takes; the answer is still 256 bytes, as 512 hex
  // characters, with none left over.
  SendCommand("A000000", *port);
  SendCommand("LFFFFFF", *port);
  std::string answer = Ask("R", 600);
  EXPECT_EQ(answer.size(), 512u);
  EXPECT_EQ(port->BytesWaiting(), 0);
}

TEST_F(UnitTest, ReadsFlashAsHexTextOfTheLengthRegister) {
  struct Case {
    Content chips;
    const char* rx;
    const char* tx;
    const char* ntx;
  };
  // Length 8 gives 16 hex characters. The Ask takes the first 8 and the Read takes the other 8, so
  // each version is the flash's first four bytes at that address.
  for (Case c : {Case{Content::kCurrent, "01002100", "01000900", "01001300"},
                 {Content::kOld, "01000000", "01000000", "01000000"},
                 {Content::kBlank, "FFFFFFFF", "FFFFFFFF", "FFFFFFFF"}}) {
    UnitConfig config = Preset("current-unit");
    config.rx = config.tx = config.ntx = c.chips;
    Start(config);
    Wake();
    std::vector<std::string> versions;
    for (const char* address : {"A7CDE16", "A82DE16", "A88DE16"}) {
      SendCommand(address, *port);
      SendCommand("L000008", *port);
      versions.push_back(Ask("R", 8));
      EXPECT_EQ(Read(80).size(), 8u) << "the other four bytes follow";
    }
    EXPECT_EQ(versions, (std::vector<std::string>{c.rx, c.tx, c.ntx})) << ContentName(c.chips);
    port->Close();
  }
}

TEST_F(UnitTest, TellsItsModeAndBootLoaderVersion) {
  struct Case {
    Mode mode;
    const char* h0;
    const char* h1;
  };
  // The boot loader answers "Ok" to H0 and its version to H1; normal firmware answers "No" and
  // nothing.
  for (Case c : {Case{Mode::kBootLoader, "Ok", "BL 2.05"}, {Mode::kNormal, "No", ""}}) {
    UnitConfig config = Preset("current-unit");
    config.mode = c.mode;
    Start(config);
    Wake();
    EXPECT_EQ(Ask("H0", 10), c.h0) << ModeName(c.mode);
    EXPECT_EQ(Ask("H1", 10), c.h1) << ModeName(c.mode);
    port->Close();
  }
}

TEST_F(UnitTest, AnswersTheFpgaProbeAndLocationAsConfigured) {
  struct Case {
    const char* probe;
    const char* location;
  };
  for (Case c : {Case{"Ok", "00"}, {"No", "99"}, {"", "09"}}) {
    UnitConfig config = Preset("current-unit");
    config.fpga_probe_answer = c.probe;
    config.fpga_location = c.location;
    Start(config);
    Wake();
    EXPECT_EQ(Ask("Z6a", 2), c.probe);
    EXPECT_EQ(Ask("K", 2), "") << "nothing to \"K\"";
    EXPECT_EQ(Ask("Z35", 2), c.location);
    port->Close();
  }
}

TEST_F(UnitTest, ErasesTheSectorsNamedWithProgressThenK) {
  struct Case {
    const char* command;
    uint32_t sector;
    const char* location;
  };
  // Each command is "S79", the sector in two hex digits and its complement to 0xFF: 0x3E gives c1,
  // 8 gives f7 and 0x60 gives 9f. The location "99" case shows it does not change the erase.
  for (Case c : {Case{"S793Ec1", 0x3E, "00"}, {"S7908f7", 8, "00"}, {"S79609f", 0x60, "99"}}) {
    UnitConfig config = Preset("current-unit");
    config.fpga_location = c.location;
    config.erase_step_ms = 100;
    Start(config);
    Wake();
    ASSERT_EQ(cmd::Erase(c.sector), c.command);
    // Taken before the erase, so the check below shows that exactly three sectors went and the
    // fourth is untouched.
    uint32_t next_sector_sum = unit().flash().Sum((c.sector + 3) * kSector, kSector);
    ASSERT_FALSE(unit().flash().IsErased(c.sector * kSector, kSector)) << c.command;

    EXPECT_EQ(Erase(3, c.command), "...K") << c.command;
    uint64_t at = unit().commands().back().at_us;
    // 100 ms per sector plus the 2 ms latency gives 102, 202 and 302 ms; 'K' comes together with
    // the last '.'.
    EXPECT_EQ(
        SentSince(at),
        (std::vector<std::pair<uint64_t, char>>{
            {at + 102'000, '.'}, {at + 202'000, '.'}, {at + 302'000, '.'}, {at + 302'000, 'K'}}))
        << "a progress byte per sector at the pace, then 'K', each after the latency";
    EXPECT_TRUE(unit().flash().IsErased(c.sector * kSector, 3 * kSector)) << c.command;
    EXPECT_EQ(unit().flash().Sum((c.sector + 3) * kSector, kSector), next_sector_sum);
    port->Close();
  }
}

TEST_F(UnitTest, ErasesNothingAndSaysNothingWhenTheComplementIsWrong) {
  Start(Preset("current-unit"));
  Wake();
  // A complement one high, one low, a wrong prefix, and digits that are not hex: none of these
  // erase or answer.
  for (const char* command : {"S793Ec2", "S793Ec0", "S783Ec1", "S793E??"}) {
    EXPECT_EQ(Erase(3, command), "") << command;
  }
  EXPECT_EQ(unit().Report().area(AreaId::kRx).content, Content::kCurrent);
  EXPECT_EQ(Erase(3, "S793ec1"), "...K") << "hexadecimal digits of either case";
}

TEST_F(UnitTest, ChecksumIsTheByteSumOfTheRange) {
  Start(Preset("current-unit"));
  Wake();
  Images images = BindImages();
  std::vector<uint8_t> rx(images.rx.data, images.rx.data + images.rx.length);
  EXPECT_EQ(Checksum(0x7C0000, images.rx.length), ChecksumText(SumOf(rx)));
  // Pins the sum of the bound rx image, so a change to the images shows here.
  EXPECT_EQ(Checksum(0x7C0000, images.rx.length), "CS=024a076d");

  // A range that runs past the end of the flash wraps to its start.
  std::vector<uint8_t> tail(0x30000), head(0x10000);
  unit().flash().Read(kFlashSize - 0x30000, tail.data(), 0x30000);
  unit().flash().Read(0, head.data(), 0x10000);
  // 0x40000 from 0x30000 before the end runs 0x10000 past it, so the sum covers the last 0x30000
  // bytes and the first 0x10000.
  EXPECT_EQ(Checksum(kFlashSize - 0x30000, 0x40000), ChecksumText(SumOf(tail) + SumOf(head)));
  // The largest range the length register allows.
  std::vector<uint8_t> all(0xFFFFFF);
  unit().flash().Read(1, all.data(), 0xFFFFFF);
  EXPECT_EQ(Checksum(1, 0xFFFFFF), ChecksumText(SumOf(all)));
}

TEST_F(UnitTest, DataWrittenOverUnerasedFlashComesOutWrong) {
  UnitConfig config = Preset("current-unit");
  config.rx = Content::kOld;
  Start(config);
  Wake();
  Images images = BindImages();
  std::vector<uint8_t> rx(images.rx.data, images.rx.data + images.rx.length);

  // rx holds the old image, unerased, so the written data does not come out as sent and the area
  // reads as other content.
  Download(0x7C0000, rx);
  std::string unerased = Checksum(0x7C0000, images.rx.length);
  EXPECT_NE(unerased, ChecksumText(SumOf(rx)));
  EXPECT_EQ(unit().Report().area(AreaId::kRx).content, Content::kOther);

  EXPECT_EQ(Erase(3, "S793Ec1"), "...K");
  Download(0x7C0000, rx);
  EXPECT_EQ(Checksum(0x7C0000, images.rx.length), ChecksumText(SumOf(rx)));
  EXPECT_EQ(unit().Report().area(AreaId::kRx).content, Content::kCurrent);
}

TEST_F(UnitTest, CopiesFromTheSecondAddressErasingTheDestinationItself) {
  UnitConfig config = Preset("current-unit");
  config.section0 = Content::kOld;
  config.scratch = Content::kCurrent;
  Start(config);
  Wake();
  // The section 0 image without its first sector, the same length as "L067E0A" below and in the
  // whole-update test.
  uint32_t length = BindImages().section0.length - kSector;
  SendCommand("A020000", *port);
  SendCommand("aB00000", *port);
  SendCommand(cmd::SetLength(length), *port);
  const uint8_t beyond[16] = {};
  // Sixteen zero bytes just below 5 * kSector lie past the copied length but inside the last
  // sector the copy writes; finding them erased afterwards shows that whole sectors were erased.
  unit().flash().Load(5 * kSector - sizeof beyond, beyond, sizeof beyond);
  // "A" holds the destination, section 0, and "a" holds the source, the scratch area; G39 answers
  // nothing.
  EXPECT_EQ(Ask("G39", 20), "");
  OracleReport report = unit().Report();
  EXPECT_EQ(report.area(AreaId::kSection0).content, Content::kCurrent);
  EXPECT_EQ(report.area(AreaId::kScratch).content, Content::kCurrent);
  EXPECT_TRUE(unit().flash().IsErased(5 * kSector - sizeof beyond, sizeof beyond))
      << "the whole of the last destination sector was erased";
}

TEST_F(UnitTest, OnlyNormalFirmwareThatCopiesCarriesOutTheCopy) {
  struct Case {
    Mode mode;
    bool copies;
  };
  // Neither case copies: the boot loader does not copy even when copies is set, and normal
  // firmware here has copies cleared.
  for (Case c : {Case{Mode::kBootLoader, true}, {Mode::kNormal, false}}) {
    UnitConfig config = Preset("current-unit");
    config.mode = c.mode;
    config.copies = c.copies;
    config.section0 = Content::kOld;
    config.scratch = Content::kCurrent;
    Start(config);
    Wake();
    SendCommand("A020000", *port);
    SendCommand("aB00000", *port);
    SendCommand("L067E0A", *port);
    SendCommand("G39", *port);
    EXPECT_EQ(unit().Report().area(AreaId::kSection0).content, Content::kOld) << ModeName(c.mode);
    port->Close();
  }
}

TEST_F(UnitTest, FinishBootsTheNewFirmwareAndAbortEndsTheSession) {
  UnitConfig config = Preset("fresh-unit");
  config.section0 = Content::kCurrent;  // as a direct write leaves it
  Start(config);
  Wake();
  // ChangeSpeed(115200, 115200) leaves the unit at 115200, so the return to 9600 checked below is
  // the finish command's doing.
  ChangeSpeed(115200, 115200);
  EXPECT_EQ(unit().mode(), Mode::kBootLoader);
  SendCommand("Z97", *port);
  EXPECT_EQ(unit().mode(), Mode::kNormal);
  EXPECT_EQ(unit().Baud(), 9600u);
  EXPECT_EQ(unit().Report().sw_revision, kUpdaterRevision) << "this build's firmware runs";

  port->Close();
  ASSERT_EQ(port->Open(rig->port_name(), 9600, 0), kOpenOk);
  EXPECT_EQ(Ask("e", 20), "") << "asleep until the next \"F2276\"";
  Wake();
  SendCommand("L000004", *port);
  // Four sectors from 0x58, with complement a7; the abort comes 300 ms into the erase.
  SendCommand("S7958a7", *port);
  rig->clock().SleepMs(300);
  SendCommand("X", *port);
  rig->clock().SleepMs(2000);
  EXPECT_EQ(Read(20), ".") << "the erase's progress stops with the session";
  EXPECT_EQ(Ask("e", 20), "");
  OracleReport report = unit().Report();
  EXPECT_TRUE(report.told_abort);
  // The report keeps both the finish of the first session and the abort of the second.
  EXPECT_TRUE(report.told_finish);
}

TEST_F(UnitTest, PowerLossSilencesItAndItRestartsInTheBootLoaderWithoutCompleteFirmware) {
  UnitConfig config = Preset("current-unit");
  // "F2276", 'e', "L000004" and "S7901fe": the power fails on the erase.
  config.faults.power_loss_after_bytes = 5 + 1 + 7 + 7;
  Start(config);
  Wake();
  EXPECT_EQ(Ask("e", 20), "Ok");
  EXPECT_EQ(Erase(4, "S7901fe"), "");
  EXPECT_FALSE(unit().powered());
  EXPECT_EQ(Ask("e", 20), "");
  EXPECT_FALSE(unit().Report().bootable);

  // The erase never ran, yet the report says not bootable, so the power cycle starts the boot
  // loader, which H0 "Ok" confirms.
  unit().PowerCycle();
  EXPECT_TRUE(unit().powered());
  EXPECT_EQ(unit().mode(), Mode::kBootLoader);
  Wake();
  EXPECT_EQ(Ask("H0", 10), "Ok");
}

TEST_F(UnitTest, PowerCycleWithCompleteFirmwareStartsNormalOperation) {
  UnitConfig config = Preset("interrupted");
  // With section 0 holding a complete old image, the power cycle leaves the configured boot loader
  // for normal operation at the configured revision.
  config.section0 = Content::kOld;
  Start(config);
  EXPECT_EQ(unit().mode(), Mode::kBootLoader) << "as configured";
  unit().PowerCycle();
  EXPECT_EQ(unit().mode(), Mode::kNormal);
  EXPECT_EQ(unit().Report().sw_revision, config.sw_revision);
}

// The answer that a fault makes of a command's answer.
TEST_F(UnitTest, CommandFaultsChangeTheAnswerOfTheCommandsTheyName) {
  struct Case {
    const char* fault;
    const char* command;
    std::vector<std::string> answers;
  };
  // "#n" names one occurrence of the command and no "#" names every one. silence drops that one
  // answer, while mute leaves all later answers silent too. late=600 holds the first answer back,
  // so the next Ask gets both. extra appends to the answer and wrong replaces it.
  const Case cases[] = {
      {"e#2:silence", "e", {"Ok", "", "Ok"}},
      {"e:wrong=OK", "e", {"OK", "OK"}},
      {"e#1:extra=Ok", "e", {"OkOk", "Ok"}},
      {"e:extra=\\r", "e", {"Ok\r"}},
      {"I:wrong=042019.16", "I", {"042019.16"}},
      {"H0:wrong=Ok", "H0", {"Ok"}},
      {"Z35:wrong=9", "Z35", {"9"}},
      {"Z6a#1:late=600", "Z6a", {"", "OkOk"}},
      {"C:wrong=CS=zz", "C", {"CS=zz"}},
      {"e#2:mute", "e", {"Ok", "", ""}},
  };
  for (const Case& c : cases) {
    UnitConfig config = Preset("current-unit");
    config.faults.commands.resize(1);
    std::string error;
    ASSERT_TRUE(ParseFault(c.fault, &config.faults.commands[0], &error)) << error;
    Start(config);
    Wake();
    std::vector<std::string> answers;
    for (size_t i = 0; i < c.answers.size(); ++i) answers.push_back(Ask(c.command, 20));
    EXPECT_EQ(answers, c.answers) << c.fault;
    port->Close();
  }
}

TEST_F(UnitTest, ChecksumOffByOneReportsTheSumPlusOne) {
  UnitConfig config = Preset("current-unit");
  // Only the second checksum is off by one; the first and third give the true sum.
  config.faults.commands = {{"C", 2, FaultKind::kChecksumOffByOne, "", 0}};
  Start(config);
  Wake();
  EXPECT_EQ(Checksum(0x7C0000, 0x46011), "CS=024a076d");
  EXPECT_EQ(Checksum(0x7C0000, 0x46011), "CS=024a076e");
  EXPECT_EQ(Checksum(0x7C0000, 0x46011), "CS=024a076d");
}

TEST_F(UnitTest, MuteOnTheSpeedCommandLeavesItSilentAtTheNewSpeedUntilAborted) {
  UnitConfig config = Preset("current-unit");
  config.faults.commands = {{"B", 0, FaultKind::kMute, "", 0}};
  Start(config);
  Wake();
  // The unit switches to 57600 and then answers nothing there, even to the link-check bytes.
  ChangeSpeed(57600, 57600);
  for (int i = 0; i < cmd::kWakeBytes; ++i) port->PutByte(cmd::kLinkCheck);
  EXPECT_EQ(Read(20), "");
  EXPECT_EQ(unit().Baud(), 57600u) << "it did switch";
  // The abort ends the session and brings the unit back to 9600, mute and all.
  port->PutByte(cmd::kAbort);
  EXPECT_EQ(unit().Baud(), 9600u);
  port->Close();
  ASSERT_EQ(port->Open(rig->port_name(), 9600, 0), kOpenOk);
  Wake();
  EXPECT_EQ(Ask("e", 20), "Ok") << "a new session answers again";
}

TEST_F(UnitTest, EraseStallsForAWhileOrForever) {
  struct Case {
    uint32_t stall_ms;
    std::string progress;
  };
  // The 2000 ms stall moves 'K' from 302 ms to 2302 ms; kForever leaves only the first '.', which
  // the Erase helper gives up after.
  for (Case c : {Case{2000, "...K"}, {kForever, "."}}) {
    UnitConfig config = Preset("current-unit");
    config.erase_step_ms = 100;
    config.faults.commands = {{"S79", 0, FaultKind::kEraseStall, "", c.stall_ms}};
    Start(config);
    Wake();
    EXPECT_EQ(Erase(3, "S793Ec1"), c.progress);
    uint64_t at = unit().commands().back().at_us;
    std::vector<std::pair<uint64_t, char>> sent = SentSince(at);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], std::make_pair(at + 102'000, '.'));
    if (c.stall_ms != kForever) {
      EXPECT_EQ(sent.back(), std::make_pair(at + 2'302'000, 'K'));
    }
    port->Close();
  }
}

TEST_F(UnitTest, AFloodedEraseSendsProgressAtItsPaceAndNeverK) {
  UnitConfig config = Preset("current-unit");
  // The value 5 is the pace, one '.' every 5 ms from the 2 ms latency on, so the last comes at 2 +
  // (kEraseFloodBytes − 1) × 5 ms.
  config.faults.commands = {{"S79", 1, FaultKind::kEraseFlood, "", 5}};
  Start(config);
  Wake();
  SendCommand(cmd::SetLength(3), *port);
  SendCommand("S793Ec1", *port);
  uint64_t at = unit().commands().back().at_us;
  // Long enough for the whole flood, with a second to spare.
  rig->clock().SleepMs(kEraseFloodBytes * 5 + 1000);
  port->BytesWaiting();  // takes in what came
  std::vector<std::pair<uint64_t, char>> sent = SentSince(at);
  ASSERT_EQ(sent.size(), kEraseFloodBytes);
  EXPECT_EQ(sent.front(), std::make_pair(at + 2'000, '.'));
  EXPECT_EQ(sent.back(), std::make_pair(at + 2'000 + (kEraseFloodBytes - 1) * 5'000, '.'));
  port->Close();
}

TEST_F(UnitTest, ARepairedUnitAnswersAsItsPlanNoLongerSays) {
  UnitConfig config = Preset("current-unit");
  config.faults.commands = {{"e", 0, FaultKind::kSilence, "", 0}};
  Start(config);
  Wake();
  EXPECT_EQ(Ask("e", 20), "");
  unit().PowerCycle();
  // PowerCycle alone is followed by clearing the plan, and the reopened session answers again.
  unit().ClearFaults();
  port->Close();
  ASSERT_EQ(port->Open(rig->port_name(), 9600, 0), kOpenOk);
  Wake();
  EXPECT_EQ(Ask("e", 20), "Ok");
}

TEST_F(UnitTest, CorruptsTheDownloadBytesNamed) {
  UnitConfig config = Preset("current-unit");
  config.rx = Content::kBlank;
  // Byte 5 of the download, counted from 0, is raised by one: 0x40 becomes 0x41 at 0x7C0005 and
  // the sum is one higher.
  config.faults.corrupt_data_bytes = {5};
  Start(config);
  Wake();
  std::vector<uint8_t> data(16, 0x40);
  Download(0x7C0000, data);
  EXPECT_EQ(Checksum(0x7C0000, 16), ChecksumText(SumOf(data) + 1));
  EXPECT_EQ(unit().flash().Read(0x7C0005), 0x41);
}

TEST_F(UnitTest, SendsUnsolicitedBytesAtTheirTime) {
  UnitConfig config = Preset("current-unit");
  // Sent 1500 ms after the rig starts, with no wake needed; both bytes carry the same time stamp.
  config.faults.unsolicited = {{1500, "!!"}};
  Start(config);
  rig->clock().SleepMs(900);
  EXPECT_EQ(Read(2), "");
  rig->clock().SleepMs(500);
  EXPECT_EQ(Read(2), "!!");
  EXPECT_EQ(SentSince(0),
            (std::vector<std::pair<uint64_t, char>>{{1'500'000, '!'}, {1'500'000, '!'}}));
}

TEST_F(UnitTest, AnInputStallMakesTheWriteShort) {
  UnitConfig config = Preset("current-unit");
  // "F2276", 'e', "L000800", "A7C0000", "D", then 100 data bytes.
  config.faults.stall_at_byte = 5 + 1 + 7 + 7 + 1 + 100;
  config.faults.stall_ms = 200;
  config.rx = Content::kBlank;
  Start(config);
  Wake();
  EXPECT_EQ(Ask("e", 20), "Ok");
  SendCommand("L000800", *port);
  SendCommand("A7C0000", *port);
  SendCommand("D", *port);
  std::vector<uint8_t> block(0x800, 0x00);
  EXPECT_EQ(port->Write(block.data(), 0x800), 100u);
  // The filler of the block transfer completes the download once it takes input again.
  for (uint32_t i = 0; i < 0x800 - 100; ++i) port->PutByte(cmd::kLinkCheck);
  EXPECT_EQ(unit().Report().data_bytes_received, 0x800u);
  EXPECT_EQ(Ask("e", 20), "Ok");
}

// Every command of the set, in the order and form an update sends them.
TEST_F(UnitTest, AScriptedUpdateThroughTheWholeCommandSetLeavesItBootable) {
  UnitConfig config = Preset("old-firmware");
  config.erase_step_ms = 10;
  Start(config);
  Images images = BindImages();
  Wake();
  ASSERT_EQ(Ask("e", 20), "Ok");
  ChangeSpeed(115200, 115200);
  ASSERT_EQ(Ask("e", 20), "Ok");
  ASSERT_EQ(Ask("I", 14), "050106.16.0457");
  SendCommand("A7CDE16", *port);
  SendCommand("L000008", *port);
  ASSERT_EQ(Ask("R", 8), "01000000");
  DrainInput(*port);
  ASSERT_EQ(Ask("H0", 10), "No");
  ASSERT_EQ(Ask("Z6a", 2), "Ok");
  SendCommand("K", *port);
  ASSERT_EQ(Ask("Z35", 2), "00");

  struct Target {
    ImageRef image;
    uint32_t address;
    uint32_t sectors;
  };
  // Sector counts per image; the FPGA image takes 23 sectors at 0x100000.
  const Target targets[] = {{images.fpga, 0x100000, 23},
                            {images.rx, 0x7C0000, 3},
                            {images.tx, 0x820000, 3},
                            {images.ntx, 0x880000, 3}};
  for (const Target& t : targets) {
    // One '.' per sector and then 'K', for example 23 dots for the FPGA image.
    ASSERT_EQ(Erase(t.sectors, cmd::Erase(t.address / kSector)), std::string(t.sectors, '.') + "K");
    Download(t.address, std::vector<uint8_t>(t.image.data, t.image.data + t.image.length));
    std::vector<uint8_t> bytes(t.image.data, t.image.data + t.image.length);
    ASSERT_EQ(Checksum(t.address, t.image.length), ChecksumText(SumOf(bytes)));
  }
  // Section 0 by way of the scratch area.
  std::vector<uint8_t> section0(images.section0.data + kSector,
                                images.section0.data + images.section0.length);
  // Sector 0x58, 0xB00000, is the scratch area; the image goes there first and is checked before
  // the copy is asked for.
  ASSERT_EQ(Erase(4, "S7958a7"), "....K");
  Download(0xB00000, section0);
  ASSERT_EQ(Checksum(0xB00000, 0x67E0A), "CS=0225a3c5");
  SendCommand("A020000", *port);
  SendCommand("aB00000", *port);
  SendCommand("L067E0A", *port);
  SendCommand("G39", *port);
  EXPECT_EQ(unit().Report().area(AreaId::kSection0).content, Content::kOld)
      << "old firmware does not copy";
  // Old firmware left section 0 as it was, so the update erases four sectors from sector 1 and
  // writes the image directly.
  ASSERT_EQ(Erase(4, "S7901fe"), "....K");
  Download(0x020000, section0);
  ASSERT_EQ(Checksum(0x020000, 0x67E0A), "CS=0225a3c5");
  SendCommand("Z97", *port);

  OracleReport report = unit().Report();
  for (const AreaReport& area : report.areas) {
    EXPECT_TRUE(area.holds_image()) << area.name << ": " << ContentName(area.content);
  }
  EXPECT_TRUE(report.bootable);
  EXPECT_TRUE(report.told_finish);
  EXPECT_FALSE(report.told_abort);
  EXPECT_EQ(report.mode, Mode::kNormal);
  std::vector<std::string> first;
  for (size_t i = 0; i < 12; ++i) first.push_back(report.commands[i].text);
  EXPECT_EQ(first, (std::vector<std::string>{"F2276", "e", "B115200", "e", "I", "A7CDE16",
                                             "L000008", "R", "H0", "Z6a", "K", "Z35"}));
  EXPECT_EQ(report.commands.back().text, "Z97");
  // Zero ignored bytes shows that every byte the update sent began or completed a command.
  EXPECT_EQ(report.ignored_bytes, 0u);
}

}  // namespace
}  // namespace halvex::sim
