// The command recorder: what the host sent to the module simulator, command by command. Commands
// go through the real connection (VQR_eCommandSend, retransmission, responses), so a test of the
// audio services over the simulator reads here what they asked of the module, and scripts the
// module's answers with the simulator's response rules.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/sim_frame.h"
#include "sim/sim_module.h"

namespace audio_fakes
{

class CommandRecorder
{
  public:
    // One command: its code, transaction id and the bytes after the header.
    struct Command
    {
        uint16_t un16Code;         // opcode AND 0x3FFF
        uint8_t un8TransactionId;  // transaction id
        std::vector<uint8_t> body; // the fields of the command
    };

    explicit CommandRecorder(SIM_OBJECT* hSim) : m_hSim(hSim) {}

    // Every new command of the code (all codes for kAny) in the order sent; retransmissions,
    // confirmations and link frames are left out.
    static constexpr uint32_t kAny = 0xFFFFFFFF;
    std::vector<Command> asCommands(uint32_t un32Code = kAny) const
    {
        std::vector<Command> as;
        for (const SIM_LOG_ENTRY_STRUCT& r : SIM_vLog(m_hSim))
        {
            const bool bCommand = r.eDirection == SIM_DIR_FROM_HOST && r.payload.size() >= kHeaderBytes &&
                                  (r.un8Type & SIMF_TYPE_MASK) == SIMF_TYPE_CONTROL &&
                                  (r.un16Opcode & (SIM_INDICATION_BIT | SIM_CONFIRMATION_BIT)) == 0 &&
                                  (r.un32Notes & (SIM_NOTE_RETRANSMISSION | SIM_NOTE_NO_LINK |
                                                  SIM_NOTE_WRONG_SPEED | SIM_NOTE_SILENCED)) == 0;
            if (bCommand && (un32Code == kAny || r.un16Code == un32Code))
            {
                as.push_back({r.un16Code, r.payload[kTidOffset],
                              std::vector<uint8_t>(r.payload.begin() + kHeaderBytes, r.payload.end())});
            }
        }
        return as;
    }

    // Waits until un32Count frames of the code have come from the host.
    bool bWaitFor(uint16_t un16Code, uint32_t un32Count, uint32_t un32TimeoutMs = 10000) const
    {
        return SIM_bWaitForFrames(m_hSim, SIM_DIR_FROM_HOST, un16Code, un32Count, un32TimeoutMs);
    }

  private:
    static constexpr size_t kTidOffset = 2;   // behind the opcode
    static constexpr size_t kHeaderBytes = 3; // opcode and transaction id
    SIM_OBJECT* m_hSim;                       // the simulator the host talks to
};

} // namespace audio_fakes
