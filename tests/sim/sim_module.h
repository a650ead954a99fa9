// Radio-module simulator: plays the module's side of the serial link on the master side of a
// pseudo-terminal, so that tests (and the `modsim` tool) can run the library's real serial driver
// against it through the slave path. It does not link with the library.
//
// What the module does
// - Link connection: answers the link start 0x0000 with 0x0001 and its result byte, then moves to
//   the rate of the baud code it was given (0 57600 ... 6 1846154); answers the link status 0x0004
//   with 0x0005 and five u32 statistics. Until a link start has been answered, every other frame
//   is ignored (logged with SIM_NOTE_NO_LINK).
// - Control connection: every command (opcode below 0x4000) is answered C000|code, the echoed
//   transaction id and a status. 0x0020 is answered 0 and followed by the configuration
//   indication 0x8020 and the identity indication 0x80C1; 0x0021 is answered 0 and followed by
//   0x8021; 0x0E82 (erase) is answered 1 and, after the erase delay, followed by 0x8E84; 0x0E83
//   blocks are stored and answered 1; 0x0E81 is answered 1 once every block came. Any other
//   command is answered 0. Confirmations (4000|code, tid) are matched to the indications sent.
// - Restart: a powered-off or reset module is silent and deaf; when it comes back it listens at
//   57600 for a link start, with fresh link state and, after a completed update, the new
//   software version. Power and reset are seen through the GPIO files when their paths are given
//   (one byte at offset 0: power 0x00 off / 0x01 on, reset 0x00 held / 0x01 released); without
//   them the module is always powered and a completed update takes effect at the next link start.
//   SIM_vRestart() restarts it on demand.
//
// Decisions where the wire format leaves a choice
// - Firmware commands succeed with status 1 (never 0); a refused firmware command gets 2.
// - 0x0E82 is accepted only with block size 256 and a block count of 1 .. 65536 (the block index
//   is 16 bits); else status 2. A 0x0E83 is accepted only after the erase indication was sent with
//   status 0, with exactly 256 data bytes, an index below the count and not beyond the next block
//   expected (earlier blocks may be written again); else status 2. 0x0E81 before every block came
//   gets 2.
// - A command with the same opcode and transaction id as the previous one is a retransmission:
//   the previous answer is sent again and nothing is done twice. A link start clears that memory
//   (transaction ids start again at 0 on the host after a restart).
// - The checksum of a sent frame is taken over the low 5 bits of its type byte, as the host checks
//   it; received frames are checked the same way and delivered with the masked type.
// - The link-start result byte defaults to 0; with a non-zero result the module keeps 57600.
// - Line speed: every received frame is logged with the slave's output speed at the time it was
//   decoded. With bCheckLineSpeed, a frame that arrives at another rate than the module's is
//   ignored (SIM_NOTE_WRONG_SPEED), except a link start at 57600, which a module always hears
//   (it cannot see its own reset pulse without the GPIO files, and a host repeats the link start
//   at 57600 when the answer got lost).
// - The ESN is sent as "text 9": its characters and a NUL, cut at 9 bytes, so a 9-character ESN
//   goes out without NUL (a test of the host's bounded copy). Long and short texts likewise at 65
//   and 11 bytes. The identity bytes I1 and I2 are the subscription state and the reason code.
// - Indications take transaction ids from the module's own counter (0 again at every link
//   start). Unconfirmed indications are resent only when un32IndicationResendMs is set; a
//   confirmed one is never resent. The status report 0x8080 of kind 1 and error statuses of
//   0x80C1 are sent only when a test asks for them.
// - Radio (with bRadio): a 0x0200 is answered, then followed by the 0x8200 of that service from
//   the line-up; a 0x0280 is answered, then followed by the 0x8280 of the next scripted select
//   answer (status 0 and the selected service by default), and a select answered 0 or 36 makes
//   that service the tuned one. A service the module does not carry gets status 4 and channel id
//   0x7FFF. Radio commands the module took (0x00A0, 0x0100, 0x0101, 0x0180, 0x0200, 0x0280,
//   0x0282, 0x0283, 0x0284, 0x0402) are kept for the getters with or without bRadio; with it, a
//   short one is a problem of the host. The line-up is sent as one 0x8201 per category, then
//   one 0x8281 per channel in channel-id order (sim_radio.h); after a module configuration
//   (bLineupAfterConfig) the reception state 0x80C0 "receiving" goes first.
// - With un32IndicationWindow, at most that many indications await their confirmation; later
//   ones wait in turn and go out as confirmations come. A resend does not take room. A host that
//   confirms the resent copies of a confirmed indication as well is not at fault.
// - Host sequence numbers are checked (0 on a link start, then +1 per frame mod 256); mismatches
//   are counted, never refused.
// - After 0x0E81, the software triple becomes sUpdatedSoftware when bUpdatedSoftwareSet, else the
//   image's version value (header bytes 40..42, little-endian, so the triple is 42, 41, 40).
//
// Fault injection is by frame index, counted from 0 separately for frames the simulator sends and
// frames it receives (optionally counting only frames of one opcode). Sent frames can be dropped,
// corrupted in one byte, duplicated, delayed, preceded by garbage bytes, split into small writes,
// or silenced from an index on. Received frames can be dropped (not heard), delayed before they
// are handled, handled twice, or ignored from an index on. Response rules change the status,
// delay or suppress the answer to the Nth command of a code; triggers send an indication after
// the answer to the Nth command of a code (for instance an error indication mid-update).
//
// Threading: one simulator thread does all I/O with poll(); every API function may be called from
// any thread. SIM_vDestroy() stops the thread and closes the pseudo-terminal.
#pragma once

#include "sim/sim_radio.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------------------

constexpr uint16_t SIM_OPCODE_LINK_START = 0x0000;      // host link start
constexpr uint16_t SIM_OPCODE_LINK_START_RESP = 0x0001; // module link-start response
constexpr uint16_t SIM_OPCODE_LINK_STATE = 0x0002;      // module link state (unsolicited)
constexpr uint16_t SIM_OPCODE_LINK_HEARTBEAT = 0x0003;  // module frame the host drops
constexpr uint16_t SIM_OPCODE_LINK_STATUS = 0x0004;     // host link status request
constexpr uint16_t SIM_OPCODE_LINK_STATISTICS = 0x0005; // module link statistics
constexpr uint16_t SIM_CODE_MASK = 0x3FFF;              // code = opcode AND this
constexpr uint16_t SIM_RESPONSE_BIT = 0xC000;           // response = code | this
constexpr uint16_t SIM_INDICATION_BIT = 0x8000;         // indication = code | this
constexpr uint16_t SIM_CONFIRMATION_BIT = 0x4000;       // confirmation = code | this
constexpr uint16_t SIM_CODE_MODULE_CONFIG = 0x0020;     // module configuration
constexpr uint16_t SIM_CODE_POWER_MODE = 0x0021;        // power mode / power-off done
constexpr uint16_t SIM_CODE_TIME = 0x0060;              // time zone / module time
constexpr uint16_t SIM_CODE_STATUS_REPORT = 0x0080;     // status report (no status byte)
constexpr uint16_t SIM_CODE_KEEP_ALIVE = 0x00E0;        // keep-alive command
constexpr uint16_t SIM_CODE_IDENTITY = 0x00C1;          // identity / subscription indication
constexpr uint16_t SIM_CODE_FIRMWARE_END = 0x0E81;      // firmware end
constexpr uint16_t SIM_CODE_FIRMWARE_ERASE = 0x0E82;    // firmware start / erase
constexpr uint16_t SIM_CODE_FIRMWARE_BLOCK = 0x0E83;    // firmware block
constexpr uint16_t SIM_CODE_ERASE_DONE = 0x0E84;        // erase-done indication
constexpr uint32_t SIM_FIRMWARE_BLOCK_BYTES = 256;      // the only block size the module takes
constexpr uint32_t SIM_FIRMWARE_MAX_BLOCKS = 65536;     // what the 16-bit block index can address
constexpr uint8_t SIM_STATUS_OK = 0;                    // general success
constexpr uint8_t SIM_STATUS_FIRMWARE_OK = 1;           // firmware-command success
constexpr uint8_t SIM_STATUS_REFUSED = 2;               // refused command
constexpr uint8_t SIM_ERASE_FAILED = 3;                 // erase-done status of a failed erase
constexpr uint32_t SIM_LINK_START_BAUD = 57600;         // the rate of every link start
constexpr size_t SIM_BAUD_CODES = 7;                    // baud codes 0 .. 6

// Rate of each baud code of the link start.
constexpr std::array<uint32_t, SIM_BAUD_CODES> SIM_BAUD_TABLE = {57600,  115200,  230400, 460800,
                                                                 921600, 1230769, 1846154};

// ---------------------------------------------------------------------------------------------
// Configuration
// ---------------------------------------------------------------------------------------------

using SIM_TRIPLE = std::array<uint8_t, 3>;

// The module's version data, sent in the configuration indication 0x8020.
struct SIM_VERSION_STRUCT
{
    SIM_TRIPLE sType = {0x01, 0x01, 0x00};          // module type id ("QL4")
    SIM_TRIPLE sHardware = {0x01, 0x00, 0x00};      // hardware revision
    SIM_TRIPLE sSoftware = {0x09, 0x02, 0x01};      // software revision
    SIM_TRIPLE sProtocol = {0x03, 0x00, 0x00};      // protocol revision
    SIM_TRIPLE sBaseband = {0x01, 0x00, 0x00};      // baseband revision
    SIM_TRIPLE sDecoder = {0x01, 0x00, 0x00};       // decoder revision
    SIM_TRIPLE sRf = {0x01, 0x00, 0x00};            // RF revision
    uint32_t un32Capability = 0x25;                 // capability word
    uint16_t un16LinkValue = 0x0100;                // link value (playback buffer limit)
    SIM_TRIPLE sSpl = {0x01, 0x00, 0x00};           // SPL revision
    std::array<uint8_t, 4> aSingles = {1, 2, 3, 4}; // the four single bytes
};

// The module's identity, sent in the identity indication 0x80C1.
struct SIM_IDENTITY_STRUCT
{
    std::string esn = "SIM00001";       // electronic serial number (text 9)
    uint8_t un8SubscriptionState = 0;   // I1
    uint8_t un8ReasonCode = 0;          // I2
    uint8_t un8Day = 1;                 // suspend date: day (255 = none)
    uint8_t un8Month = 1;               // month 1-12
    uint8_t un8Year = 24;               // year minus 2000
    std::string longText = "Simulated"; // text 65
    std::string shortText = "SIM";      // text 11
};

// Directions of frames, for faults and the log.
enum SIM_DIRECTION_ENUM : uint8_t
{
    SIM_DIR_TO_HOST = 0,   // frames the simulator sends
    SIM_DIR_FROM_HOST = 1, // frames the simulator receives
};

enum SIM_FAULT_KIND_ENUM : uint8_t
{
    SIM_FAULT_DROP = 0,      // the frame is not sent / not heard
    SIM_FAULT_CORRUPT = 1,   // sent: one byte (un32Param = offset in the frame) XORed with un8Xor
    SIM_FAULT_DUPLICATE = 2, // sent twice / handled twice
    SIM_FAULT_DELAY = 3,     // sent / handled un32Param ms later (later sent frames wait behind it)
    SIM_FAULT_GARBAGE = 4,   // sent: the bytes of `garbage` go out just before the frame
    SIM_FAULT_SILENCE = 5,   // this frame and every later one (of the same count) dropped
    SIM_FAULT_SPLIT = 6,     // sent: written in pieces of un32Param bytes (at least 1), 1 ms apart
};

// One injected fault. Received frames accept DROP, DELAY, DUPLICATE and SILENCE only.
struct SIM_FAULT_STRUCT
{
    SIM_DIRECTION_ENUM eDirection = SIM_DIR_TO_HOST; // which frames are counted
    uint32_t un32Index = 0;                          // 0-based index of the frame in that count
    bool bMatchOpcode = false;                       // count only frames with un16Opcode
    uint16_t un16Opcode = 0;                         // opcode counted when bMatchOpcode
    SIM_FAULT_KIND_ENUM eKind = SIM_FAULT_DROP;      // what happens to the frame
    uint32_t un32Param = 0;                          // offset, delay in ms or piece size
    uint8_t un8Xor = 0xFF;                           // corruption pattern (non-zero)
    std::vector<uint8_t> garbage;                    // bytes sent before the frame
};

// Changes the answer to the Nth (0-based, counting new commands of that code; -1 every) command.
struct SIM_RESPONSE_RULE_STRUCT
{
    uint16_t un16Code = 0;      // command code (opcode AND 0x3FFF); 0 is the link start
    int32_t n32Occurrence = -1; // which command of that code, -1 for all
    int16_t n16Status = -1;     // status to answer instead (-1 keeps the module's own)
    uint32_t un32DelayMs = 0;   // answer this much later
    bool bNoAnswer = false;     // do not answer at all (the command still takes effect)
};

// An indication to send: 0x8000 | code, transaction id, status (unless bHasStatus is false), body.
struct SIM_INDICATION_STRUCT
{
    uint16_t un16Code = 0;     // indication code without the 0x8000 bit
    bool bHasStatus = true;    // false for the status report 0x0080
    uint8_t un8Status = 0;     // status byte
    std::vector<uint8_t> body; // bytes after the status
};

// Sends an indication just after the answer to the Nth (0-based) command of a code.
struct SIM_TRIGGER_STRUCT
{
    uint16_t un16AfterCode = 0;        // command code
    int32_t n32Occurrence = 0;         // which command of that code, -1 for every one
    SIM_INDICATION_STRUCT sIndication; // what to send
};

struct SIM_CONFIG_STRUCT
{
    SIM_VERSION_STRUCT sVersion;             // version data at start
    bool bUpdatedSoftwareSet = false;        // use sUpdatedSoftware after an update
    SIM_TRIPLE sUpdatedSoftware = {0, 0, 0}; // software triple after a completed update
    SIM_IDENTITY_STRUCT sIdentity;           // identity data
    uint8_t un8LinkStartResult = 0;          // result byte of 0x0001
    uint8_t un8ConfigIndicationStatus = 0;   // status of 0x8020
    uint8_t un8IdentityStatus = 0;           // status of 0x80C1
    bool bSendConfigIndication = true;       // send 0x8020 after 0x0020
    bool bSendIdentityIndication = true;     // send 0x80C1 after 0x0020
    bool bIdentityFirst = false;             // send 0x80C1 before 0x8020
    bool bSendPowerOffIndication = true;     // send 0x8021 after 0x0021
    uint32_t un32EraseDelayMs = 20;          // from the 0x0E82 answer to 0x8E84
    bool bSendEraseIndication = true;        // send 0x8E84 at all
    uint8_t un8EraseStatus = 0;              // status of 0x8E84 (3 = erase failed)
    int32_t n32RestartAfterUpdateMs = -1;    // restart by itself this long after 0x0E81 (-1 no)
    uint32_t un32RestartSilenceMs = 200;     // silence of that restart
    uint32_t un32BootMs = 0;                 // silence after power and reset are released
    uint32_t un32HeartbeatMs = 0;            // send link frames 0x0003 this often (0 never)
    uint32_t un32IndicationResendMs = 0;     // resend unconfirmed indications (0 never)
    uint32_t un32IndicationWindow = 0;       // most indications awaiting confirmation (0 no limit)
    bool bRadio = false;                     // answer 0x0200 / 0x0280 from the line-up
    bool bLineupAfterConfig = false;         // send the line-up after the 0x0020 indications
    SIM_LINEUP_STRUCT lineup;                // the module's line-up
    bool bCheckLineSpeed = true;             // ignore frames that come at another rate
    std::string resetGpioPath;               // reset line file (empty: never held)
    std::string powerGpioPath;               // power line file (empty: always powered)
    std::array<uint32_t, 5> aLinkStatistics = {0, 0, 0, 0, 0}; // body of 0x0005
    std::vector<SIM_RESPONSE_RULE_STRUCT> responseRules;       // answer changes
    std::vector<SIM_TRIGGER_STRUCT> triggers;                  // indications after commands
    std::vector<SIM_FAULT_STRUCT> faults;                      // frame faults
};

// ---------------------------------------------------------------------------------------------
// Log, counters, state
// ---------------------------------------------------------------------------------------------

// Notes on a logged frame (bits).
enum SIM_NOTE_ENUM : uint32_t
{
    SIM_NOTE_DROPPED = 0x0001,        // dropped by a fault (not sent / not heard)
    SIM_NOTE_CORRUPTED = 0x0002,      // sent with one byte corrupted
    SIM_NOTE_DUPLICATED = 0x0004,     // sent / handled twice
    SIM_NOTE_DELAYED = 0x0008,        // sent / handled later
    SIM_NOTE_GARBAGE = 0x0010,        // garbage bytes went before it
    SIM_NOTE_SPLIT = 0x0020,          // written in pieces
    SIM_NOTE_SILENCED = 0x0040,       // dropped by a silence fault
    SIM_NOTE_WRONG_SPEED = 0x0080,    // received at another rate than the module's: ignored
    SIM_NOTE_NO_LINK = 0x0200,        // received before any link start: ignored
    SIM_NOTE_RETRANSMISSION = 0x0400, // received again (same opcode and tid): answered again only
    SIM_NOTE_UNEXPECTED = 0x0800,     // received but meaningless to the module: ignored
};

// A sent frame is logged when the module queues it (before any delay), a received one when it is
// decoded. While the module is off nothing is sent or logged, and received bytes are only counted
// (un64DeafBytes).
struct SIM_LOG_ENTRY_STRUCT
{
    SIM_DIRECTION_ENUM eDirection = SIM_DIR_TO_HOST; // sent or received
    uint32_t un32Index = 0;                          // index among the frames of that direction
    uint64_t un64TimeMs = 0;                         // ms since the simulator started
    uint8_t un8Sequence = 0;                         // sequence byte
    uint8_t un8Type = 0;                             // frame type
    uint16_t un16Opcode = 0;                         // first two payload bytes
    uint16_t un16Code = 0;                           // opcode AND 0x3FFF
    uint32_t un32LineSpeed = 0;                      // received: slave speed seen; sent: the module's rate
    uint32_t un32Notes = 0;                          // SIM_NOTE_ENUM bits
    std::vector<uint8_t> payload;                    // payload as meant (before any corruption)
};

struct SIM_COUNTERS_STRUCT
{
    uint32_t un32FramesSent = 0;     // frames written to the line (duplicates count twice)
    uint32_t un32FramesReceived = 0; // good frames decoded from the line
    uint32_t un32BadChecksum = 0;    // received frames rejected for their checksum
    uint32_t un32BadLength = 0;      // received frames rejected for type or length
    uint64_t un64SkippedBytes = 0;   // received bytes outside any frame
    uint64_t un64DeafBytes = 0;      // bytes that came while the module was off
    uint32_t un32SequenceErrors = 0; // host frames with an unexpected sequence number
    uint32_t un32Unconfirmed = 0;    // indications sent and not yet confirmed
    uint32_t un32Waiting = 0;        // indications waiting for room in the window
    uint32_t un32Confirmed = 0;      // confirmations matched to an indication
    uint32_t un32Restarts = 0;       // times the module came back from off or reset
    uint32_t un32LinkStarts = 0;     // link starts answered
};

enum SIM_UPDATE_STATE_ENUM : uint8_t
{
    SIM_UPDATE_IDLE = 0,      // no update since the last restart
    SIM_UPDATE_ERASING = 1,   // 0x0E82 taken, erase indication not yet sent
    SIM_UPDATE_RECEIVING = 2, // erased, blocks being taken
    SIM_UPDATE_COMPLETE = 3,  // 0x0E81 taken with every block
    SIM_UPDATE_FAILED = 4,    // erase reported failed
};

// ---------------------------------------------------------------------------------------------
// Interface
// ---------------------------------------------------------------------------------------------

struct SIM_OBJECT;

// Opens a pseudo-terminal (raw master, raw slave kept open by the simulator for the whole run),
// starts the simulator thread. Returns null when the pseudo-terminal or the thread cannot be made,
// or when a configured fault is not valid for its direction.
SIM_OBJECT* SIM_hCreate(const SIM_CONFIG_STRUCT& rConfig);

// Stops the thread, closes the pseudo-terminal and frees the simulator. Null does nothing.
void SIM_vDestroy(SIM_OBJECT* hSim);

// Path of the slave side for the host to open; "" for null.
const char* SIM_pcSlavePath(const SIM_OBJECT* hSim);

// Adds a fault, a response rule or a trigger while running. False for null or an invalid fault
// (a kind that received frames do not take, or a corruption pattern of 0).
bool SIM_bAddFault(SIM_OBJECT* hSim, const SIM_FAULT_STRUCT& rFault);
bool SIM_bAddResponseRule(SIM_OBJECT* hSim, const SIM_RESPONSE_RULE_STRUCT& rRule);
bool SIM_bAddTrigger(SIM_OBJECT* hSim, const SIM_TRIGGER_STRUCT& rTrigger);

// Replaces the version data sent in later configuration indications. False for null.
bool SIM_bSetVersion(SIM_OBJECT* hSim, const SIM_VERSION_STRUCT& rVersion);

// Sends an indication now (it then awaits its confirmation). False for null, or when the module
// is off (nothing is sent then).
bool SIM_bSendIndication(SIM_OBJECT* hSim, const SIM_INDICATION_STRUCT& rIndication);

// Sends a frame of any type and payload with the module's sequence counter (faults apply).
// False for null, a payload too long for a frame, or a module that is off.
bool SIM_bSendFrame(SIM_OBJECT* hSim, uint8_t un8Type, const std::vector<uint8_t>& payload);

// Writes raw bytes to the host as they are (no framing, no faults, not logged as a frame).
// False for null or a module that is off.
bool SIM_bSendRaw(SIM_OBJECT* hSim, const std::vector<uint8_t>& bytes);

// Restarts the module: silent and deaf for un32SilenceMs, then back at 57600 with fresh link state.
void SIM_vRestart(SIM_OBJECT* hSim, uint32_t un32SilenceMs);

// Copies of the log, the counters, the received image and the line speeds. Null gives empty
// results.
std::vector<SIM_LOG_ENTRY_STRUCT> SIM_vLog(const SIM_OBJECT* hSim);
SIM_COUNTERS_STRUCT SIM_sCounters(const SIM_OBJECT* hSim);
std::vector<uint8_t> SIM_vImage(const SIM_OBJECT* hSim); // blocks 0 .. next expected - 1
uint32_t SIM_un32BlocksStored(const SIM_OBJECT* hSim);   // blocks taken in order
SIM_UPDATE_STATE_ENUM SIM_eUpdateState(const SIM_OBJECT* hSim);
SIM_VERSION_STRUCT SIM_sVersion(const SIM_OBJECT* hSim);             // version data now
std::vector<uint8_t> SIM_vModuleConfigBytes(const SIM_OBJECT* hSim); // fields of the last 0x0020
std::vector<std::string> SIM_vProblems(const SIM_OBJECT* hSim);      // protocol faults the host made
uint32_t SIM_un32ModuleRate(const SIM_OBJECT* hSim);                 // the module's own rate now
uint32_t SIM_un32LineSpeed(const SIM_OBJECT* hSim);                  // slave's output speed now (0 unknown)
std::vector<uint32_t> SIM_vSpeedHistory(const SIM_OBJECT* hSim);     // distinct slave speeds in turn

// Waits until the log holds at least un32Count frames of that direction and opcode (sent frames
// that were dropped or silenced do not count). True when reached within un32TimeoutMs.
bool SIM_bWaitForFrames(SIM_OBJECT* hSim, SIM_DIRECTION_ENUM eDirection, uint16_t un16Opcode,
                        uint32_t un32Count, uint32_t un32TimeoutMs);

// ---- radio ----

// Replaces the line-up (later answers and passes use it). False for null.
bool SIM_bSetLineup(SIM_OBJECT* hSim, const SIM_LINEUP_STRUCT& rLineup);

// Sends the line-up: one 0x8201 per category, then a 0x8281 pass over the channels in channel-id
// order (the first with progress 0, the last with 100). False for null or a module that is off.
bool SIM_bSendLineup(SIM_OBJECT* hSim);

// Sends a 0x8200 (un16Code 0x0200) or 0x8280 (0x0280) of a service with a status and C7 unasked.
// False for null, another code or a module that is off.
bool SIM_bSendChannel(SIM_OBJECT* hSim, uint16_t un16Code, uint8_t un8Status, uint16_t un16ServiceId,
                      uint16_t un16OnAir);

// Sends the 0x8301 of a line-up service (descriptions and ACO). False for null, a service not in
// the line-up or a module that is off.
bool SIM_bSendChannelMeta(SIM_OBJECT* hSim, uint16_t un16ServiceId);

// Sends songs of the tuned channel: one 0x8405 each, then the 0x8404 with the fill and the
// newest and oldest song ids of the list. False for null, no songs or a module that is off.
bool SIM_bSendSongs(SIM_OBJECT* hSim, const std::vector<SIM_SONG_STRUCT>& rSongs, uint8_t un8Fill);

// Sends the playback status 0x8402. False for null or a module that is off.
bool SIM_bSendPlaybackStatus(SIM_OBJECT* hSim, const SIM_PLAYBACK_STATUS_STRUCT& rStatus);

// Sends the reception state 0x80C0 with that status (0 receiving). False for null or a module
// that is off.
bool SIM_bSendReception(SIM_OBJECT* hSim, uint8_t un8State);

// Sends a status monitor indication 0x80A0. False for null or a module that is off.
bool SIM_bSendMonitor(SIM_OBJECT* hSim, const SIM_MONITOR_STRUCT& rMonitor);

// Takes a new identity (subscription state, reason, suspend date ...) and sends it as 0x80C1
// with status 0. False for null or a module that is off (the identity is kept either way).
bool SIM_bSendIdentity(SIM_OBJECT* hSim, const SIM_IDENTITY_STRUCT& rIdentity);

// Queues the answer to the next channel select. False for null.
bool SIM_bScriptSelect(SIM_OBJECT* hSim, const SIM_SELECT_ANSWER_STRUCT& rAnswer);

// What the host set through the radio commands.
SIM_RADIO_STATE_STRUCT SIM_sRadioState(const SIM_OBJECT* hSim);

// Waits until the radio state satisfies the predicate. True when it did within un32TimeoutMs.
bool SIM_bWaitForRadio(SIM_OBJECT* hSim, const std::function<bool(const SIM_RADIO_STATE_STRUCT&)>& rPredicate,
                       uint32_t un32TimeoutMs);

// Waits until the update state is eState. True when reached within un32TimeoutMs.
bool SIM_bWaitForUpdateState(SIM_OBJECT* hSim, SIM_UPDATE_STATE_ENUM eState, uint32_t un32TimeoutMs);
