// Gzip file streams over OSAL files, and whole-file compression and decompression. The file
// format is gzip (one or more members); zlib does raw deflate and inflate, the gzip wrapping
// (header, CRC-32 and length trailer, concatenated members) is read and written here, and zlib's
// memory comes from the library's named allocations. Broadcast files are untrusted: only a file's
// first bytes may select the plain pass-through of a file that is not gzip, every trailer is
// checked, a failed decompression leaves no partial output, and the internal bounded variant
// stops a file that expands past what its client may receive.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <zlib.h>

#include "data/rfd/rfd_platform.h"

// Statuses of the file functions.
inline constexpr RFD_STATUS RFD_GZ_EXIT_REQUESTED = 9;    // the exit flag was set (output removed)
inline constexpr RFD_STATUS RFD_GZ_BAD_ARGUMENT = 16;     // a level or strategy out of range, or a null path
inline constexpr RFD_STATUS RFD_GZ_NO_MEMORY = 27;        // no buffer
inline constexpr RFD_STATUS RFD_GZ_OPEN_FAILED = 28;      // the plain file cannot be opened
inline constexpr RFD_STATUS RFD_GZ_READ_FAILED = 30;      // the plain file cannot be read
inline constexpr RFD_STATUS RFD_GZ_WRITE_FAILED = 31;     // the output cannot be written, or passes its bound
inline constexpr RFD_STATUS RFD_GZ_OPEN_READ_FAILED = 59; // the gzip file cannot be opened for reading
inline constexpr RFD_STATUS RFD_GZ_OPEN_WRITE_FAILED = 60; // the gzip file cannot be opened for writing
inline constexpr RFD_STATUS RFD_GZ_CLOSE_FAILED = 61;      // the gzip file cannot be closed cleanly
inline constexpr RFD_STATUS RFD_GZ_DATA_ERROR = 62;        // the gzip data is damaged
inline constexpr RFD_STATUS RFD_GZ_DEFLATE_FAILED = 63;    // the compressor took fewer bytes than given

inline constexpr uint32_t RFD_GZ_BUFFER_BYTES = 16384; // stream and file-function buffers
inline constexpr int RFD_GZ_DEFAULT_LEVEL = -1;        // zlib's default compression level
inline constexpr int RFD_GZ_STRATEGY_MAX = 3;          // 0 default, 1 filtered, 2 Huffman only, 3 run length

// A gzip stream ("RFDLib:MallocRes").
typedef struct
{
    z_stream sZ;                 // zlib's raw deflate or inflate state
    int iErr;                    // last result: Z_OK, Z_STREAM_END, Z_ERRNO for a file error, zlib errors
    int bEof;                    // no more input from the file
    OSAL_FILE_OBJECT hFile;      // the file
    Bytef* pun8In;               // input buffer (reading; zeros for a forward seek when writing)
    Bytef* pun8Out;              // output buffer (writing; the discard buffer of a forward seek)
    uLong ulCrc;                 // CRC-32 of the uncompressed data of the member
    char* pacMsg;                // last error text handed out
    char acPath[RFD_PATH_BYTES]; // the path opened
    int bTransparent;            // reading a file that is not gzip: bytes pass unchanged
    char cMode;                  // 'r' or 'w'
    int64_t n64Start;            // where the compressed data begins (after the first header)
    int64_t n64In;               // bytes in (compressed when reading, plain when writing)
    int64_t n64Out;              // bytes out (plain when reading, compressed when writing)
    int iBack;                   // one pushed-back byte, or -1
    int bLast;                   // the pushed-back byte was the last of the data
} RFD_GZ_STREAM_STRUCT;
typedef RFD_GZ_STREAM_STRUCT* RFD_GZ_FILE;

// The gzip file interface (results as zlib's: byte counts, 0 success, -1 or zlib errors).
RFD_GZ_FILE rfd_gzopen(const char* pacPath, const char* pacMode);
int rfd_gzread(RFD_GZ_FILE hFile, void* pvBuffer, unsigned uLength);
int rfd_gzgetc(RFD_GZ_FILE hFile);
int rfd_gzungetc(int iChar, RFD_GZ_FILE hFile);
char* rfd_gzgets(RFD_GZ_FILE hFile, char* pacBuffer, int iLength);
int rfd_gzwrite(RFD_GZ_FILE hFile, const void* pvBuffer, unsigned uLength);
int rfd_gzputc(RFD_GZ_FILE hFile, int iChar);
int rfd_gzputs(RFD_GZ_FILE hFile, const char* pacText);
int rfd_gzflush(RFD_GZ_FILE hFile, int iFlush);
int rfd_gzsetparams(RFD_GZ_FILE hFile, int iLevel, int iStrategy);
int64_t rfd_gzseek(RFD_GZ_FILE hFile, int64_t n64Offset, int iWhence);
int rfd_gzrewind(RFD_GZ_FILE hFile);
int64_t rfd_gztell(RFD_GZ_FILE hFile);
int rfd_gzeof(RFD_GZ_FILE hFile);
int rfd_gzdirect(RFD_GZ_FILE hFile);
void rfd_gzclearerr(RFD_GZ_FILE hFile);
int rfd_gzclose(RFD_GZ_FILE hFile);
const char* rfd_gzerror(RFD_GZ_FILE hFile, int* piErrnum);

// Decompresses a gzip file (or copies a file that is not gzip) into pacOutput. 0; 59, 28, 27,
// 62, 31, 9, 61. On every failure the output is removed. The exit flag (may be null) is polled
// after each 16384-byte piece.
RFD_STATUS RFD_DecompressFile(const char* pacOutput, const char* pacGzip, uint8_t* pun8Exit);
// The same, stopping with 31 once the output would pass un64MaxBytes bytes.
RFD_STATUS RFD_DecompressFileBounded(const char* pacOutput, const char* pacGzip, uint8_t* pun8Exit,
                                     uint64_t un64MaxBytes);
// The decompression loop on open files. 0; 27, 62, 31, 9.
RFD_STATUS RFD_DecompressStream(RFD_GZ_FILE hGzip, OSAL_FILE_OBJECT hOutput, uint8_t* pun8Exit);
// Compresses a file: level 1..9 or -1, strategy 0..3 (else 16). 0; 16, 28, 60, 27, 30, 63, 61.
// On every failure the gzip file is removed.
RFD_STATUS RFD_CompressFile(const char* pacGzip, const char* pacInput, int iLevel, int iStrategy);
// The compression loop on open files. 0; 27, 30, 63.
RFD_STATUS RFD_CompressStream(OSAL_FILE_OBJECT hInput, RFD_GZ_FILE hGzip);

// The RFD gzip interface.
typedef struct
{
    decltype(&rfd_gzopen) hOpen;                       // 0
    decltype(&rfd_gzread) iRead;                       // 1
    decltype(&rfd_gzwrite) iWrite;                     // 2
    decltype(&rfd_gzclose) iClose;                     // 3
    decltype(&rfd_gzerror) pacError;                   // 4
    decltype(&RFD_DecompressFile) eDecompressFile;     // 5
    decltype(&RFD_DecompressStream) eDecompressStream; // 6
    decltype(&RFD_CompressFile) eCompressFile;         // 7
    decltype(&RFD_CompressStream) eCompressStream;     // 8
} RFD_GZIP_INTERFACE_STRUCT;

extern const RFD_GZIP_INTERFACE_STRUCT RFD_GZIP;
