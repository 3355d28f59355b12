// BlockTransfer against the simulated unit: afterwards the unit's flash holds
// exactly the image, and the unit's own checksum of the range agrees.
#include <gtest/gtest.h>

#include <vector>

#include "engine/host_reports.h"
#include "engine/recording_host.h"
#include "images/images.h"
#include "protocol/block_transfer.h"
#include "protocol/byte_sum.h"
#include "protocol/commands.h"
#include "protocol/exchanges.h"
#include "rigs/virtual_rig.h"
#include "serial/exchange.h"

namespace halvex {
namespace {

TEST(BlockTransferOnTheUnit, LeavesTheImageInItsFlash) {
  VirtualRig rig(sim::Preset("fresh-unit"));  // blank flash
  CSerialPort port(rig.clock(), rig.line());
  ASSERT_EQ(port.Open(rig.port_name(), 9600, 0), kOpenOk);
  SendCommand(cmd::kWake, port);
  rig.clock().SleepMs(cmd::kWakeSettleMs);
  DrainInput(port);

  // The rx image has an odd length, so the unit also gets the pad byte.
  const ImageRef rx = BindImages().rx;
  RecordingHost host;
  HostReports reports(host);
  ASSERT_EQ(BlockTransfer(port, reports, sim::kRxArea, sim::kRxArea + rx.length, 4096, rx.data,
                          kSection0, 0, static_cast<int32_t>(rx.length)),
            kTransferDone);

  std::vector<uint8_t> flash(rx.length + 1);
  rig.unit().flash().Read(sim::kRxArea, flash.data(), static_cast<uint32_t>(flash.size()));
  EXPECT_EQ(std::vector<uint8_t>(flash.begin(), flash.end() - 1),
            std::vector<uint8_t>(rx.data, rx.data + rx.length));
  EXPECT_EQ(flash.back(), 0x00);
  EXPECT_TRUE(rig.unit().Report().area(sim::AreaId::kRx).holds_image());
  EXPECT_TRUE(VerifyRange(port, sim::kRxArea, rx.length).Matches(ByteSum(rx.data, rx.length)));
}

}  // namespace
}  // namespace halvex
