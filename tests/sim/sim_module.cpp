// Radio-module simulator (see sim_module.h).
#include "sim/sim_module.h"

#include "sim/sim_frame.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

// ---------------------------------------------------------------------------------------------
// Internal records
// ---------------------------------------------------------------------------------------------

namespace
{
// Upper bound of the poll timeout in run(). GPIO files, heartbeats and resends have no wake-up of
// their own, so each of them can be noticed up to this much late.
constexpr int TICK_MS = 10;               // longest sleep of the thread (line speed, GPIO, timers)
// readLine() also uses this size as its sign for more data: a read that fills the whole buffer is
// followed by another one.
constexpr size_t READ_CHUNK = 4096;       // bytes taken from the master per read
// Added to the due time of each piece in turn, so the pieces of one frame become ready at T, T+1,
// T+2 and so on.
constexpr int64_t SPLIT_GAP_MS = 1;       // pause between the pieces of a split frame
constexpr size_t CONTROL_HEADER = 3;      // opcode + transaction id
// handleLink() accepts one byte less than this, because it reads no further than the code at index
// 2.
constexpr size_t LINK_START_BYTES = 4;    // 00 00 code 00
constexpr size_t ERASE_BYTES = 3 + 4 + 4; // header, block size, block count
constexpr size_t BLOCK_HEADER = 3 + 2;    // header, block index
constexpr size_t CONFIG_FIELD_BYTES = 12; // fields of 0x0020
constexpr size_t ESN_FIELD = 9;           // text 9
constexpr size_t LONG_TEXT_FIELD = 65;    // text 65
constexpr size_t SHORT_TEXT_FIELD = 11;   // text 11
// Index of the lowest of three bytes. The image must hold more than 42 bytes before apply() reads
// the version from it.
constexpr size_t VERSION_LOW = 40;        // image header: version value, 24-bit little-endian
constexpr unsigned BYTE_BITS = 8;         // shift of one byte
// Compared with the raw first byte of a GPIO file, so a text file holding the character 0 (0x30)
// reads as high.
constexpr uint8_t GPIO_LOW = 0x00;        // power off / reset held

// Numeric rate of a termios speed constant; 0 for one not listed.
struct SPEED_ENTRY
{
    speed_t tSpeed;    // termios constant
    uint32_t un32Baud; // its rate
};
// A speed missing from this table becomes 0 in baudOf(), and handle() skips its speed check for 0.
// Add a rate here before a test relies on that check.
constexpr SPEED_ENTRY SPEEDS[] = {
    {B0, 0},           {B9600, 9600},       {B19200, 19200},     {B38400, 38400},
    {B57600, 57600},   {B115200, 115200},   {B230400, 230400},   {B460800, 460800},
    {B921600, 921600}, {B1000000, 1000000}, {B1500000, 1500000}, {B2000000, 2000000}};

// Linear search. The result 0 stands both for B0 and for a constant that is not listed, and
// callers can't tell the two apart.
uint32_t baudOf(speed_t t)
{
    for (const auto& e : SPEEDS)
    {
        if (e.tSpeed == t)
        {
            return e.un32Baud;
        }
    }
    return 0;
}

// A piece of output waiting in line, FIFO; it goes out once its time has come and every piece
// before it is out.
struct OUT_ITEM
{
    std::vector<uint8_t> bytes; // what to write
    // Moves on after a partial write, so that the next write resumes in the middle of the piece.
    size_t tOffset = 0;         // bytes already written
    // Tested for the front piece alone: a late piece also holds back the ready ones behind it.
    int64_t n64ReadyMs = 0;     // not before this time
};

// An indication waiting for its confirmation.
struct PENDING_IND
{
    uint16_t un16Code = 0;        // code
    uint8_t un8Tid = 0;           // transaction id
    std::vector<uint8_t> payload; // for a resend
    int64_t n64SentMs = 0;        // last time sent
    // While the entry is pending this counts the extra copies sent; once it sits in lateCopies it
    // counts down the confirmations those copies may still bring.
    uint32_t un32Resends = 0;     // copies sent again
};

// Something the module does later; skipped when the module restarted in between.
struct ACTION
{
    int64_t n64AtMs = 0;      // when
    // Compared with the module's current life when the action falls due. This lets goOff() cancel
    // everything scheduled by raising one number, without touching the list.
    uint32_t un32Life = 0;    // the module's life it belongs to
    std::function<void()> fn; // what
};

// High byte first: 0x0E82 is appended as 0E 82.
void appendU16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(static_cast<uint8_t>(x >> BYTE_BITS));
    v.push_back(static_cast<uint8_t>(x));
}

// Upper half first, so the whole value is big-endian: 0x01020304 becomes 01 02 03 04.
void appendU32(std::vector<uint8_t>& v, uint32_t x)
{
    appendU16(v, static_cast<uint16_t>(x >> 16));
    appendU16(v, static_cast<uint16_t>(x));
}

// "text n": the characters and a NUL, cut at n bytes.
void appendText(std::vector<uint8_t>& v, const std::string& s, size_t n)
{
    // The field has no padding. With n = 5, "abc" gives four bytes, the letters and a NUL; with n
    // = 3 it gives the three letters and no NUL. Fields behind a text therefore have no fixed
    // offset.
    const size_t tChars = std::min(s.size(), n);
    v.insert(v.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(tChars));
    if (tChars < n)
    {
        v.push_back(0);
    }
}

void appendTriple(std::vector<uint8_t>& v, const SIM_TRIPLE& t)
{
    v.insert(v.end(), t.begin(), t.end());
}

// Big-endian read without a bounds check: the caller must have made sure that at + 4 bytes exist.
// ownStatus() does this for the erase command before apply() reads the same field again.
uint32_t readU32(const std::vector<uint8_t>& p, size_t at)
{
    return (static_cast<uint32_t>(p[at]) << 24) | (static_cast<uint32_t>(p[at + 1]) << 16) |
           (static_cast<uint32_t>(p[at + 2]) << 8) | p[at + 3];
}

// These codes count as taken with one exact status, while other commands accept a range; see
// handleControl().
bool isFirmwareCode(uint16_t code)
{
    return code == SIM_CODE_FIRMWARE_END || code == SIM_CODE_FIRMWARE_ERASE ||
           code == SIM_CODE_FIRMWARE_BLOCK;
}
} // namespace

// The simulated module with its line, state and test records. One thread runs run(): each turn
// handles timers and GPIO in tick(), writes due output in pumpOutput(), then polls and passes host
// bytes through readLine(), onFrame() and handle() to the link or control handler. Answers and
// indications go back through queueFrame() into the output FIFO. API calls change the same state
// under mtx and wake the thread through a pipe. The member functions don't lock for themselves, so
// the caller must hold mtx once the thread runs.
struct SIM_OBJECT
{
    // ---- set-up ----
    SIM_CONFIG_STRUCT cfg;          // configuration, grown by the Add calls
    // Non-blocking because the thread reads and writes it while holding mtx; a blocking call would
    // stall every API call as well.
    int iMaster = -1;               // pseudo-terminal master (non-blocking)
    // On Linux a master whose slave has no open descriptor reports a hang-up, so holding one here
    // lets the host close and reopen the port freely. It also serves to read the line settings the
    // host chose.
    int iSlave = -1;                // our own slave descriptor, kept open for the whole run
    // Polled together with the master, so that an API call can end the sleep before the timeout.
    int iWakeRead = -1;             // wake-up pipe of the thread
    int iWakeWrite = -1;            // written by API calls
    std::string slavePath;          // slave path for the host
    std::thread thread;             // the simulator thread
    // Atomic because SIM_vDestroy() sets it without taking mtx.
    std::atomic<bool> bStop{false}; // asks the thread to end
    // Covers cfg as well, although that stands above: the Add and Set calls change it while the
    // thread reads it. It is not recursive, so code that runs under it must not call an interface
    // function that locks the same object.
    mutable std::mutex mtx;         // guards everything below
    std::condition_variable cv;     // signalled after every turn of the thread
    // Zero point of all times in this object, including those in the log.
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now(); // start time

    // ---- line ----
    SIMF_DECODER_STRUCT decoder;             // host frames
    // goOff() adds the current decoder's counts here before it resets the decoder; countersNow()
    // reports the sum of both.
    SIMF_DECODER_STRUCT decoderTotals;       // counters of decoders reset at restarts
    std::deque<OUT_ITEM> out;                // output FIFO
    // Set by pumpOutput() when the write would block and cleared by run() on POLLOUT. While it is
    // set nothing is written and queued output doesn't shorten the sleep.
    bool bWriteBlocked = false;              // the master would block: wait for POLLOUT
    // Wraps from 255 to 0. It also advances for frames a fault drops, so the host sees a gap
    // there.
    uint8_t un8TxSequence = 0;               // module's own sequence counter
    uint32_t un32TxIndex = 0;                // frames the module meant to send
    uint32_t un32RxIndex = 0;                // frames received
    std::map<uint16_t, uint32_t> txByOpcode; // per-opcode sent counts
    std::map<uint16_t, uint32_t> rxByOpcode; // per-opcode received counts
    // Until the first frame there is no number to compare with, so a first frame other than a link
    // start is accepted with any sequence.
    bool bHaveHostSequence = false;          // a host frame was seen
    uint8_t un8HostSequence = 0;             // its sequence number
    // Sampled after each read and then applied to every frame decoded from that read. 0 means
    // unknown.
    uint32_t un32LineSpeed = 0;              // slave speed last sampled
    std::vector<uint32_t> speedHistory;      // distinct speeds in turn

    // ---- module ----
    bool bRunning = true;                      // powered, released and booted
    bool bHeldByGpio = false;                  // power off or reset held by the GPIO files
    // goOff() clears this, so a caller that wants the module back must set it after goOff(), not
    // before.
    int64_t n64BootAtMs = -1;                  // when an off module comes back (-1 not scheduled)
    uint32_t un32Life = 0;                     // restarts so far (actions of older lives are skipped)
    uint32_t un32Rate = SIM_LINK_START_BAUD;   // the module's rate
    bool bLinked = false;                      // a link start was answered
    bool bHaveLast = false;                    // the last command is known
    uint16_t un16LastOpcode = 0;               // its opcode
    uint8_t un8LastTid = 0;                    // its transaction id
    // False when a rule suppressed the answer; a repeat of that command then stays unanswered too.
    bool bLastAnswered = false;                // it was answered
    uint32_t un32LastDelayMs = 0;              // with this delay
    // Holds the payload and not the encoded frame, because a repeated answer goes out with a new
    // sequence number.
    std::vector<uint8_t> lastResponse;         // with this payload
    uint8_t un8IndicationTid = 0;              // transaction ids of indications
    // Its size is what the indication window limits. Entries stay here until the host confirms
    // them, the link starts anew or the module goes off.
    std::vector<PENDING_IND> pending;          // indications awaiting confirmation
    // Entries have no transaction id yet; transmitIndication() gives one at the moment of sending,
    // so ids follow the order on the line.
    std::deque<SIM_INDICATION_STRUCT> waiting; // indications waiting for room in the window
    std::vector<PENDING_IND> lateCopies;       // confirmed, with resent copies still on their way
    // Gives the zero-based occurrence that rules and triggers match. Retransmitted control
    // commands are not counted, so occurrence 1 is the second new command with that code.
    std::map<uint16_t, uint32_t> commandCount; // new commands per code
    std::vector<uint8_t> configBytes;          // fields of the last 0x0020
    int64_t n64LastHeartbeatMs = 0;            // last 0x0003

    // ---- update ----
    SIM_UPDATE_STATE_ENUM eUpdate = SIM_UPDATE_IDLE; // update state
    uint32_t un32BlockCount = 0;                     // blocks announced by 0x0E82
    // Also the number of blocks stored without a gap from the start, which is how SIM_vImage()
    // uses it.
    uint32_t un32NextBlock = 0;                      // next block expected
    std::vector<uint8_t> image;                      // blocks received
    // Set at the firmware end and consumed by comeBack() or by a link start, whichever comes
    // first. Until then the module goes on reporting the old version.
    bool bPendingVersion = false;                    // new software triple waits for the restart
    SIM_TRIPLE sNewSoftware = {0, 0, 0};             // that triple

    // ---- radio ----
    SIM_RADIO_STATE_STRUCT radio;                       // what the host set
    std::deque<SIM_SELECT_ANSWER_STRUCT> selectAnswers; // scripted answers to the next selects

    // ---- records for the tests ----
    std::vector<SIM_LOG_ENTRY_STRUCT> log; // every frame
    SIM_COUNTERS_STRUCT counters;          // counters (decoder counts added when read)
    std::vector<std::string> problems;     // protocol faults of the host
    // Unsorted; tick() looks for the earliest entry on each pass.
    std::vector<ACTION> actions;           // timed behaviour

    // Whole milliseconds since t0, rounded down. The steady clock keeps timers right when the
    // system time is changed.
    int64_t nowMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    }

    // The clock counts whole milliseconds, so a wait of n ms is due one tick later: never early.
    int64_t dueAfter(int64_t n64DelayMs) const { return nowMs() + n64DelayMs + (n64DelayMs > 0 ? 1 : 0); }

    // One byte is enough, because the thread empties the pipe on waking and then looks at all
    // state again.
    void wake() const
    {
        const uint8_t b = 1;
        // A full pipe already holds a wake-up; nothing is lost when this write fails.
        if (write(iWakeWrite, &b, 1) < 0)
        {
            return;
        }
    }

    void problem(const std::string& s) { problems.push_back(s); }

    void schedule(int64_t n64DelayMs, std::function<void()> fn)
    {
        // Bound to the present life: when goOff() runs before the due time, tick() discards the
        // action without calling it.
        actions.push_back(ACTION{dueAfter(n64DelayMs), un32Life, std::move(fn)});
    }

    // ---- sending ----

    // Queues one frame through the sent-frame faults; logs it. False when the module is off.
    bool queueFrame(uint8_t un8Type, const std::vector<uint8_t>& payload, uint32_t un32DelayMs)
    {
        // Checked before any counter moves, so a frame refused here uses neither an index nor a
        // sequence number.
        if (!bRunning)
        {
            return false;
        }
        const uint16_t un16Opcode = SIMF_un16Opcode(payload, 0);
        SIM_LOG_ENTRY_STRUCT e;
        e.eDirection = SIM_DIR_TO_HOST;
        // Counted before the faults apply, so that a fault's index refers to the frames the module
        // meant to send, lost ones included.
        e.un32Index = un32TxIndex++;
        const uint32_t un32OpIndex = txByOpcode[un16Opcode]++;
        e.un64TimeMs = static_cast<uint64_t>(nowMs());
        e.un8Sequence = un8TxSequence;
        e.un8Type = un8Type;
        e.un16Opcode = un16Opcode;
        e.un16Code = un16Opcode & SIM_CODE_MASK;
        // Sent frames carry the module's own rate in the log; received ones carry the speed
        // sampled from the slave.
        e.un32LineSpeed = un32Rate;
        // The payload as intended: a corrupting fault changes the encoded frame and leaves this
        // copy intact.
        e.payload = payload;

        std::vector<uint8_t> frame;
        if (!SIMF_bEncode(un8TxSequence, un8Type, payload.data(), payload.size(), frame))
        {
            problem("frame too long to send");
            return false;
        }
        ++un8TxSequence;

        // Earliest time for the frame. Pieces already in the FIFO can make it later still.
        int64_t n64Ready = dueAfter(un32DelayMs);
        size_t tCopies = 1;
        size_t tPiece = 0;
        std::vector<uint8_t> garbage;
        // Every matching fault is applied, so several can combine on one frame, for instance
        // garbage in front of a duplicate.
        for (const SIM_FAULT_STRUCT& f : cfg.faults)
        {
            if (f.eDirection != SIM_DIR_TO_HOST || (f.bMatchOpcode && f.un16Opcode != un16Opcode))
            {
                continue;
            }
            // A fault bound to an opcode counts the frames with that opcode; any other fault
            // counts all frames in this direction. Both counts start at 0.
            const uint32_t un32Idx = f.bMatchOpcode ? un32OpIndex : e.un32Index;
            // Silence lasts from its index onward, the other kinds hit one frame. With index 3 a
            // drop loses the fourth frame, while silence loses the fourth and all matching ones
            // after it.
            if (f.eKind == SIM_FAULT_SILENCE ? un32Idx < f.un32Index : un32Idx != f.un32Index)
            {
                continue;
            }
            switch (f.eKind)
            {
            case SIM_FAULT_DROP:
                e.un32Notes |= SIM_NOTE_DROPPED;
                break;
            case SIM_FAULT_SILENCE:
                e.un32Notes |= SIM_NOTE_SILENCED;
                break;
            case SIM_FAULT_CORRUPT:
                // Works on the encoded frame, so any byte of it can be hit. The modulo keeps the
                // position inside: parameter 20 on a 12-byte frame changes byte 8.
                frame[f.un32Param % frame.size()] ^= f.un8Xor;
                e.un32Notes |= SIM_NOTE_CORRUPTED;
                break;
            case SIM_FAULT_DUPLICATE:
                tCopies = 2;
                e.un32Notes |= SIM_NOTE_DUPLICATED;
                break;
            case SIM_FAULT_DELAY:
                // Adds to a delay the frame has already. At time 100 an undelayed frame with
                // parameter 50 is due at 151; an answer already due at 121 moves to 171 + 1 = 172.
                n64Ready = std::max(n64Ready, dueAfter(0)) + f.un32Param + 1;
                e.un32Notes |= SIM_NOTE_DELAYED;
                break;
            case SIM_FAULT_GARBAGE:
                garbage.insert(garbage.end(), f.garbage.begin(), f.garbage.end());
                e.un32Notes |= SIM_NOTE_GARBAGE;
                break;
            case SIM_FAULT_SPLIT:
                // At least one byte per piece: 0 means no splitting further down, and the loop
                // there would not advance with it.
                tPiece = std::max<size_t>(1, f.un32Param);
                e.un32Notes |= SIM_NOTE_SPLIT;
                break;
            }
        }
        // Worked out before the entry is moved into the log, since its contents can't be relied on
        // afterwards.
        const bool bLost = (e.un32Notes & (SIM_NOTE_DROPPED | SIM_NOTE_SILENCED)) != 0;
        log.push_back(std::move(e));
        if (bLost)
        {
            // Reported as sent: the module doesn't notice the loss. The frame has used up its
            // index and sequence number, and the log entry carries the note.
            return true;
        }
        if (!garbage.empty())
        {
            // Goes in front of the frame and once only, even when the frame itself is duplicated.
            out.push_back(OUT_ITEM{garbage, 0, n64Ready});
        }
        for (size_t c = 0; c < tCopies; ++c)
        {
            if (tPiece == 0)
            {
                out.push_back(OUT_ITEM{frame, 0, n64Ready});
            }
            else
            {
                int64_t n64At = n64Ready;
                // With 10 bytes and pieces of 4 this queues bytes 0-3, 4-7 and 8-9, each due one
                // gap after the one before.
                for (size_t i = 0; i < frame.size(); i += tPiece, n64At += SPLIT_GAP_MS)
                {
                    const size_t tEnd = std::min(frame.size(), i + tPiece);
                    out.push_back(
                        OUT_ITEM{std::vector<uint8_t>(frame.begin() + static_cast<std::ptrdiff_t>(i),
                                                      frame.begin() + static_cast<std::ptrdiff_t>(tEnd)),
                                 0, n64At});
                }
            }
            // Counts each copy when it is queued, so a duplicated frame adds 2 and a lost one adds
            // nothing.
            ++counters.un32FramesSent;
        }
        return true;
    }

    bool windowFull() const
    {
        // A window of 0 means no limit.
        return cfg.un32IndicationWindow != 0 && pending.size() >= cfg.un32IndicationWindow;
    }

    // Sends an indication, or lets it wait in turn while the window is full.
    bool sendIndication(const SIM_INDICATION_STRUCT& ind)
    {
        if (!bRunning)
        {
            return false;
        }
        // Also waits behind earlier waiting ones when there is room, otherwise a new indication
        // could overtake them.
        if (windowFull() || !waiting.empty())
        {
            waiting.push_back(ind);
            // True means accepted, not sent: the indication may still be waiting when the caller
            // looks at the log.
            return true;
        }
        return transmitIndication(ind);
    }

    // Sends what waited while confirmations made room.
    void drainWaiting()
    {
        while (!waiting.empty() && !windowFull() && bRunning)
        {
            // Taken out of the queue before sending, because pop_front() destroys the element that
            // a reference would point to.
            const SIM_INDICATION_STRUCT ind = std::move(waiting.front());
            waiting.pop_front();
            transmitIndication(ind);
        }
    }

    bool transmitIndication(const SIM_INDICATION_STRUCT& ind)
    {
        std::vector<uint8_t> p;
        appendU16(p, static_cast<uint16_t>(SIM_INDICATION_BIT | (ind.un16Code & SIM_CODE_MASK)));
        // An 8-bit id that wraps after 255.
        const uint8_t un8Tid = un8IndicationTid++;
        p.push_back(un8Tid);
        if (ind.bHasStatus)
        {
            p.push_back(ind.un8Status);
        }
        p.insert(p.end(), ind.body.begin(), ind.body.end());
        const auto un16Code = static_cast<uint16_t>(ind.un16Code & SIM_CODE_MASK);
        // The id may have been used before with this code. An old entry left in lateCopies would
        // make a second confirmation of the new indication look legitimate.
        std::erase_if(lateCopies,
                      [&](const PENDING_IND& pi) { return pi.un16Code == un16Code && pi.un8Tid == un8Tid; });
        // Stores the complete payload with its id, so that a resend is the same indication and the
        // host can recognise it as a copy.
        pending.push_back(PENDING_IND{un16Code, un8Tid, p, nowMs(), 0});
        return queueFrame(SIMF_TYPE_CONTROL, p, 0);
    }

    void pumpOutput()
    {
        const int64_t n64Now = nowMs();
        // Stops at the first piece that isn't due, which keeps the byte order on the line equal to
        // the queue order. A delayed answer thus delays the indications queued after it.
        while (!out.empty() && !bWriteBlocked && out.front().n64ReadyMs <= n64Now)
        {
            OUT_ITEM& it = out.front();
            // May take fewer bytes than offered; tOffset then remembers where to go on.
            const ssize_t n = write(iMaster, it.bytes.data() + it.tOffset, it.bytes.size() - it.tOffset);
            if (n < 0)
            {
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                {
                    bWriteBlocked = true;
                }
                else if (errno != EINTR)
                {
                    problem(std::string("write to the line failed: ") + std::strerror(errno));
                    // Dropping the piece lets the loop move on. Kept at the front, it would be
                    // tried again at once, under the lock.
                    out.pop_front();
                }
                continue;
            }
            it.tOffset += static_cast<size_t>(n);
            if (it.tOffset >= it.bytes.size())
            {
                out.pop_front();
            }
        }
    }

    // ---- module life ----

    void goOff()
    {
        bRunning = false;
        // Makes every action scheduled so far stale, such as a delayed host frame or the end of an
        // erase.
        ++un32Life;
        bLinked = false;
        bHaveLast = false;
        // Output not yet written is lost, as with a real power cut. run() therefore pumps once
        // more right after reading, so that a due answer gets out before a timed restart.
        out.clear();
        bWriteBlocked = false;
        pending.clear();
        waiting.clear();
        lateCopies.clear();
        // Must come before the decoder reset, so that bad frames seen before the restart stay in
        // the totals.
        decoderTotals.un32BadChecksum += decoder.un32BadChecksum;
        decoderTotals.un32BadLength += decoder.un32BadLength;
        decoderTotals.un64SkippedBytes += decoder.un64SkippedBytes;
        SIMF_vDecoderReset(decoder);
        n64BootAtMs = -1;
        un32Rate = SIM_LINK_START_BAUD;
        // A transfer under way is lost and has to begin with a new erase. The complete and failed
        // states survive, so a test can still see them after the restart.
        if (eUpdate == SIM_UPDATE_ERASING || eUpdate == SIM_UPDATE_RECEIVING)
        {
            eUpdate = SIM_UPDATE_IDLE;
        }
    }

    void applyPendingVersion()
    {
        // The flag makes the change happen once; a later SIM_bSetVersion() isn't overwritten by
        // the same update again.
        if (bPendingVersion)
        {
            cfg.sVersion.sSoftware = sNewSoftware;
            bPendingVersion = false;
        }
    }

    void comeBack()
    {
        // Counterpart of goOff(): the module listens at the link-start rate and ignores commands
        // until a new link start. Called by tick() when the boot time has come.
        bRunning = true;
        n64BootAtMs = -1;
        un32Rate = SIM_LINK_START_BAUD;
        bLinked = false;
        bHaveLast = false;
        un8IndicationTid = 0;
        ++counters.un32Restarts;
        applyPendingVersion();
    }

    // Reads one GPIO line: true when it is high or not driven (no path, no file, empty file).
    static bool lineHigh(const std::string& path)
    {
        // Not driven counts as high, so a line left out of the configuration doesn't hold the
        // module off.
        if (path.empty())
        {
            return true;
        }
        // Opened anew on every call, so a file that is created, replaced or rewritten during the
        // run is noticed at the next tick.
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
        {
            return true;
        }
        uint8_t b = 1;
        const ssize_t n = pread(fd, &b, 1, 0);
        close(fd);
        return n != 1 || b != GPIO_LOW;
    }

    bool gpioConfigured() const { return !cfg.resetGpioPath.empty() || !cfg.powerGpioPath.empty(); }

    // Both lines must be high: power off or a held reset is enough to keep the module down.
    bool gpioAllowsRun() const { return lineHigh(cfg.powerGpioPath) && lineHigh(cfg.resetGpioPath); }

    void tick()
    {
        // One reading serves the boot, heartbeat and resend checks of this turn. The action loop
        // reads the clock again, because actions take time and may schedule others that are due at
        // once.
        const int64_t n64Now = nowMs();
        if (gpioConfigured())
        {
            const bool bAllowed = gpioAllowsRun();
            // bHeldByGpio turns the level into an edge, so goOff() runs once when a line goes low
            // and not at every tick while it stays low.
            if (!bAllowed && !bHeldByGpio)
            {
                bHeldByGpio = true;
                goOff();
            }
            else if (bAllowed && bHeldByGpio)
            {
                bHeldByGpio = false;
                // The boot time starts at the release and replaces any time SIM_vRestart() set
                // while the line was held.
                n64BootAtMs = dueAfter(cfg.un32BootMs);
            }
        }
        // A GPIO hold outranks a scheduled boot. A negative boot time means that nothing will
        // bring the module back by itself.
        if (!bRunning && !bHeldByGpio && n64BootAtMs >= 0 && n64Now >= n64BootAtMs)
        {
            comeBack();
        }
        // Timed behaviour, oldest first; an action may schedule more.
        for (;;)
        {
            // Searched again on every pass, since an action may add to the vector and so
            // invalidate iterators. For equal times the first entry is found, so actions run in
            // the order they were scheduled.
            auto it =
                std::min_element(actions.begin(), actions.end(),
                                 [](const ACTION& a, const ACTION& b) { return a.n64AtMs < b.n64AtMs; });
            if (it == actions.end() || it->n64AtMs > nowMs())
            {
                break;
            }
            // Moved out and erased before the call: the function may push new actions, which could
            // move the vector's storage while the function is running.
            ACTION a = std::move(*it);
            actions.erase(it);
            // Evaluated per action, so that an action which takes the module off also cancels the
            // older ones due in the same pass.
            if (a.un32Life == un32Life)
            {
                a.fn();
            }
        }
        // The last heartbeat time isn't reset by a link start, so the first heartbeat on a new
        // link may come without a full period of waiting.
        if (bRunning && bLinked && cfg.un32HeartbeatMs != 0 &&
            n64Now - n64LastHeartbeatMs >= static_cast<int64_t>(cfg.un32HeartbeatMs))
        {
            n64LastHeartbeatMs = n64Now;
            std::vector<uint8_t> p;
            appendU16(p, SIM_OPCODE_LINK_HEARTBEAT);
            queueFrame(SIMF_TYPE_LINK, p, 0);
        }
        if (bRunning && cfg.un32IndicationResendMs != 0)
        {
            for (PENDING_IND& pi : pending)
            {
                // The difference is signed: an indication sent by an action of this very tick can
                // have a later time than n64Now, and the negative result means not yet.
                if (n64Now - pi.n64SentMs >= static_cast<int64_t>(cfg.un32IndicationResendMs))
                {
                    pi.n64SentMs = n64Now;
                    ++pi.un32Resends;
                    // Queued as a new frame with its own sequence number and log entry, so faults
                    // can hit the copy separately from the first transmission.
                    queueFrame(SIMF_TYPE_CONTROL, pi.payload, 0);
                }
            }
        }
    }

    void sampleLineSpeed()
    {
        struct termios t
        {
        };
        // A pseudo-terminal carries bytes whatever speed is set, so a wrong speed doesn't garble
        // them. Reading the setting is the way to find out which rate the host chose.
        if (tcgetattr(iSlave, &t) != 0)
        {
            // Unknown, which switches the speed check off for the next frames. The failure isn't
            // entered in the history.
            un32LineSpeed = 0;
            return;
        }
        un32LineSpeed = baudOf(cfgetospeed(&t));
        // Records changes only: a host going from 57600 to 115200 and back leaves three entries,
        // however many reads took place.
        if (speedHistory.empty() || speedHistory.back() != un32LineSpeed)
        {
            speedHistory.push_back(un32LineSpeed);
        }
    }

    // ---- receiving ----

    void onFrame(const SIMF_FRAME_STRUCT& f)
    {
        const uint16_t un16Opcode = SIMF_un16Opcode(f.payload, 0);
        SIM_LOG_ENTRY_STRUCT e;
        e.eDirection = SIM_DIR_FROM_HOST;
        e.un32Index = un32RxIndex++;
        const uint32_t un32OpIndex = rxByOpcode[un16Opcode]++;
        e.un64TimeMs = static_cast<uint64_t>(nowMs());
        e.un8Sequence = f.un8Sequence;
        e.un8Type = f.un8Type;
        e.un16Opcode = un16Opcode;
        e.un16Code = un16Opcode & SIM_CODE_MASK;
        e.un32LineSpeed = un32LineSpeed;
        e.payload = f.payload;
        ++counters.un32FramesReceived;

        // The host restarts its count at every frame with opcode 0x0000.
        const uint8_t un8Expected =
            un16Opcode == SIM_OPCODE_LINK_START ? 0 : static_cast<uint8_t>(un8HostSequence + 1);
        // Checked before the faults are looked up, so a frame the simulator is about to ignore
        // still counts in the host's sequence. The cast makes 0 follow 255. After a mismatch the
        // count goes on from the number received, so one gap is reported once.
        if ((bHaveHostSequence || un16Opcode == SIM_OPCODE_LINK_START) && f.un8Sequence != un8Expected)
        {
            ++counters.un32SequenceErrors;
            problem("host sequence " + std::to_string(f.un8Sequence) + " where " +
                    std::to_string(un8Expected) + " was due");
        }
        bHaveHostSequence = true;
        un8HostSequence = f.un8Sequence;

        uint32_t un32DelayMs = 0;
        size_t tTimes = 1;
        for (const SIM_FAULT_STRUCT& flt : cfg.faults)
        {
            if (flt.eDirection != SIM_DIR_FROM_HOST || (flt.bMatchOpcode && flt.un16Opcode != un16Opcode))
            {
                continue;
            }
            const uint32_t un32Idx = flt.bMatchOpcode ? un32OpIndex : e.un32Index;
            if (flt.eKind == SIM_FAULT_SILENCE ? un32Idx < flt.un32Index : un32Idx != flt.un32Index)
            {
                continue;
            }
            // Only what can happen to a frame already decoded is handled. faultValid() refuses the
            // other kinds for this direction.
            switch (flt.eKind)
            {
            case SIM_FAULT_DROP:
                e.un32Notes |= SIM_NOTE_DROPPED;
                break;
            case SIM_FAULT_SILENCE:
                e.un32Notes |= SIM_NOTE_SILENCED;
                break;
            case SIM_FAULT_DELAY:
                // Delays of several matching faults add up.
                un32DelayMs += flt.un32Param;
                e.un32Notes |= SIM_NOTE_DELAYED;
                break;
            case SIM_FAULT_DUPLICATE:
                tTimes = 2;
                e.un32Notes |= SIM_NOTE_DUPLICATED;
                break;
            default:
                break;
            }
        }
        // Position of the entry pushed below. An index is kept because a reference would dangle
        // once the log grows.
        const size_t tPos = log.size();
        const bool bLost = (e.un32Notes & (SIM_NOTE_DROPPED | SIM_NOTE_SILENCED)) != 0;
        log.push_back(std::move(e));
        if (bLost)
        {
            return;
        }
        // The speed at arrival. A delayed frame must be judged by it, since the host may have
        // changed its speed by the time handle() runs.
        const uint32_t un32Speed = un32LineSpeed;
        if (un32DelayMs != 0)
        {
            // The frame is captured by value, because readLine() decodes the next one into the
            // same object. Frames that arrive in the meantime are handled first, and a restart
            // discards the delayed one.
            schedule(un32DelayMs,
                     [this, f, tPos, tTimes, un32Speed]()
                     {
                         for (size_t i = 0; i < tTimes; ++i)
                         {
                             log[tPos].un32Notes |= handle(f, un32Speed);
                         }
                     });
            return;
        }
        // A duplicated command reaches handle() twice, and handleControl() treats the second pass
        // as a retransmission.
        for (size_t i = 0; i < tTimes; ++i)
        {
            log[tPos].un32Notes |= handle(f, un32Speed);
        }
    }

    // Acts on one host frame; returns notes for its log entry.
    uint32_t handle(const SIMF_FRAME_STRUCT& f, uint32_t un32Speed)
    {
        const uint16_t un16Opcode = SIMF_un16Opcode(f.payload, 0);
        // An unknown speed can't be judged and passes.
        if (cfg.bCheckLineSpeed && un32Speed != 0)
        {
            const bool bLinkStart = f.un8Type == SIMF_TYPE_LINK && un16Opcode == SIM_OPCODE_LINK_START;
            // A link start is expected at the fixed start rate even if the module has moved to a
            // faster one, so that a host can begin anew at any time.
            const uint32_t un32Want = bLinkStart ? SIM_LINK_START_BAUD : un32Rate;
            if (un32Speed != un32Want)
            {
                problem("frame " + std::to_string(un16Opcode) + " came at " + std::to_string(un32Speed) +
                        " while the module listens at " + std::to_string(un32Want));
                return SIM_NOTE_WRONG_SPEED;
            }
        }
        switch (f.un8Type)
        {
        case SIMF_TYPE_LINK:
            return handleLink(f.payload);
        case SIMF_TYPE_CONTROL:
            return handleControl(f.payload);
        default:
            problem("host sent a frame of type " + std::to_string(f.un8Type));
            return SIM_NOTE_UNEXPECTED;
        }
    }

    const SIM_RESPONSE_RULE_STRUCT* findRule(uint16_t code, uint32_t un32Occurrence) const
    {
        // The first match in list order wins. A rule for one occurrence must therefore stand
        // before one with a negative occurrence, which matches them all.
        for (const SIM_RESPONSE_RULE_STRUCT& r : cfg.responseRules)
        {
            if (r.un16Code == code &&
                (r.n32Occurrence < 0 || static_cast<uint32_t>(r.n32Occurrence) == un32Occurrence))
            {
                // Points into cfg.responseRules, so it may be used only until a rule is added; the
                // held lock sees to that.
                return &r;
            }
        }
        return nullptr;
    }

    uint32_t handleLink(const std::vector<uint8_t>& p)
    {
        const uint16_t un16Opcode = SIMF_un16Opcode(p, 0);
        if (un16Opcode == SIM_OPCODE_LINK_START)
        {
            if (p.size() < LINK_START_BYTES - 1)
            {
                problem("link start without its baud code");
                return SIM_NOTE_UNEXPECTED;
            }
            const uint8_t un8Code = p[2];
            // Every link start long enough to hold a code counts, so a rule can, for example,
            // leave occurrence 0 unanswered and let occurrence 1 through.
            const uint32_t un32Occurrence = commandCount[SIM_OPCODE_LINK_START]++;
            const SIM_RESPONSE_RULE_STRUCT* pRule = findRule(SIM_OPCODE_LINK_START, un32Occurrence);
            uint8_t un8Result = cfg.un8LinkStartResult;
            if (un8Code >= SIM_BAUD_CODES)
            {
                problem("link start with baud code " + std::to_string(un8Code));
                un8Result = SIM_STATUS_REFUSED;
            }
            // The rule has the last word on the status sent, even for a bad baud code.
            if (pRule != nullptr && pRule->n16Status >= 0)
            {
                un8Result = static_cast<uint8_t>(pRule->n16Status);
            }
            // Fresh link: the module answers at 57600 and then moves to the new rate.
            un32Rate = SIM_LINK_START_BAUD;
            bLinked = true;
            // The host may reuse transaction ids on a new link; without this its first command
            // could be taken for a repeat of the last one on the old link.
            bHaveLast = false;
            // Indications of the old link are forgotten, whether sent or waiting, and ids start
            // again at 0. Confirmations for them would now be reported as unexpected.
            pending.clear();
            waiting.clear();
            lateCopies.clear();
            un8IndicationTid = 0;
            applyPendingVersion();
            ++counters.un32LinkStarts;
            if (pRule == nullptr || !pRule->bNoAnswer)
            {
                std::vector<uint8_t> r;
                appendU16(r, SIM_OPCODE_LINK_START_RESP);
                r.push_back(un8Result);
                // Queued before the rate changes below, so the log shows the answer at the start
                // rate.
                queueFrame(SIMF_TYPE_LINK, r, pRule != nullptr ? pRule->un32DelayMs : 0);
            }
            // The code is checked again although a bad one was refused above: a rule may have
            // turned the status into 0, and the table must not be read beyond its end.
            if (un8Result == 0 && un8Code < SIM_BAUD_CODES)
            {
                un32Rate = SIM_BAUD_TABLE[un8Code];
            }
            return 0;
        }
        if (!bLinked)
        {
            return SIM_NOTE_NO_LINK;
        }
        // Answered with the configured statistics, four bytes each, under the same kinds of rules
        // as other commands.
        if (un16Opcode == SIM_OPCODE_LINK_STATUS)
        {
            const uint32_t un32Occurrence = commandCount[SIM_OPCODE_LINK_STATUS]++;
            const SIM_RESPONSE_RULE_STRUCT* pRule = findRule(SIM_OPCODE_LINK_STATUS, un32Occurrence);
            if (pRule == nullptr || !pRule->bNoAnswer)
            {
                std::vector<uint8_t> r;
                appendU16(r, SIM_OPCODE_LINK_STATISTICS);
                for (uint32_t v : cfg.aLinkStatistics)
                {
                    appendU32(r, v);
                }
                queueFrame(SIMF_TYPE_LINK, r, pRule != nullptr ? pRule->un32DelayMs : 0);
            }
            return 0;
        }
        problem("host sent link opcode " + std::to_string(un16Opcode));
        return SIM_NOTE_UNEXPECTED;
    }

    uint32_t handleControl(const std::vector<uint8_t>& p)
    {
        if (!bLinked)
        {
            return SIM_NOTE_NO_LINK;
        }
        // Guards the id at index 2 and the offsets behind the header that apply() uses.
        if (p.size() < CONTROL_HEADER)
        {
            problem("control frame too short for opcode and transaction id");
            return SIM_NOTE_UNEXPECTED;
        }
        const uint16_t un16Opcode = SIMF_un16Opcode(p, 0);
        const uint16_t un16Code = un16Opcode & SIM_CODE_MASK;
        const uint8_t un8Tid = p[2];
        // The response mask covers the class bits of an opcode. A command from the host has none
        // of them set; a confirmation has its own bit.
        const uint16_t un16Class = un16Opcode & SIM_RESPONSE_BIT;
        if (un16Class == SIM_CONFIRMATION_BIT)
        {
            // Both code and id must match, since ids wrap and one id can be pending under two
            // codes.
            auto it = std::find_if(pending.begin(), pending.end(),
                                   [&](const PENDING_IND& pi)
                                   { return pi.un16Code == un16Code && pi.un8Tid == un8Tid; });
            auto late = std::find_if(lateCopies.begin(), lateCopies.end(),
                                     [&](const PENDING_IND& pi)
                                     { return pi.un16Code == un16Code && pi.un8Tid == un8Tid; });
            // Example: an indication resent twice can bring three confirmations. The first moves
            // it to lateCopies with 2 left, the next two count that down to 0 and remove it, and a
            // fourth is reported as a problem.
            if (it == pending.end() && late != lateCopies.end())
            {
                // The host confirmed a copy of one it had confirmed already: resends make that right.
                if (--late->un32Resends == 0)
                {
                    lateCopies.erase(late);
                }
                return SIM_NOTE_RETRANSMISSION;
            }
            if (it == pending.end())
            {
                problem("confirmation " + std::to_string(un16Opcode) + " tid " + std::to_string(un8Tid) +
                        " of no indication sent");
                return SIM_NOTE_UNEXPECTED;
            }
            // Copies sent again may be confirmed too, so the entry is kept apart from the window.
            // One that was never resent can bring no second confirmation and is simply removed.
            if (it->un32Resends > 0)
            {
                lateCopies.push_back(std::move(*it));
            }
            pending.erase(it);
            ++counters.un32Confirmed;
            // The confirmation has just freed a place in the window, so the oldest waiting
            // indication can go out now.
            drainWaiting();
            return 0;
        }
        if (un16Class != 0)
        {
            problem("host sent module opcode " + std::to_string(un16Opcode));
            return SIM_NOTE_UNEXPECTED;
        }
        // Compares with the last command only. A repeat gets the stored answer again and has no
        // second effect: it isn't counted, applied or matched against triggers.
        if (bHaveLast && un16Opcode == un16LastOpcode && un8Tid == un8LastTid)
        {
            if (bLastAnswered)
            {
                queueFrame(SIMF_TYPE_CONTROL, lastResponse, un32LastDelayMs);
            }
            return SIM_NOTE_RETRANSMISSION;
        }

        const uint32_t un32Occurrence = commandCount[un16Code]++;
        bool bValid = true;
        // The module's own check runs even when a rule replaces the status, because it reports
        // host faults and sets bValid.
        const uint8_t un8Own = ownStatus(un16Code, p, bValid);
        uint8_t un8Status = un8Own;
        const SIM_RESPONSE_RULE_STRUCT* pRule = findRule(un16Code, un32Occurrence);
        if (pRule != nullptr && pRule->n16Status >= 0)
        {
            un8Status = static_cast<uint8_t>(pRule->n16Status);
        }
        // A rule can make the module refuse a valid command, but can't make it take an invalid
        // one: apply() relies on the lengths and ranges that bValid stands for.
        const bool bTaken = bValid && (isFirmwareCode(un16Code) ? un8Status == SIM_STATUS_FIRMWARE_OK
                                                                : un8Status <= SIM_STATUS_FIRMWARE_OK);
        std::vector<uint8_t> r;
        appendU16(r, static_cast<uint16_t>(SIM_RESPONSE_BIT | un16Code));
        r.push_back(un8Tid);
        r.push_back(un8Status);
        // Remembered even if no answer is sent, so that a repeat after a suppressed answer is
        // still recognised.
        bHaveLast = true;
        un16LastOpcode = un16Opcode;
        un8LastTid = un8Tid;
        bLastAnswered = pRule == nullptr || !pRule->bNoAnswer;
        un32LastDelayMs = pRule != nullptr ? pRule->un32DelayMs : 0;
        lastResponse = r;
        // The answer is queued before apply() and the triggers run. As the FIFO keeps its order,
        // indications caused by a command follow its response even when that response is delayed.
        if (bLastAnswered)
        {
            queueFrame(SIMF_TYPE_CONTROL, r, un32LastDelayMs);
        }
        if (bTaken)
        {
            apply(un16Code, p);
        }
        // Runs after apply(), so a triggered indication follows those of the command itself. It
        // doesn't depend on the status: a refused or unanswered command fires its triggers as
        // well.
        for (const SIM_TRIGGER_STRUCT& t : cfg.triggers)
        {
            if (t.un16AfterCode == un16Code &&
                (t.n32Occurrence < 0 || static_cast<uint32_t>(t.n32Occurrence) == un32Occurrence))
            {
                sendIndication(t.sIndication);
            }
        }
        return 0;
    }

    // The module's own answer to a new command; bValid false when it refuses it.
    uint8_t ownStatus(uint16_t code, const std::vector<uint8_t>& p, bool& bValid)
    {
        // Decides without changing the update state; the effects follow in apply(), and only if
        // the final status lets the command through.
        switch (code)
        {
        case SIM_CODE_FIRMWARE_ERASE:
        {
            if (p.size() < ERASE_BYTES)
            {
                problem("firmware start too short");
                bValid = false;
                return SIM_STATUS_REFUSED;
            }
            const uint32_t un32Size = readU32(p, CONTROL_HEADER);
            const uint32_t un32Count = readU32(p, CONTROL_HEADER + 4);
            // The upper limit also bounds the memory apply() allocates for the image.
            if (un32Size != SIM_FIRMWARE_BLOCK_BYTES || un32Count == 0 || un32Count > SIM_FIRMWARE_MAX_BLOCKS)
            {
                problem("firmware start with block size " + std::to_string(un32Size) + " and count " +
                        std::to_string(un32Count));
                bValid = false;
                return SIM_STATUS_REFUSED;
            }
            return SIM_STATUS_FIRMWARE_OK;
        }
        case SIM_CODE_FIRMWARE_BLOCK:
        {
            // Covers the time while the erase is still running: blocks are taken once its timed
            // action has moved the state to receiving.
            if (eUpdate != SIM_UPDATE_RECEIVING)
            {
                problem("firmware block while not erased");
                bValid = false;
                return SIM_STATUS_REFUSED;
            }
            if (p.size() != BLOCK_HEADER + SIM_FIRMWARE_BLOCK_BYTES)
            {
                // Taking the smaller value keeps the unsigned subtraction from wrapping: a payload
                // of 4 bytes gives 0 and one of 100 bytes gives 95.
                problem("firmware block of " + std::to_string(p.size() - std::min(p.size(), BLOCK_HEADER)) +
                        " bytes");
                bValid = false;
                return SIM_STATUS_REFUSED;
            }
            const uint32_t un32Index = (static_cast<uint32_t>(p[3]) << BYTE_BITS) | p[4];
            // The next block or an earlier one is accepted, a gap is not. With block 5 due, block
            // 3 may be sent again and 5 is taken, but 6 is refused.
            if (un32Index >= un32BlockCount || un32Index > un32NextBlock)
            {
                problem("firmware block " + std::to_string(un32Index) + " where " +
                        std::to_string(un32NextBlock) + " of " + std::to_string(un32BlockCount) + " was due");
                bValid = false;
                return SIM_STATUS_REFUSED;
            }
            return SIM_STATUS_FIRMWARE_OK;
        }
        case SIM_CODE_FIRMWARE_END:
            // Every announced block must have arrived. With 10 announced, the end is accepted when
            // the next expected block is 10.
            if (eUpdate != SIM_UPDATE_RECEIVING || un32NextBlock != un32BlockCount)
            {
                problem("firmware end after " + std::to_string(un32NextBlock) + " of " +
                        std::to_string(un32BlockCount) + " blocks");
                bValid = false;
                return SIM_STATUS_REFUSED;
            }
            return SIM_STATUS_FIRMWARE_OK;
        case SIM_CODE_MODULE_CONFIG:
            // A wrong length is noted as a problem, yet the command is still accepted and its
            // bytes are kept.
            if (p.size() != CONTROL_HEADER + CONFIG_FIELD_BYTES)
            {
                problem("module configuration with " + std::to_string(p.size() - CONTROL_HEADER) + " bytes");
            }
            return SIM_STATUS_OK;
        default:
            return SIM_STATUS_OK;
        }
    }

    // Body of the module configuration indication. The order of the fields is the wire format, so
    // new ones can't be inserted freely. The software triple changes after an update, once
    // applyPendingVersion() has run.
    std::vector<uint8_t> configurationBody() const
    {
        const SIM_VERSION_STRUCT& v = cfg.sVersion;
        std::vector<uint8_t> b;
        for (const SIM_TRIPLE* t :
             {&v.sType, &v.sHardware, &v.sSoftware, &v.sProtocol, &v.sBaseband, &v.sDecoder, &v.sRf})
        {
            appendTriple(b, *t);
        }
        appendU32(b, v.un32Capability);
        appendU16(b, v.un16LinkValue);
        appendTriple(b, v.sSpl);
        b.insert(b.end(), v.aSingles.begin(), v.aSingles.end());
        return b;
    }

    std::vector<uint8_t> identityBody() const
    {
        const SIM_IDENTITY_STRUCT& id = cfg.sIdentity;
        std::vector<uint8_t> b;
        // The texts vary in length, so the positions of the later fields depend on their contents.
        appendText(b, id.esn, ESN_FIELD);
        b.push_back(id.un8SubscriptionState);
        b.push_back(id.un8ReasonCode);
        b.push_back(id.un8Day);
        b.push_back(id.un8Month);
        b.push_back(id.un8Year);
        appendText(b, id.longText, LONG_TEXT_FIELD);
        appendText(b, id.shortText, SHORT_TEXT_FIELD);
        return b;
    }

    // Side effects of a command the module took.
    void apply(uint16_t code, const std::vector<uint8_t>& p)
    {
        switch (code)
        {
        case SIM_CODE_MODULE_CONFIG:
        {
            // Safe to slice at the header, since handleControl() has refused anything shorter.
            configBytes.assign(p.begin() + CONTROL_HEADER, p.end());
            const SIM_INDICATION_STRUCT config{SIM_CODE_MODULE_CONFIG, true, cfg.un8ConfigIndicationStatus,
                                               configurationBody()};
            const SIM_INDICATION_STRUCT identity{SIM_CODE_IDENTITY, true, cfg.un8IdentityStatus,
                                                 identityBody()};
            // The two flags decide which indication is queued first; ids are given in sending
            // order, so they change with it.
            if (cfg.bIdentityFirst && cfg.bSendIdentityIndication)
            {
                sendIndication(identity);
            }
            if (cfg.bSendConfigIndication)
            {
                sendIndication(config);
            }
            if (!cfg.bIdentityFirst && cfg.bSendIdentityIndication)
            {
                sendIndication(identity);
            }
            // Lets a host go from configuration to a full channel list without a call from the
            // test: the reception state first, then the line-up.
            if (cfg.bLineupAfterConfig)
            {
                sendIndication(
                    SIM_INDICATION_STRUCT{SIM_CODE_RECEPTION, true, SIM_RECEPTION_OK, SIM_vReceptionBody()});
                sendLineup();
            }
            break;
        }
        case SIM_CODE_POWER_MODE:
            // Only announces the change. The module stays up until a GPIO line or SIM_vRestart()
            // takes it off.
            if (cfg.bSendPowerOffIndication)
            {
                sendIndication(SIM_INDICATION_STRUCT{SIM_CODE_POWER_MODE, true, SIM_STATUS_OK, {}});
            }
            break;
        case SIM_CODE_FIRMWARE_ERASE:
            un32BlockCount = readU32(p, CONTROL_HEADER + 4);
            un32NextBlock = 0;
            // Filled with zeros at full size, so that a block can be copied to its place by index
            // without growing the vector.
            image.assign(static_cast<size_t>(un32BlockCount) * SIM_FIRMWARE_BLOCK_BYTES, 0);
            eUpdate = SIM_UPDATE_ERASING;
            schedule(cfg.un32EraseDelayMs,
                     [this]()
                     {
                         // The state changes before the indication is queued, so a host that
                         // reacts to the indication finds the module ready for block 0.
                         eUpdate =
                             cfg.un8EraseStatus == SIM_STATUS_OK ? SIM_UPDATE_RECEIVING : SIM_UPDATE_FAILED;
                         if (cfg.bSendEraseIndication)
                         {
                             sendIndication(
                                 SIM_INDICATION_STRUCT{SIM_CODE_ERASE_DONE, true, cfg.un8EraseStatus, {}});
                         }
                     });
            break;
        case SIM_CODE_FIRMWARE_BLOCK:
        {
            const uint32_t un32Index = (static_cast<uint32_t>(p[3]) << BYTE_BITS) | p[4];
            // Stays within the image because ownStatus() checked both the index against the block
            // count and the exact block length.
            std::copy(p.begin() + BLOCK_HEADER, p.end(),
                      image.begin() + static_cast<std::ptrdiff_t>(un32Index * SIM_FIRMWARE_BLOCK_BYTES));
            // A block sent again overwrites its old content and leaves the count alone.
            if (un32Index == un32NextBlock)
            {
                ++un32NextBlock;
            }
            break;
        }
        case SIM_CODE_FIRMWARE_END:
            eUpdate = SIM_UPDATE_COMPLETE;
            // The new version comes from the configuration if set there, otherwise from the image,
            // and if the image is too small the old one stays.
            if (cfg.bUpdatedSoftwareSet)
            {
                sNewSoftware = cfg.sUpdatedSoftware;
            }
            else if (image.size() > VERSION_LOW + 2)
            {
                // Lowest byte first in the image, highest first in the triple: bytes 03 02 01 from
                // index 40 give {1, 2, 3}.
                sNewSoftware = {image[VERSION_LOW + 2], image[VERSION_LOW + 1], image[VERSION_LOW]};
            }
            else
            {
                sNewSoftware = cfg.sVersion.sSoftware;
            }
            bPendingVersion = true;
            // A negative value means no restart by itself; the new version then shows after a link
            // start or a restart from outside.
            if (cfg.n32RestartAfterUpdateMs >= 0)
            {
                schedule(cfg.n32RestartAfterUpdateMs,
                         [this]()
                         {
                             // goOff() first, because it clears the boot time set in the next
                             // line.
                             goOff();
                             n64BootAtMs = dueAfter(cfg.un32RestartSilenceMs);
                         });
            }
            break;
        default:
            radioCommand(code, p);
            break;
        }
    }

    // ---- radio ----

    void radioCommand(uint16_t code, const std::vector<uint8_t>& p)
    {
        if (!SIM_bIsRadioCommand(code))
        {
            return;
        }
        std::string sProblem;
        // Runs even with the radio switched off in the configuration, so SIM_sRadioState() can
        // show what the host asked for. In that case neither problems nor indications come from
        // it.
        if (!SIM_bRadioCommand(radio, code, p, sProblem))
        {
            if (cfg.bRadio)
            {
                problem(sProblem);
            }
            return;
        }
        if (!cfg.bRadio)
        {
            return;
        }
        if (code == SIM_CODE_CHANNEL_INFO)
        {
            const uint16_t un16Sid = radio.aun16InfoRequests.back();
            // The response has been queued by handleControl() already; this is the indication that
            // follows. A service missing from the line-up is answered with the status for a
            // vanished service.
            sendChannel(SIM_CODE_CHANNEL_INFO, carried(un16Sid) ? SIM_STATUS_OK : SIM_STATUS_SERVICE_GONE,
                        un16Sid, un16Sid);
        }
        else if (code == SIM_CODE_SELECT)
        {
            SIM_SELECT_ANSWER_STRUCT a;
            // One scripted answer is used up per select that gets this far. With none left, the
            // default-constructed answer applies.
            if (!selectAnswers.empty())
            {
                a = selectAnswers.front();
                selectAnswers.pop_front();
            }
            const uint16_t un16Asked = radio.aSelects.back().un16ServiceId;
            // A negative value in the script means "as asked", and the service on air in turn
            // defaults to the one chosen here.
            const uint16_t un16Sid = a.n32ServiceId >= 0 ? static_cast<uint16_t>(a.n32ServiceId) : un16Asked;
            const uint16_t un16OnAir = a.n32OnAir >= 0 ? static_cast<uint16_t>(a.n32OnAir) : un16Sid;
            uint8_t un8Status = a.un8Status;
            uint16_t un16Fields = un16Sid;
            // Looks at the line-up only if the script left the status OK, so a scripted error goes
            // out unchanged.
            if (a.un8Status == SIM_STATUS_OK && !carried(un16Sid))
            {
                un8Status = SIM_STATUS_SERVICE_GONE;
                // A mix the host set up plays its first component.
                const auto it = un16Sid >= SIM_MIX_ID_BASE && un16Sid - SIM_MIX_ID_BASE < SIM_MIX_SLOTS
                                    ? radio.lists.find(static_cast<uint8_t>(SIM_LIST_KIND_MIX +
                                                                            (un16Sid - SIM_MIX_ID_BASE)))
                                    : radio.lists.end();
                // For a mix at base + 2 the list with key SIM_LIST_KIND_MIX + 2 is searched. If
                // its first entry is in the line-up, the indication carries that entry's channel
                // fields, while the tuned service remains the mix id.
                if (it != radio.lists.end() && !it->second.empty() && carried(it->second.front()))
                {
                    un8Status = SIM_SELECT_STATUS_MIX;
                    un16Fields = it->second.front();
                }
            }
            // A failed select leaves the earlier service tuned.
            if (un8Status == SIM_STATUS_OK || un8Status == SIM_SELECT_STATUS_MIX)
            {
                radio.n32Tuned = un16Sid;
            }
            sendChannel(SIM_CODE_SELECT, un8Status, un16Fields, un16OnAir);
        }
    }

    bool carried(uint16_t un16Sid) const { return SIM_pFindService(cfg.lineup, un16Sid) != nullptr; }

    // Builds the body from the current line-up at the time of the call; an indication that has to
    // wait keeps this content even if the line-up changes.
    bool sendChannel(uint16_t code, uint8_t un8Status, uint16_t un16Sid, uint16_t un16OnAir)
    {
        return sendIndication(
            SIM_INDICATION_STRUCT{code, true, un8Status, SIM_vChannelBody(cfg.lineup, un16Sid, un16OnAir)});
    }

    bool sendLineup()
    {
        // Tested up front so that an off module reports false even when the line-up is empty.
        if (!bRunning)
        {
            return false;
        }
        for (const SIM_CATEGORY_STRUCT& c : cfg.lineup.categories)
        {
            sendIndication(
                SIM_INDICATION_STRUCT{SIM_CODE_CATEGORY, true, SIM_CATEGORY_STATUS, SIM_vCategoryBody(c)});
        }
        // Pointers are sorted instead of the channels, so the configured order stays as the test
        // set it.
        std::vector<const SIM_CHANNEL_STRUCT*> order;
        for (const SIM_CHANNEL_STRUCT& c : cfg.lineup.channels)
        {
            order.push_back(&c);
        }
        // Ascending channel numbers; channels with equal numbers keep their configured order,
        // which makes the sequence repeatable.
        std::stable_sort(order.begin(), order.end(),
                         [](const SIM_CHANNEL_STRUCT* a, const SIM_CHANNEL_STRUCT* b)
                         { return a->un16ChannelId < b->un16ChannelId; });
        for (size_t i = 0; i < order.size(); ++i)
        {
            // The progress value depends on the position in the sorted pass, so it must be
            // computed after sorting.
            sendIndication(
                SIM_INDICATION_STRUCT{SIM_CODE_LINEUP, true, SIM_LINEUP_STATUS_CHANNEL,
                                      SIM_vLineupBody(*order[i], SIM_un8PassProgress(i, order.size()))});
        }
        return true;
    }

    // ---- the thread ----

    void run()
    {
        // Held all the time except during poll(), so an API call sees the state between whole
        // turns and waits at most for the rest of one.
        std::unique_lock<std::mutex> lock(mtx);
        while (!bStop.load())
        {
            // Before pumpOutput(), so that what a timer queues can go out in the same turn.
            tick();
            pumpOutput();
            int64_t n64Timeout = TICK_MS;
            const int64_t n64Now = nowMs();
            for (const ACTION& a : actions)
            {
                // An overdue action gives 0, which makes poll() return at once.
                n64Timeout = std::min(n64Timeout, std::max<int64_t>(0, a.n64AtMs - n64Now));
            }
            // While the line is blocked, a due piece would give a timeout of 0 and a busy loop;
            // POLLOUT wakes the thread instead.
            if (!out.empty() && !bWriteBlocked)
            {
                n64Timeout = std::min(n64Timeout, std::max<int64_t>(0, out.front().n64ReadyMs - n64Now));
            }
            struct pollfd fds[2] = {{iMaster, static_cast<short>(POLLIN | (bWriteBlocked ? POLLOUT : 0)), 0},
                                    {iWakeRead, POLLIN, 0}};
            // Called with the lock held: waiters can check their conditions only after the unlock
            // below, when the turn is complete.
            cv.notify_all();
            lock.unlock();
            const int n = poll(fds, 2, static_cast<int>(n64Timeout));
            lock.lock();
            // A timeout or an interrupted call needs no reading, just the next turn with its
            // timers.
            if (n <= 0)
            {
                continue;
            }
            if ((fds[1].revents & POLLIN) != 0)
            {
                uint8_t drain[64];
                // Emptied completely, or the level-triggered poll would keep returning for old
                // wake-ups.
                while (read(iWakeRead, drain, sizeof drain) > 0)
                {
                }
            }
            if ((fds[0].revents & POLLOUT) != 0)
            {
                bWriteBlocked = false;
            }
            if ((fds[0].revents & POLLIN) != 0)
            {
                readLine();
                // Out before the next timed action can take the module down.
                pumpOutput();
            }
        }
        cv.notify_all();
    }

    void readLine()
    {
        uint8_t buf[READ_CHUNK];
        // A short read took all there was: the poll wakes the thread for what comes later, so no
        // read is spent on learning that the line is empty.
        for (bool bMore = true; bMore;)
        {
            const ssize_t n = read(iMaster, buf, sizeof buf);
            if (n <= 0)
            {
                return;
            }
            bMore = static_cast<size_t>(n) == sizeof buf;
            // After the read, so the setting is the one in force when the bytes are taken. Frames
            // decoded below are judged by it.
            sampleLineSpeed();
            // Bytes to an off module are read and thrown away, so they don't pile up and reach it
            // after the boot.
            if (!bRunning)
            {
                counters.un64DeafBytes += static_cast<uint64_t>(n);
                continue;
            }
            // Counts before this chunk, compared again below. Handling a frame doesn't reset the
            // decoder directly, since goOff() runs from tick() or SIM_vRestart(), so the
            // differences hold.
            const uint32_t un32BadChecksum = decoder.un32BadChecksum;
            const uint32_t un32BadLength = decoder.un32BadLength;
            SIMF_vDecoderFeed(decoder, buf, static_cast<size_t>(n));
            SIMF_FRAME_STRUCT f;
            // One read can complete several frames or none; the decoder keeps an unfinished one
            // for the next read.
            while (SIMF_bDecoderNext(decoder, f))
            {
                onFrame(f);
            }
            // A frame the host spoilt is its fault, not noise: the test that drove it must fail.
            if (decoder.un32BadChecksum != un32BadChecksum)
            {
                problem(std::to_string(decoder.un32BadChecksum - un32BadChecksum) +
                        " host frame(s) with a bad checksum");
            }
            if (decoder.un32BadLength != un32BadLength)
            {
                problem(std::to_string(decoder.un32BadLength - un32BadLength) +
                        " host frame(s) with a bad type or length");
            }
        }
    }

    SIM_COUNTERS_STRUCT countersNow() const
    {
        SIM_COUNTERS_STRUCT c = counters;
        // Assigned rather than added, because the live values are in the two decoder records and
        // not in counters.
        c.un32BadChecksum = decoderTotals.un32BadChecksum + decoder.un32BadChecksum;
        c.un32BadLength = decoderTotals.un32BadLength + decoder.un32BadLength;
        c.un64SkippedBytes = decoderTotals.un64SkippedBytes + decoder.un64SkippedBytes;
        c.un32Unconfirmed = static_cast<uint32_t>(pending.size());
        c.un32Waiting = static_cast<uint32_t>(waiting.size());
        return c;
    }
};

// ---------------------------------------------------------------------------------------------
// Interface
// ---------------------------------------------------------------------------------------------

namespace
{
bool faultValid(const SIM_FAULT_STRUCT& f)
{
    // A mask of 0 would leave the byte unchanged, and the log would claim a corruption that didn't
    // happen.
    if (f.eKind == SIM_FAULT_CORRUPT && f.un8Xor == 0)
    {
        return false;
    }
    // A fault on a received frame acts after decoding, so those that change or cut up bytes have
    // no meaning there.
    if (f.eDirection == SIM_DIR_FROM_HOST)
    {
        return f.eKind == SIM_FAULT_DROP || f.eKind == SIM_FAULT_DELAY || f.eKind == SIM_FAULT_DUPLICATE ||
               f.eKind == SIM_FAULT_SILENCE;
    }
    return f.eDirection == SIM_DIR_TO_HOST;
}

void closeAll(SIM_OBJECT* s)
{
    // Skips descriptors that were not opened, so SIM_hCreate() can use it after any failed step.
    for (int* fd : {&s->iMaster, &s->iSlave, &s->iWakeRead, &s->iWakeWrite})
    {
        if (*fd >= 0)
        {
            close(*fd);
            *fd = -1;
        }
    }
}

bool makeRaw(int fd)
{
    struct termios t
    {
    };
    if (tcgetattr(fd, &t) != 0)
    {
        return false;
    }
    cfmakeraw(&t);
    // CLOCAL ignores modem control lines and CREAD enables the receiver, neither of which
    // cfmakeraw() takes care of.
    t.c_cflag |= CLOCAL | CREAD;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}
} // namespace

SIM_OBJECT* SIM_hCreate(const SIM_CONFIG_STRUCT& rConfig)
{
    // Checked before anything is allocated; one bad fault rejects the whole configuration.
    for (const SIM_FAULT_STRUCT& f : rConfig.faults)
    {
        if (!faultValid(f))
        {
            return nullptr;
        }
    }
    auto* s = new SIM_OBJECT;
    s->cfg = rConfig;
    int fds[2] = {-1, -1};
    char name[256] = {};
    // The order matters for the clean-up: the pipe comes last, so when any of the three fails
    // there are no pipe descriptors to close.
    if (openpty(&s->iMaster, &s->iSlave, nullptr, nullptr, nullptr) != 0 ||
        ptsname_r(s->iMaster, name, sizeof name) != 0 || pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
    {
        closeAll(s);
        delete s;
        return nullptr;
    }
    s->iWakeRead = fds[0];
    s->iWakeWrite = fds[1];
    s->slavePath = name;
    // Raw both ways: no echo, no line editing, no translation of the binary frames.
    if (!makeRaw(s->iMaster) || !makeRaw(s->iSlave) || fcntl(s->iMaster, F_SETFL, O_NONBLOCK) != 0 ||
        fcntl(s->iMaster, F_SETFD, FD_CLOEXEC) != 0 || fcntl(s->iSlave, F_SETFD, FD_CLOEXEC) != 0)
    {
        closeAll(s);
        delete s;
        return nullptr;
    }
    // Records the initial speed as the first history entry. No lock is needed, as the thread
    // doesn't exist yet.
    s->sampleLineSpeed();
    // Starts off without a boot time; tick() schedules the boot when the lines are released. That
    // first boot also counts in un32Restarts.
    if (s->gpioConfigured() && !s->gpioAllowsRun())
    {
        s->bHeldByGpio = true;
        s->bRunning = false;
    }
    // std::thread throws when the system can't start a thread. The exception is turned into the
    // same null result as the other failures.
    try
    {
        s->thread = std::thread([s]() { s->run(); });
    }
    catch (...)
    {
        closeAll(s);
        delete s;
        return nullptr;
    }
    return s;
}

void SIM_vDestroy(SIM_OBJECT* hSim)
{
    if (hSim == nullptr)
    {
        return;
    }
    // Stop flag first, then the wake-up, so the thread finds the flag set when it returns from
    // poll(). Descriptors and object go after the join, because the thread uses them until then.
    // No other call may be running on the handle.
    hSim->bStop.store(true);
    hSim->wake();
    if (hSim->thread.joinable())
    {
        hSim->thread.join();
    }
    closeAll(hSim);
    delete hSim;
}

const char* SIM_pcSlavePath(const SIM_OBJECT* hSim)
{
    // Needs no lock, since the path is set before the thread starts and doesn't change. The
    // pointer is valid until SIM_vDestroy().
    return hSim == nullptr ? "" : hSim->slavePath.c_str();
}

bool SIM_bAddFault(SIM_OBJECT* hSim, const SIM_FAULT_STRUCT& rFault)
{
    if (hSim == nullptr || !faultValid(rFault))
    {
        return false;
    }
    std::lock_guard<std::mutex> g(hSim->mtx);
    // Indexes count from the start of the run, not from this call: a fault for a frame that has
    // already passed has no effect, unless it is a silence.
    hSim->cfg.faults.push_back(rFault);
    return true;
}

bool SIM_bAddResponseRule(SIM_OBJECT* hSim, const SIM_RESPONSE_RULE_STRUCT& rRule)
{
    if (hSim == nullptr)
    {
        return false;
    }
    std::lock_guard<std::mutex> g(hSim->mtx);
    // Appended at the end, so an earlier rule that matches the same command keeps priority.
    hSim->cfg.responseRules.push_back(rRule);
    return true;
}

bool SIM_bAddTrigger(SIM_OBJECT* hSim, const SIM_TRIGGER_STRUCT& rTrigger)
{
    if (hSim == nullptr)
    {
        return false;
    }
    std::lock_guard<std::mutex> g(hSim->mtx);
    hSim->cfg.triggers.push_back(rTrigger);
    return true;
}

bool SIM_bSetVersion(SIM_OBJECT* hSim, const SIM_VERSION_STRUCT& rVersion)
{
    if (hSim == nullptr)
    {
        return false;
    }
    std::lock_guard<std::mutex> g(hSim->mtx);
    // Takes effect in the next configuration indication. An update still waiting for its restart
    // will replace the software triple again.
    hSim->cfg.sVersion = rVersion;
    return true;
}

bool SIM_bSendIndication(SIM_OBJECT* hSim, const SIM_INDICATION_STRUCT& rIndication)
{
    if (hSim == nullptr)
    {
        return false;
    }
    std::lock_guard<std::mutex> g(hSim->mtx);
    const bool b = hSim->sendIndication(rIndication);
    // The thread may be asleep until the next tick; the wake-up lets it write the frame at once.
    hSim->wake();
    return b;
}

bool SIM_bSendFrame(SIM_OBJECT* hSim, uint8_t un8Type, const std::vector<uint8_t>& payload)
{
    // Tested here so that an oversized payload is refused without an entry in the problem list.
    if (hSim == nullptr || payload.size() > SIMF_MAX_PAYLOAD_BYTES)
    {
        return false;
    }
    std::lock_guard<std::mutex> g(hSim->mtx);
    // Passes through faults, log and sequence count, but isn't tracked as an indication: it isn't
    // resent, and a confirmation of it is reported as a problem.
    const bool b = hSim->queueFrame(un8Type, payload, 0);
    hSim->wake();
    return b;
}

bool SIM_bSendRaw(SIM_OBJECT* hSim, const std::vector<uint8_t>& bytes)
{
    if (hSim == nullptr)
    {
        return false;
    }
    std::lock_guard<std::mutex> g(hSim->mtx);
    if (!hSim->bRunning)
    {
        return false;
    }
    // Goes straight into the FIFO: no framing, sequence number, fault or log entry. It still waits
    // behind whatever is queued.
    hSim->out.push_back(OUT_ITEM{bytes, 0, hSim->nowMs()});
    hSim->wake();
    return true;
}

void SIM_vRestart(SIM_OBJECT* hSim, uint32_t un32SilenceMs)
{
    if (hSim == nullptr)
    {
        return;
    }
    std::lock_guard<std::mutex> g(hSim->mtx);
    // Usable on a module that is already off too; its boot is then scheduled anew. If a GPIO line
    // holds the module, the release decides the boot time instead.
    hSim->goOff();
    hSim->n64BootAtMs = hSim->dueAfter(un32SilenceMs);
    hSim->wake();
}

std::vector<SIM_LOG_ENTRY_STRUCT> SIM_vLog(const SIM_OBJECT* hSim)
{
    if (hSim == nullptr)
    {
        return {};
    }
    std::lock_guard<std::mutex> g(hSim->mtx);
    // A full copy, payloads included, so the caller can examine it while the thread goes on.
    return hSim->log;
}

SIM_COUNTERS_STRUCT SIM_sCounters(const SIM_OBJECT* hSim)
{
    if (hSim == nullptr)
    {
        return {};
    }
    std::lock_guard<std::mutex> g(hSim->mtx);
    return hSim->countersNow();
}

std::vector<uint8_t> SIM_vImage(const SIM_OBJECT* hSim)
{
    if (hSim == nullptr)
    {
        return {};
    }
    std::lock_guard<std::mutex> g(hSim->mtx);
    // Cuts off the part still filled with zeros. Example: with 10 blocks announced and 3 received,
    // the first 3 blocks are returned; right after an erase the result is empty.
    const size_t tBytes =
        std::min(hSim->image.size(), static_cast<size_t>(hSim->un32NextBlock) * SIM_FIRMWARE_BLOCK_BYTES);
    return std::vector<uint8_t>(hSim->image.begin(),
                                hSim->image.begin() + static_cast<std::ptrdiff_t>(tBytes));
}

uint32_t SIM_un32BlocksStored(const SIM_OBJECT* hSim)
{
    if (hSim == nullptr)
    {
        return 0;
    }
    std::lock_guard<std::mutex> g(hSim->mtx);
    // Blocks sent again don't raise this number, and it remains after a restart until the next
    // erase.
    return hSim->un32NextBlock;
}

SIM_UPDATE_STATE_ENUM SIM_eUpdateState(const SIM_OBJECT* hSim)
{
    if (hSim == nullptr)
    {
        return SIM_UPDATE_IDLE;
    }
    std::lock_guard<std::mutex> g(hSim->mtx);
    return hSim->eUpdate;
}

SIM_VERSION_STRUCT SIM_sVersion(const SIM_OBJECT* hSim)
{
    if (hSim == nullptr)
    {
        return {};
    }
    std::lock_guard<std::mutex> g(hSim->mtx);
    // The version reported to the host at present, so after an update it changes with the restart
    // or link start and not with the last block.
    return hSim->cfg.sVersion;
}

std::vector<uint8_t> SIM_vModuleConfigBytes(const SIM_OBJECT* hSim)
{
    if (hSim == nullptr)
    {
        return {};
    }
    std::lock_guard<std::mutex> g(hSim->mtx);
    return hSim->configBytes;
}

std::vector<std::string> SIM_vProblems(const SIM_OBJECT* hSim)
{
    if (hSim == nullptr)
    {
        return {};
    }
    std::lock_guard<std::mutex> g(hSim->mtx);
    return hSim->problems;
}

uint32_t SIM_un32ModuleRate(const SIM_OBJECT* hSim)
{
    if (hSim == nullptr)
    {
        return 0;
    }
    std::lock_guard<std::mutex> g(hSim->mtx);
    // The rate the module expects from the host, to be compared with SIM_un32LineSpeed(), the rate
    // the host has set.
    return hSim->un32Rate;
}

uint32_t SIM_un32LineSpeed(const SIM_OBJECT* hSim)
{
    if (hSim == nullptr)
    {
        return 0;
    }
    std::lock_guard<std::mutex> g(hSim->mtx);
    // As of the last read: a speed change shows here after the host has sent something.
    return hSim->un32LineSpeed;
}

std::vector<uint32_t> SIM_vSpeedHistory(const SIM_OBJECT* hSim)
{
    if (hSim == nullptr)
    {
        return {};
    }
    std::lock_guard<std::mutex> g(hSim->mtx);
    return hSim->speedHistory;
}

bool SIM_bWaitForFrames(SIM_OBJECT* hSim, SIM_DIRECTION_ENUM eDirection, uint16_t un16Opcode,
                        uint32_t un32Count, uint32_t un32TimeoutMs)
{
    if (hSim == nullptr)
    {
        return false;
    }
    std::unique_lock<std::mutex> lock(hSim->mtx);
    // The condition is tested before the first wait and again at a timeout. It runs with the lock
    // held and is re-evaluated after each turn of the thread.
    return hSim->cv.wait_for(lock, std::chrono::milliseconds(un32TimeoutMs),
                             [&]()
                             {
                                 uint32_t n = 0;
                                 // Counts over the whole log, so frames from before the call are
                                 // included; to wait for one more, pass the present count plus
                                 // one. Sent frames count once queued, perhaps before they are
                                 // written.
                                 for (const SIM_LOG_ENTRY_STRUCT& e : hSim->log)
                                 {
                                     // Frames the host can't have received don't count. Received
                                     // ones that a fault made the module ignore do, as the host
                                     // has sent them.
                                     const bool bLost =
                                         e.eDirection == SIM_DIR_TO_HOST &&
                                         (e.un32Notes & (SIM_NOTE_DROPPED | SIM_NOTE_SILENCED)) != 0;
                                     if (e.eDirection == eDirection && e.un16Opcode == un16Opcode && !bLost)
                                     {
                                         ++n;
                                     }
                                 }
                                 return n >= un32Count;
                             });
}

bool SIM_bWaitForUpdateState(SIM_OBJECT* hSim, SIM_UPDATE_STATE_ENUM eState, uint32_t un32TimeoutMs)
{
    if (hSim == nullptr)
    {
        return false;
    }
    std::unique_lock<std::mutex> lock(hSim->mtx);
    // Sees the state between turns. A short one can pass unseen: with an erase delay of 0 the
    // erasing state may be over before waiters are notified.
    return hSim->cv.wait_for(lock, std::chrono::milliseconds(un32TimeoutMs),
                             [&]() { return hSim->eUpdate == eState; });
}

// ---------------------------------------------------------------------------------------------
// Radio
// ---------------------------------------------------------------------------------------------

namespace
{
// Runs fn on the simulator under its lock and wakes its thread for what fn queued.
template <typename F> bool withSim(SIM_OBJECT* hSim, F fn)
{
    // Lets the interface functions below pass a null handle on, because fn isn't called then and
    // may use the handle freely.
    if (hSim == nullptr)
    {
        return false;
    }
    bool bResult = false;
    {
        std::lock_guard<std::mutex> lock(hSim->mtx);
        // fn runs under the lock, so it must use the object's members and not the interface
        // functions, which would lock the same mutex again.
        bResult = fn();
    }
    // Outside the lock, so the woken thread doesn't have to wait for it.
    hSim->wake();
    return bResult;
}
} // namespace

bool SIM_bSetLineup(SIM_OBJECT* hSim, const SIM_LINEUP_STRUCT& rLineup)
{
    return withSim(hSim,
                   [&]()
                   {
                       // Sends nothing by itself; later selects, channel requests and line-up
                       // passes use the new data.
                       hSim->cfg.lineup = rLineup;
                       return true;
                   });
}

bool SIM_bSendLineup(SIM_OBJECT* hSim)
{
    return withSim(hSim, [&]() { return hSim->sendLineup(); });
}

bool SIM_bSendChannel(SIM_OBJECT* hSim, uint16_t un16Code, uint8_t un8Status, uint16_t un16ServiceId,
                      uint16_t un16OnAir)
{
    // Limited to the two codes whose indications carry a channel body.
    if (un16Code != SIM_CODE_CHANNEL_INFO && un16Code != SIM_CODE_SELECT)
    {
        return false;
    }
    return withSim(hSim, [&]() { return hSim->sendChannel(un16Code, un8Status, un16ServiceId, un16OnAir); });
}

bool SIM_bSendChannelMeta(SIM_OBJECT* hSim, uint16_t un16ServiceId)
{
    return withSim(hSim,
                   [&]()
                   {
                       const SIM_CHANNEL_STRUCT* pChannel = SIM_pFindService(hSim->cfg.lineup, un16ServiceId);
                       // False for a service that isn't in the line-up, with nothing queued.
                       return pChannel != nullptr && hSim->sendIndication(SIM_INDICATION_STRUCT{
                                                         SIM_CODE_CHANNEL_META, true, SIM_STATUS_OK,
                                                         SIM_vChannelMetaBody(*pChannel)});
                   });
}

bool SIM_bSendSongs(SIM_OBJECT* hSim, const std::vector<SIM_SONG_STRUCT>& rSongs, uint8_t un8Fill)
{
    // The window indication needs a first and a last song, and front() and back() on an empty
    // vector are undefined.
    if (rSongs.empty())
    {
        return false;
    }
    return withSim(
        hSim,
        [&]()
        {
            // Checked once for the whole list; the lock is held throughout, so the module can't go
            // off between two songs.
            if (!hSim->bRunning)
            {
                return false;
            }
            for (const SIM_SONG_STRUCT& rSong : rSongs)
            {
                hSim->sendIndication(
                    SIM_INDICATION_STRUCT{SIM_CODE_SONG, true, SIM_STATUS_OK,
                                          SIM_vSongBody(hSim->cfg.lineup, hSim->radio.n32Tuned, rSong)});
            }
            // Follows the songs it refers to, with the id of the last song given before that of
            // the first.
            return hSim->sendIndication(SIM_INDICATION_STRUCT{
                SIM_CODE_SONG_WINDOW, true, SIM_STATUS_OK,
                SIM_vSongWindowBody(un8Fill, rSongs.back().un16SongId, rSongs.front().un16SongId)});
        });
}

bool SIM_bSendPlaybackStatus(SIM_OBJECT* hSim, const SIM_PLAYBACK_STATUS_STRUCT& rStatus)
{
    return withSim(hSim,
                   [&]()
                   {
                       return hSim->sendIndication(SIM_INDICATION_STRUCT{
                           SIM_CODE_PLAYBACK, true, SIM_STATUS_OK, SIM_vPlaybackStatusBody(rStatus)});
                   });
}

bool SIM_bSendReception(SIM_OBJECT* hSim, uint8_t un8State)
{
    return withSim(hSim,
                   [&]()
                   {
                       return hSim->sendIndication(
                           SIM_INDICATION_STRUCT{SIM_CODE_RECEPTION, true, un8State, SIM_vReceptionBody()});
                   });
}

bool SIM_bSendMonitor(SIM_OBJECT* hSim, const SIM_MONITOR_STRUCT& rMonitor)
{
    return withSim(hSim,
                   [&]()
                   {
                       return hSim->sendIndication(SIM_INDICATION_STRUCT{
                           SIM_CODE_MONITOR, true, SIM_STATUS_OK, SIM_vMonitorBody(rMonitor)});
                   });
}

bool SIM_bSendIdentity(SIM_OBJECT* hSim, const SIM_IDENTITY_STRUCT& rIdentity)
{
    return withSim(hSim,
                   [&]()
                   {
                       // Stored even when the module is off and the call returns false, so the
                       // identity sent after the next configuration is the new one.
                       hSim->cfg.sIdentity = rIdentity;
                       return hSim->sendIndication(SIM_INDICATION_STRUCT{
                           SIM_CODE_IDENTITY, true, SIM_STATUS_OK, hSim->identityBody()});
                   });
}

bool SIM_bScriptSelect(SIM_OBJECT* hSim, const SIM_SELECT_ANSWER_STRUCT& rAnswer)
{
    return withSim(hSim,
                   [&]()
                   {
                       // Answers are used in the order they were added, one per select. They
                       // survive a restart, so unused ones affect later selects.
                       hSim->selectAnswers.push_back(rAnswer);
                       return true;
                   });
}

SIM_RADIO_STATE_STRUCT SIM_sRadioState(const SIM_OBJECT* hSim)
{
    if (hSim == nullptr)
    {
        return {};
    }
    std::lock_guard<std::mutex> lock(hSim->mtx);
    // A snapshot: comparing it with a later one shows what the host changed in between.
    return hSim->radio;
}

bool SIM_bWaitForRadio(SIM_OBJECT* hSim, const std::function<bool(const SIM_RADIO_STATE_STRUCT&)>& rPredicate,
                       uint32_t un32TimeoutMs)
{
    if (hSim == nullptr)
    {
        return false;
    }
    std::unique_lock<std::mutex> lock(hSim->mtx);
    // The predicate runs in the caller's thread under the lock. It must be quick, because the
    // simulator stands still meanwhile, and calling an interface function that locks this handle
    // from it would deadlock.
    return hSim->cv.wait_for(lock, std::chrono::milliseconds(un32TimeoutMs),
                             [&]() { return rPredicate(hSim->radio); });
}
