// Values the module's design leaves to whoever builds the hardware: the FPGA
// image's register contents and timing, the PHY's identity and reset values,
// the image file header. The simulated module and the image writer take them
// from here, and only from here; each carries the reason for its value.
#pragma once

#include <stdint.h>

namespace sim::choices {

// --- FPGA images -------------------------------------------------------------

// First line of every simulated image file; the header's key=value lines end at
// the first empty line, and the filler bytes follow.
constexpr const char* kRbfMagic = "SHDSL-SIM-RBF 1";
// A header longer than this is not a header (a real bitstream, or garbage).
constexpr unsigned kRbfMaxHeader = 4096;
// Filler after the header: about the size of a small bitstream, enough that a
// load moves a realistic amount of data, small enough for the build tree.
constexpr unsigned kRbfFillerBytes = 64 * 1024;
// Version words 0x00..0x06 of the three images: "SH", the image number
// (1 top, 2 pass-through, 3 ATM), the year 2024, release 1.
constexpr uint16_t kVersionWord0 = 0x5348;
constexpr uint16_t kVersionWord2 = 0x07E8;
constexpr uint16_t kVersionWord3 = 0x0001;

// --- FPGA registers ----------------------------------------------------------

// Every FPGA register reads this while no image is configured (a bus with
// nobody driving it).
constexpr uint16_t kUnconfigured = 0xFFFF;
// The MDIO core's configuration after a load: divider 8, core out of reset.
constexpr uint16_t kMdcCfgReset = 0x0008;
// Status reads an MDIO transaction stays busy for, unless the scenario says
// otherwise: one, so every transaction sees the core busy once.
constexpr unsigned kMdioBusyReads = 1;
// A word of the self-test memory hit by the block fault reads back as this.
constexpr uint16_t kBlockFaultValue = 0x0000;
// Self-test faults built into an image ("selftest=fail1|fail2" in its
// header): the scratch register bits that stick at 0. Bit 3 is set in the
// first test pattern 0x0A5F only, bit 14 in the second 0x5AA5 only.
constexpr uint16_t kScratchStuckFail1 = 0x0008;
constexpr uint16_t kScratchStuckFail2 = 0x4000;

// --- chip host registers -----------------------------------------------------

// Reset values of the chip's host registers as the chip leaves reset: the MPI
// controller held (MPI_CON bit 7) and the SCI transmit pool ready (SCI_INT XPR).
constexpr uint8_t kMpiConReset = 0x80;
constexpr uint8_t kSciIntReset = 0x20;
// What the host registers read while the chip is held in reset.
constexpr uint8_t kChipInResetRead = 0xFF;

// --- the chip: SCI bridge, MPI, firmware RAMs --------------------------------

// SCI configuration the chip works with; anything else is an anomaly.
constexpr uint8_t kSciCfgH = 0x34;
constexpr uint8_t kSciClkCfg = 0x84;
// The transmit pool is ready again 1 us per byte after XTF.
constexpr int64_t kSciByteNs = 1000;
// A unit answers a host frame this long after its end (XME).
constexpr int64_t kSciReplyNs = 50 * 1000;
// Gap before the next chip-to-host frame is presented after RMC, so that a
// receiver reset right after RMC hits nothing new.
constexpr int64_t kSciFrameGapNs = 8 * 1000;
// A CRC check answers with its 7-byte frame this long after FWCTRL.CHK.
constexpr int64_t kCrcReplyNs = 30LL * 1000 * 1000;
// FWGP1 = 1 to EVT_INITIALIZATIONCOMPLETE on the MPI egress.
constexpr int64_t kBootNs = 200LL * 1000 * 1000;
// A running controller takes an ingress message this long after MPI_IINT.
constexpr int64_t kIngressTakeNs = 20 * 1000;
// The minimal controller acknowledges a command this long after taking it.
constexpr int64_t kAckNs = 1000 * 1000;
// The interface controller's answers: the events a command causes follow its
// acknowledgement by this much, so a host never sees an effect before the
// answer to its cause.
constexpr int64_t kEventAfterAckNs = 1000 * 1000;
// Port subtype of every pair after the controller boots: CPE. The number is
// ours (the host only reads it back from ACK_PMD_StatusGet); CO would be 0.
constexpr uint32_t kPortSubtypeCpe = 1;
// Port subtype CO after CMD_PMD_CO_PORTSUBTYPESELECT (the host never reads the
// number itself, only that it differs from CPE).
constexpr uint32_t kPortSubtypeCo = 0;
// The inventory: FW_VER's low byte is the mode strap the chip started with
// (1 EFM, 4 ATM), so a host that prints it shows which firmware runs.
constexpr uint32_t kInvHwVer = 0x00000401;
constexpr uint32_t kInvRomVer = 0x00010000;
constexpr uint32_t kInvFwVerBase = 0x02050000;
constexpr uint32_t kInvPmdVer = 0x00030100;
// The controller's feature string: a what-header and a text that say it is
// the simulated chip.
constexpr const char* kFeatureWhat = "@(#)SIM-IDC";
constexpr const char* kFeatureText = "TRX4 SIM 4-pair EFM/ATM/IMA";
// Messages the MPI egress FIFO holds; more are counted and dropped.
constexpr unsigned kEgressMessages = 64;
// The transport resends an unacknowledged message after this long, at most
// kTpResends times.
constexpr int64_t kTpAckWaitNs = 10LL * 1000 * 1000;
constexpr unsigned kTpResends = 3;
// RAMs behind the two register shells. The LDSP RAMs are exactly its image's
// code and data; the controller's program space holds the boot section from 0
// and the code from byte 0x8000 (with room above the 112 KiB the image uses),
// its data RAM 128 KiB.
constexpr uint32_t kLdspCodeWords = 36864;
constexpr uint32_t kLdspDataWords = 12288;
constexpr uint32_t kIdcProgramBytes = 0x8000 + 160 * 1024;
constexpr uint32_t kIdcDataBytes = 128 * 1024;

// --- IMA ---------------------------------------------------------------------

// Group start-up timing after TXEN: START_UP -> START_UP_ACK after 0.5 s, then
// OPERATIONAL (or INSUFFI_LINKS) 1.5 s later.
constexpr int64_t kImaStartUpAckNs = 500LL * 1000 * 1000;
constexpr int64_t kImaOperationalNs = 1500LL * 1000 * 1000;
// Link state codes in the 3-bit transmit and receive fields.
constexpr int kImaLinkNotInGroup = 0;
constexpr int kImaLinkUnusable = 1;
constexpr int kImaLinkUsable = 2;
constexpr int kImaLinkActive = 7;
// Status word 0x1040 bits.
constexpr uint16_t kImaStatusForceOk = 0x0001;
constexpr uint16_t kImaStatusNeOperational = 0x0002;
constexpr uint16_t kImaStatusFeOperational = 0x0004;
// Line inputs until a scenario or the line model sets them: no pair in data,
// a partner that runs IMA on four links.
constexpr unsigned kImaLinksInData = 0;
constexpr bool kImaPartnerIma = true;
constexpr unsigned kImaPartnerLinks = 4;

// --- the lines ---------------------------------------------------------------

// Training phases per timing profile (scenario key "time"). "realistic" is
// about what a real SHDSL pair takes: handshake 3 s, line probe 5 s,
// activation 10 s, EOC up 2 s after data; an STU-C without a far end gives up
// after 30 s. "fast" is all of it x 0.1, so tests run in seconds; "instant"
// (all 0) only measures the engine's own overhead.
constexpr int64_t kHsNs = 3000LL * 1000 * 1000;
constexpr int64_t kLpNs = 5000LL * 1000 * 1000;
constexpr int64_t kActNs = 10000LL * 1000 * 1000;
constexpr int64_t kEocNs = 2000LL * 1000 * 1000;
constexpr int64_t kNoProbeNs = 30000LL * 1000 * 1000;
constexpr int kFastDivisor = 10;
// From start-training to DOWN_READY: 200 ms in both realistic and fast.
constexpr int64_t kStartNs = 200LL * 1000 * 1000;
// A tester STU-R link that fell to 0 after a drop or a failed training listens
// again (back to DOWN_READY) after 1 s, as a CPE modem does; -1 would be never.
constexpr int64_t kCpeRelistenNs = 1000LL * 1000 * 1000;
// An STU-C far end retries activation every 5 s while the tester listens.
constexpr int64_t kCoRetryNs = 5000LL * 1000 * 1000;
// Delay compensation the m-pair group reports: 5 us per km of loop.
constexpr double kDelayUsPerKm = 5.0;
// A pair nobody describes: 1 km of 0.4 mm cable, no taps, the usual noise.
constexpr double kDefaultKm = 1.0;
constexpr double kDefaultGauge = 0.4;

// --- PHY ---------------------------------------------------------------------

// The Ethernet PHY answers at MDIO address 0x0C with this identifier.
constexpr uint16_t kPhyId2 = 0x0141;
constexpr uint16_t kPhyId3 = 0x0CC2;
// Reset values of the registers the engine changes, chosen unlike what the
// engine writes so a test sees every write land: 16 (control), 22 (LED
// function), 25 (LED polarity).
constexpr uint16_t kPhyReg16Reset = 0x0068;
constexpr uint16_t kPhyReg22Reset = 0x0000;
constexpr uint16_t kPhyReg25Reset = 0x0004;
// What a read from an MDIO address nobody answers gives.
constexpr uint16_t kMdioNoPhy = 0xFFFF;

// --- status readouts of a line in data ----------------------------------------

// The chip's PM counters: the event counters (1, 3-7, 9, 11-15) are cleared on
// read per (link, Unit_ID), so each reply carries what happened since the
// previous read with the same pair; the values (0, 2, 8, 10, 16, 17) are
// current. Both Unit_IDs get the same layout. The tester's own receiver reads
// from data mode on; the other unit's counters, back-off and status bits read
// 0 until the link's EOC is ready (the chip learns them over the EOC).
// Alarm thresholds until the engine configures the endpoint alarms: margin
// below 1 dB, attenuation above 40 dB.
constexpr int kAlarmMarginDb = 1;
constexpr int kAlarmAttnDb = 40;
// Status word bits of one receiver.
constexpr uint32_t kStatusMargin = 0x08;
constexpr uint32_t kStatusLosw = 0x02;
constexpr uint32_t kStatusAttn = 0x04;
// The margin's once-a-second random walk: steps and how far from nominal.
constexpr double kMarginStepDb = 0.25;
constexpr double kMarginSpanDb = 2.0;
// Code violations per second: Poisson with mean 100 x 10^(-(margin + 3) / 2).
constexpr double kCvScale = 100.0;
// At most one code violation per 6 ms SHDSL frame: the mean stays at or below
// 166 a second however low the margin goes.
constexpr double kCvMeanMax = 166.0;
// LOSW starts after the margin stayed below -6 dB for 3 s; LOSW lasting 3 s
// drops the link with (1, 0).
constexpr double kLoswMarginDb = -6.0;
// The lowest SNR margin the line model reports: far below the LOSW threshold,
// where no receiver keeps sync, so nothing lower means more to the engine.
constexpr int kMarginFloorDb = -64;
constexpr int kLoswAfterS = 3;
constexpr int kLoswDropS = 3;
// A second with at least this many code violations is severely errored; the
// 10th second of a run of them and every later one is also unavailable.
constexpr uint32_t kSesCv = 50;
constexpr int kUasAfterSes = 10;
// 0x603 goes out on a change of an end's bits only under this alarm mask.
constexpr uint32_t kAlarmMaskAll = 255;

// --- the far end's traffic ----------------------------------------------------

// The chip confirms an EOC message (NFC_EOC_MESSAGE) this long after taking
// it: well inside the engine's 100 ms wait, as a real EOC of about 3.3 kbit/s
// sends a status response in some tens of milliseconds.
constexpr int64_t kEocNfcNs = 10LL * 1000 * 1000;
// The far end answers an EOC request this long after it heard it.
constexpr int64_t kEocReplyNs = 30LL * 1000 * 1000;
// An STU-R far end asks for status this often (seconds), with this id.
constexpr int kEocRequestS = 1;
constexpr int kEocRequestId = 11;
// What the far end's inventory response (130) says, octet by octet ranges:
// version, vendor list, issue, software version, unit id, vendor id, model,
// serial, other information. Plainly a simulator.
constexpr int kEocShdslVersion = 4;
constexpr const char* kEocVendorList = "SIM";
constexpr const char* kEocVendorIssue = "01";
constexpr const char* kEocSoftware = "1.0.00";
constexpr const char* kEocUnitId = "SIMFAREND1";
constexpr const char* kEocVendorId = "SIMULATE";
constexpr const char* kEocVendorModel = "FAR-END SIM";
constexpr const char* kEocVendorSerial = "000000000001";
constexpr const char* kEocOther = "simulated";
// EOC messages the far end keeps for the test API (older ones are dropped).
constexpr unsigned kEocHeardKeep = 20000;
// The far end answers a loopback request this long after the cell went out.
constexpr int64_t kAtmRttNs = 20LL * 1000 * 1000;
// The chip checks the CRC-10 of every OAM cell it extracts (DisableCrc 0)
// and drops a bad one, counting it in the dropped counter (Counter_10).
constexpr bool kAtmDropBadCrc = true;
// Cells of the line kept for a capture (older ones are dropped).
constexpr unsigned kCellsKept = 200000;
// The counter memory of the EFM MAC counters (memory 10 holds the TC ones).
constexpr uint32_t kEfmMacMemory = 12;

// --- simulator ---------------------------------------------------------------

// Decoded trace lines kept in memory (older ones are dropped; the hash still
// covers them).
constexpr unsigned kTraceKeep = 200000;
// Seed of the simulator's random numbers when the scenario gives none.
constexpr uint64_t kDefaultSeed = 1;

}  // namespace sim::choices
