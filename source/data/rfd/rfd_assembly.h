// File-set assembly of the file-delivery receiver: once every fragment of a client's file set is
// decoded and checked, joins the fragments' decoded bytes into "defrag.dat" in fragment 0's
// "process" directory, turns that into the file set's content "decomp.dat" (a rename, or a gzip
// decompression bounded by what the client may receive), and after a power cut removes decoded
// fragment files that the joining had already consumed.
#pragma once

#include <cstdint>

#include "data/rfd/rfd_platform.h"
#include "data/rfd/rfd_transaction.h"

// Statuses of the assembly (besides those of storage, transactions and gzip).
inline constexpr RFD_STATUS RFD_ASM_BAD_COMP_TYPE = 19; // compression type other than 0 and 1
inline constexpr RFD_STATUS RFD_ASM_NO_MEMORY = 27;     // no copy buffer
inline constexpr RFD_STATUS RFD_ASM_OPEN_FAILED = 28;   // a file cannot be opened
inline constexpr RFD_STATUS RFD_ASM_STATE_WRITE = 31;   // the state cannot be written; or the
                                                        // decompressed content passes its bound
inline constexpr RFD_STATUS RFD_ASM_SIZE_DIFFERS = 33;  // a length differs from what the file set says
inline constexpr RFD_STATUS RFD_ASM_RENAME_FAILED = 34; // a rename failed
inline constexpr RFD_STATUS RFD_ASM_EXIT_REQUESTED = 9; // the exit flag stopped the decompression

inline constexpr char RFD_DEC_OUT_FILE[] = "dec_out.dat";    // a fragment's decoded bytes
inline constexpr char RFD_DEFRAG_FILE[] = "defrag.dat";      // the joined fragments
inline constexpr char RFD_DECOMP_FILE[] = "decomp.dat";      // the file set's content
inline constexpr char RFD_PROC_STATE_FILE[] = "proc_st.dat"; // a fragment's processing state (u32 LE)
inline constexpr uint32_t RFD_DECOMP_CAP_FACTOR = 8;         // content may grow to 8 x the client's maximum

// Joins the fragments (collect mutex held). 0; 28; 31; 33; 34; a transaction's or backup's status.
RFD_STATUS RFD_DefragmentFileSet(RFD_CLIENT_STRUCT* psClient);
// Produces "decomp.dat" (collect mutex released). 0; 9; 19; 31 past 8 x the client's maximum
// file size; 33; 34; gzip statuses. The exit flag (may be null) is read through atomic_ref.
RFD_STATUS RFD_DecompressFileSet(RFD_CLIENT_STRUCT* psClient, uint8_t* pun8ExitFlag);
// Removes decoded fragment files left after the joining was recorded. 0; a backup's status.
RFD_STATUS RFD_CleanupOnPowerUpInDefragmentState(RFD_CLIENT_STRUCT* psClient);

// The process directory of fragment un32Index. 0; 27.
RFD_STATUS RFD_FragmentProcessDirectory(const RFD_CLIENT_STRUCT* psClient, uint32_t un32Index,
                                        char acPath[RFD_PATH_BYTES]);
// Writes a processing state as "proc_st.dat" in a directory. 0; 27; 28; 31.
RFD_STATUS RFD_WriteProcessState(const char* pacDirectory, uint32_t un32State);

// The RFD assembly interface.
typedef struct
{
    decltype(&RFD_DefragmentFileSet) eDefragment;                       // 0
    decltype(&RFD_DecompressFileSet) eDecompress;                       // 1
    decltype(&RFD_CleanupOnPowerUpInDefragmentState) eCleanupOnPowerUp; // 2
    decltype(&RFD_FragmentProcessDirectory) eFragmentProcessDirectory;  // 3
    decltype(&RFD_WriteProcessState) eWriteProcessState;                // 4
} RFD_ASSEMBLY_INTERFACE_STRUCT;

extern const RFD_ASSEMBLY_INTERFACE_STRUCT RFD_ASSEMBLY;
