// In-process stand-in for the head unit's message-passing pulses: channels that threads block on,
// connections that name a channel, and pulses (a code and a value) queued on a channel in the order
// they were sent. Only the local node and the calling process can be reached.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// ------------------------------------------------------------------------------------------------
// Constants
// ------------------------------------------------------------------------------------------------

// Channel flag: receivers keep their own priority (accepted; a host thread has no priority to lend).
constexpr unsigned NTO_CHF_FIXED_PRIORITY = 0x0001u;

// Connection index flag: the connection is a side channel, numbered apart from ordinary ones.
constexpr unsigned NTO_SIDE_CHANNEL = 0x40000000u;

// The node descriptor of the local node, the only one that exists here.
constexpr uint32_t ND_LOCAL_NODE = 0u;

// Pulse priority meaning "inherit the sender's".
constexpr int SIGEV_PULSE_PRIO_INHERIT = -1;

// Highest pulse priority accepted.
constexpr int PULSE_PRIORITY_MAX = 255;

// Pulses a channel holds before further sends fail with EAGAIN (keeps a receiver-less
// periodic timer from growing memory without limit).
constexpr size_t PULSE_QUEUE_DEPTH = 1024;

// Channels, and connections, that may exist at once.
constexpr size_t PULSE_MAX_CHANNELS = 256;
constexpr size_t PULSE_MAX_CONNECTIONS = 4096;

// ------------------------------------------------------------------------------------------------
// Records
// ------------------------------------------------------------------------------------------------

// One received pulse.
struct _pulse
{
    int code;           // the sender's pulse code
    int priority;       // the priority it was sent at (SIGEV_PULSE_PRIO_INHERIT when inherited)
    union sigval value; // the sender's value: an integer or a pointer, carried unchanged
};

// ------------------------------------------------------------------------------------------------
// Operations (each returns -1 and sets errno on failure)
// ------------------------------------------------------------------------------------------------

/**
 * Create a channel.
 * @param flags 0 or NTO_CHF_FIXED_PRIORITY.
 * @return the channel id (>= 0).
 * @retval -1 errno EINVAL: unknown flag bits.
 * @retval -1 errno EAGAIN: PULSE_MAX_CHANNELS channels exist already.
 */
int ChannelCreate(unsigned flags);

/**
 * Destroy a channel. Receivers blocked on it return -1 with EINVAL; its connections stay valid
 * handles but sends through them fail with ESRCH; its queued pulses are dropped.
 * @retval 0 success.
 * @retval -1 errno EINVAL: no such channel.
 */
int ChannelDestroy(int chid);

/**
 * Attach a connection to a channel of this process.
 * @param nd    ND_LOCAL_NODE.
 * @param pid   0 or getpid().
 * @param chid  the channel.
 * @param index 0 for an ordinary connection, NTO_SIDE_CHANNEL for a side-channel one.
 * @param flags 0.
 * @return the connection id (>= 0); side-channel ids are >= NTO_SIDE_CHANNEL.
 * @retval -1 errno ESRCH: another node or process, or no such channel.
 * @retval -1 errno EINVAL: an index other than 0 or NTO_SIDE_CHANNEL, or non-zero flags.
 * @retval -1 errno EAGAIN: PULSE_MAX_CONNECTIONS connections exist already.
 */
int ConnectAttach(uint32_t nd, pid_t pid, int chid, unsigned index, int flags);

/**
 * Detach a connection.
 * @retval 0 success.
 * @retval -1 errno EINVAL: no such connection.
 */
int ConnectDetach(int coid);

/**
 * Queue a pulse on the channel of a connection and wake one receiver. Never blocks.
 * @param priority SIGEV_PULSE_PRIO_INHERIT or 0..PULSE_PRIORITY_MAX (recorded, not acted on).
 * @retval 0 success.
 * @retval -1 errno EBADF: no such connection.
 * @retval -1 errno ESRCH: the connection's channel was destroyed.
 * @retval -1 errno EINVAL: priority out of range.
 * @retval -1 errno EAGAIN: the channel already holds PULSE_QUEUE_DEPTH pulses.
 */
int MsgSendPulse(int coid, int priority, int code, int value);

/**
 * Block until a pulse is queued on the channel, then take the oldest one.
 * @param pulse receives the pulse.
 * @param bytes size of the record at pulse, at least sizeof(struct _pulse).
 * @param info  unused; may be NULL.
 * @retval 0 a pulse was received.
 * @retval -1 errno EINVAL: no such channel, or it was destroyed while waiting.
 * @retval -1 errno EFAULT: pulse is NULL.
 * @retval -1 errno EOVERFLOW: bytes is smaller than the pulse record.
 */
int MsgReceivePulse(int chid, void* pulse, size_t bytes, void* info);

// Internal: queue a pulse with a ready-made value (used by the pulse timers). Errors as MsgSendPulse.
int qnx_SendPulseValue(int coid, int priority, int code, union sigval value);

// Internal: TRUE when the connection exists (used when a timer is created).
bool qnx_ConnectionExists(int coid);
