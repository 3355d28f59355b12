// Every text the update run shows: status lines (each a whole line with its
// own newline, given to Host::Status), progress labels and message boxes.
// Texts with conversions are printf formats; a reply of the unit is only ever
// inserted as an argument, never used as a format.
#pragma once

namespace halvex::text {

// Connection and speed change.
inline constexpr char kConnecting[] = "Status: Connect to Solvaro Video Processor...\n";
inline constexpr char kSettingSpeed[] = "Status: Set communication speed...\n";
inline constexpr char kConnected[] = "Status: Connected\n";
// Port name, then the system's reason.
inline constexpr char kPortOpenFailed[] = "Status: Cannot open %s: %s\n";
inline constexpr char kConnectFailedBox[] =
    "Failed to connect to Solvaro Video Processor. Please check all settings and make sure the "
    "unit is on, then try again. If you repeatedly get this message, try UNPLUG the POWER ADAPTER "
    "to the unit and then PLUG the POWER ADAPTER back to the unit, and immediately run this "
    "program and click on the Start button within 10 SECONDS, while the unit is still in "
    "\"booting\" mode. If it still fails, please contact Solvaro for repair and/or services.";
inline constexpr char kSpeedFailedBox[] =
    "Cannot connect to Solvaro Video Processor at current baud rate. Please lower the connection "
    "speed and try again.";

// Identification. The refusal lines take the device id, the SW revision and
// the serial number, in that order.
inline constexpr char kCheckingVersion[] = "Status: Checking firmware version...\n";
inline constexpr char kNeedHalvexB[] =
    "Error: Need HalvexB update sw. This update is for the HalvexA-- id(%x). SW Rev:%06x Serial: "
    "%d\n";
inline constexpr char kNeedHalvexC[] =
    "Error: Need HalvexC update sw. This update is for the HalvexA-- id(%x). SW Rev:%06x Serial: "
    "%d\n";
inline constexpr char kNeedHalvexD[] =
    "Error: Need HalvexD update sw. This update is for the HalvexA-- id(%x). SW Rev:%06x Serial: "
    "%d\n";
inline constexpr char kNeedHalvexE[] =
    "Error: Need HalvexE update sw. This update is for the HalvexA-- id(%x). SW Rev:%06x Serial: "
    "%d\n";
inline constexpr char kNeedHalvexF[] =
    "Error: Need HalvexF update sw. This update is for the HalvexA-- id(%x). SW Rev:%06x Serial: "
    "%d\n";
inline constexpr char kNeedHalvexG[] =
    "Error: Need HalvexG update sw. This update is for the HalvexA-- id(%x). SW Rev:%06x Serial: "
    "%d\n";
inline constexpr char kNeedNorvel[] =
    "Error: Need Norvel update sw. This update is for the Halvex-- id(%x). SW Rev:%06x Serial: "
    "%d\n";
inline constexpr char kUnknownDevice[] = "Status: Unknown device id(%x). SW Rev:%06x Serial: %d\n";
inline constexpr char kCannotUpdateBox[] = "Update cannot be made.";
inline constexpr char kUnknownDeviceBox[] = "Unknown device. Update cannot be made.";
// Chip version, then the reply as received (and for tx and ntx the chip state).
inline constexpr char kRxVersion[] = "Status: RX fw ver = %d, rd:%s\n";
inline constexpr char kTxVersion[] = "Status: TX fw ver = %d, rd:%s txlen=%d\n";
inline constexpr char kNtxVersion[] = "Status: NTX fw ver = %d, rd:%s txlen=%d\n";
// A chip whose version is current but whose stored image does not add up.
inline constexpr char kChipImageBroken[] =
    "Status: The %s image in the unit is incomplete; it is written again\n";
// Model name, SW revision, serial number, line speed.
inline constexpr char kIdentity[] = "Status: %s SW Rev:%06x Serial:%d  baud rate:%d\n";
inline constexpr char kUpdaterRevision[] = "This updater is Rev:%06x\n";

// Operating mode check.
inline constexpr char kCheckingMode[] = "Status: Checking the mode of communication...\n";
inline constexpr char kBootLoaderMode[] = "Status: We are in boot loader mode\n";
inline constexpr char kCheckingBootLoader[] = "Status: Checking boot loader version...\n";
inline constexpr char kBootLoaderVersion[] = "Status: Boot loader version is %s\n";
inline constexpr char kNormalMode[] = "Status: We are in normal operation mode\n";

// Erase progress: one line for every other progress byte of the unit.
inline constexpr char kErasingProgress[] = "Status: Erasing %d\n";

// Transfers: every fifth block the status line (not logged) and the section's
// label, with the section's number; a block that went out short.
inline constexpr char kTransferStatus[] = "Status: Update data section %d";
inline constexpr char kProgressLabel[] = "Section %d Download Progress - %d%%";
inline constexpr char kCommError[] = "Comm Error\n";

// Section 1 (FPGA).
inline constexpr char kFpgaLocationFailed[] = "Status: FPGA location chk failed.\n";
inline constexpr char kFpgaLocationFailedBox[] = "FPGA location chk failed";
inline constexpr char kUsingFpgaLocation[] = "Using FPGA loc:%s\n";
inline constexpr char kVerifyingSection1[] = "Status: Verifying section 1 firmware checksum\n";
inline constexpr char kSectorCount[] = "num_sect=%d\n";
inline constexpr char kSection1Ok[] = "Status: Section 1 data OK\n";
inline constexpr char kSection1Done[] = "Section 1 Download Progress - 100%";

// Erase failures of section 1 and section 0.
inline constexpr char kEraseFailed[] = "Status: erase failed.\n";
inline constexpr char kEraseFailedBox[] = "Erase check failed";

// Checksum failures. The first %s is "verifying checksum" or, for a chip,
// "on rx checksum"; the unit's value comes before the expected one. When the
// answer held no checksum the line says so instead of showing a value.
inline constexpr char kVerifying[] = "verifying checksum";
inline constexpr char kOnChipChecksum[] = "on %s checksum";
inline constexpr char kChecksumMismatch[] =
    "Status: Error %s. Remote checksum is 0x%x Actual checksum is 0x%x\n";
inline constexpr char kChecksumMissing[] =
    "Status: Error %s. No remote checksum was received. Actual checksum is 0x%x\n";
inline constexpr char kChecksumUnreadable[] =
    "Status: Error %s. The remote answer \"%s\" holds no checksum. Actual checksum is 0x%x\n";
inline constexpr char kChecksumBox[] =
    "Checksum error! Please lower the communication speed and try again.";

// Download failures.
inline constexpr char kDownloadFailedBox[] =
    "Download failed. Please lower the communication speed and try again.";

// Interface chips; %s is the chip's name in the case each line uses
// ("rx", "Rx": see the chip table).
inline constexpr char kChipState[] = "Status: %slen= %x\n";
inline constexpr char kErasingChip[] = "Status: Erasing for %s9777\n";
inline constexpr char kChipEraseFailed[] = "Status: %s erase failed.\n";
inline constexpr char kChipEraseFailedBox[] = "Erase %s check failed";
inline constexpr char kStartDownloadingChip[] = "Status: Start downloading %s\n";
inline constexpr char kChipDownloadFailed[] = "Status: Download failed at %s. Please retry\n";
inline constexpr char kExtraLength[] = "Status: extra len %d\n";
inline constexpr char kChipOk[] = "Status: Section %s data OK\n";

// Section 0.
inline constexpr char kSection0Direct[] = "Status: Downloading section 0 data direct\n";
inline constexpr char kSection0Scratch[] = "Status: Downloading section 0 to scratch area\n";
inline constexpr char kErasingSectors[] = "Status: Erasing sector %d to %d\n";
inline constexpr char kStartDownloadingAt[] = "   Start downloading at addr:0x%x\n";
inline constexpr char kSection0DownloadFailed[] = "Status: Download failed. Please retry\n";
inline constexpr char kVerifyingSection0[] = "Status: Verifying section 0 firmware checksum\n";
inline constexpr char kSection0Ok[] = "Status: Section 0 data OK\n";
inline constexpr char kPerformCopy[] = "Status: Perform copy\n";
inline constexpr char kSection0Done[] = "Section 0 Download Progress - 100%";
inline constexpr char kSection0Complete[] = "Status: Update to section 0 is complete\n";
inline constexpr char kTotalComplete[] = "Status: Total update complete.\n";
inline constexpr char kSuccessBox[] = "Update successfully complete!";

// An identification: the answer to "Z35" as received, and its last line.
inline constexpr char kFpgaLocationAnswer[] = "Status: FPGA loc:%s\n";
inline constexpr char kIdentified[] =
    "Status: The unit was identified; nothing was written to it.\n";
inline constexpr char kIdentifyStopped[] =
    "Status: Identification stopped by the user; nothing was written to the unit.\n";

// A check of the unit against this release: each image's name ("FPGA",
// "rx", "section 0"), where its sum is read, and what the sum showed; the
// unit's value before the release's.
inline constexpr char kCheckingImage[] = "Status: Reading the checksum of %s at 0x%06X\n";
inline constexpr char kImageMatches[] = "Status: %s matches this release\n";
inline constexpr char kImageDiffers[] =
    "Status: %s differs. Remote checksum is 0x%x, this release's is 0x%x\n";
inline constexpr char kImageSumMissing[] =
    "Status: %s: no remote checksum was received. This release's is 0x%x\n";
inline constexpr char kImageSumUnreadable[] =
    "Status: %s: the remote answer \"%s\" holds no checksum. This release's is 0x%x\n";
inline constexpr char kFpgaNotRead[] = "Status: FPGA not read: the unit named no FPGA place\n";
inline constexpr char kChecked[] = "Status: The unit was checked; nothing was written to it.\n";
inline constexpr char kCheckStopped[] =
    "Status: Check stopped by the user; nothing was written to the unit.\n";

// The port's device went away under the run: told before the exit's own texts.
inline constexpr char kPortGone[] =
    "Status: The serial port is gone: it was unplugged or switched off.\n";

// A run the user stopped, and a build that cannot run at all.
inline constexpr char kStopped[] = "Status: Update stopped by the user.\n";
inline constexpr char kStoppedBox[] =
    "Update stopped before it was complete. The unit may not start until it is updated again: "
    "run the update again.";
inline constexpr char kInternalErrorBox[] = "Internal error";

}  // namespace halvex::text
