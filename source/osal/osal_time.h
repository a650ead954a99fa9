// Time and date of the OS abstraction layer: wall-clock time kept as an offset over the port's
// monotonic clock (the system clock is never touched), the GMT offset and daylight-saving adjustment
// with change notifications, the uptime, and a small calendar written out in full so that no time
// zone or locale of the host ever leaks into the results.
#pragma once

#include <cstdint>

#include "osal/osal.h"
#include "osal/osal_types.h"

// ---------------------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------------------

// Event bits of a time-change notification.
enum OSAL_TIME_UPDATE_MASK_ENUM : uint32_t
{
    OSAL_TIME_UPDATE_MASK_TIME_SET = 0x01,   // the UTC offset changed (the time was set)
    OSAL_TIME_UPDATE_MASK_GMT_OFFSET = 0x02, // the GMT offset changed
    OSAL_TIME_UPDATE_MASK_DST = 0x04,        // the daylight-saving adjustment changed
    OSAL_TIME_UPDATE_MASK_ALL = 0x07         // every bit a registration may ask for
};

inline constexpr int16_t OSAL_TIME_GMT_OFFSET_MAX_MINUTES = 720; // |GMT offset| accepted, in minutes
inline constexpr uint32_t OSAL_TIME_DST_MAX_MINUTES = 60;        // largest daylight adjustment, minutes
inline constexpr uint32_t OSAL_TIME_MKTIME_ERROR = 0xFFFFFFFFu;  // OSAL_un32Mktime's failure value
inline constexpr uint32_t OSAL_TIME_ASCTIME_BYTES = 26;          // text room of OSAL_pacAsctime, NUL included

// ---------------------------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------------------------

// A broken-down calendar time.
typedef struct OSAL_TM_STRUCT
{
    int32_t n32Sec;   // seconds, 0-59
    int32_t n32Min;   // minutes, 0-59
    int32_t n32Hour;  // hours, 0-23
    int32_t n32Mday;  // day of the month, 1-31
    int32_t n32Mon;   // month, 0-11
    int32_t n32Year;  // years since 1900
    int32_t n32Wday;  // weekday, 0-6 (0 is Sunday)
    int32_t n32Yday;  // day of the year, 0-365
    int32_t n32Isdst; // daylight seconds: OSAL_un32Mktime subtracts them when positive
} OSAL_TM_STRUCT;

// Called on the task that changed the time as (registered mask AND changes, argument, changes).
typedef void (*OSAL_TIME_UPDATE_HANDLER)(uint32_t un32Events, void* pvArg, uint32_t un32Changes);

// The handle of a time-change registration (the registration's own block).
typedef void* OSAL_TIME_NOTIFICATION_OBJECT;

// ---------------------------------------------------------------------------------------------
// Setting the time
// ---------------------------------------------------------------------------------------------

// Sets the UTC time of day in seconds since 1970.
// Returns OSAL_SUCCESS (also when nothing changed); OSAL_ERROR_INVALID_TIME when the value lies below
// the uptime in seconds (nothing changes); the port's code when the monotonic clock cannot be read.
OSAL_RETURN_CODE_ENUM OSAL_eTimeSet(uint32_t un32UtcSeconds);

// Sets the GMT offset in minutes.
// Returns OSAL_SUCCESS; OSAL_ERROR_INVALID_INPUT outside -720..720.
OSAL_RETURN_CODE_ENUM OSAL_eTimeSetGmtOffset(int16_t n16Minutes);

// Sets the daylight-saving adjustment in minutes.
// Returns OSAL_SUCCESS; OSAL_ERROR_INVALID_INPUT above 60.
OSAL_RETURN_CODE_ENUM OSAL_eTimeSetDstAdjustment(uint32_t un32Minutes);

// Registers a callback for the changes in the event mask (bits OSAL_TIME_UPDATE_MASK_...).
// Returns OSAL_SUCCESS with the registration in *phNotification; OSAL_ERROR_INVALID_INPUT for a null
// output, a null callback or a mask above 7; OSAL_ERROR when no memory is left; the list lock's or the
// list's code when the registration cannot be added (nothing is kept).
OSAL_RETURN_CODE_ENUM OSAL_eTimeSetRegisterNotification(OSAL_TIME_NOTIFICATION_OBJECT* phNotification,
                                                        uint32_t un32EventMask,
                                                        OSAL_TIME_UPDATE_HANDLER vCallback, void* pvArg);

// Removes and frees a registration. A callback must not call this (the list lock is held).
// Returns the list's remove code (OSAL_SUCCESS); OSAL_ERROR_INVALID_INPUT for a null handle; the list
// lock's code when it cannot be taken.
OSAL_RETURN_CODE_ENUM OSAL_eTimeSetUnRegisterNotification(OSAL_TIME_NOTIFICATION_OBJECT hNotification);

// ---------------------------------------------------------------------------------------------
// Reading the time
// ---------------------------------------------------------------------------------------------

// UTC seconds since 1970 into *pun32UtcSeconds (may be null).
// Returns OSAL_SUCCESS once the time was set; OSAL_ERROR_INVALID_TIME before (the uptime-based value
// is still delivered) or when the monotonic clock cannot be read.
OSAL_RETURN_CODE_ENUM OSAL_eTimeGet(uint32_t* pun32UtcSeconds);

// Local seconds (UTC + GMT offset + daylight adjustment) into *pun32LocalSeconds (may be null).
// Returns OSAL_SUCCESS; on OSAL_eTimeGet's failure its code, with the UTC value delivered.
OSAL_RETURN_CODE_ENUM OSAL_eTimeGetLocal(uint32_t* pun32LocalSeconds);

// The GMT offset in minutes (0 when the time lock is unavailable).
// Returns OSAL_SUCCESS; OSAL_ERROR_INVALID_POINTER for a null output.
OSAL_RETURN_CODE_ENUM OSAL_eTimeGetGmtOffset(int16_t* pn16Minutes);

// The daylight-saving adjustment in minutes (0 when the time lock is unavailable).
// Returns OSAL_SUCCESS; OSAL_ERROR_INVALID_POINTER for a null output.
OSAL_RETURN_CODE_ENUM OSAL_eTimeGetDstAdjustment(uint32_t* pun32Minutes);

// The monotonic uptime: seconds and milliseconds 0-999 (either output may be null).
// Returns the port's code: OSAL_SUCCESS, or OSAL_ERROR when the clock cannot be read.
OSAL_RETURN_CODE_ENUM OSAL_eTimeGetUptime(uint32_t* pun32Seconds, uint16_t* pun16Milliseconds);

// ---------------------------------------------------------------------------------------------
// Calendar
// ---------------------------------------------------------------------------------------------

// Breaks *pun32Seconds (seconds since 1970) into *psTm (daylight seconds 0).
// Returns psTm; null when either argument is null.
OSAL_TM_STRUCT* OSAL_psGmtime(const uint32_t* pun32Seconds, OSAL_TM_STRUCT* psTm);

// Breaks *pun32Seconds plus the GMT offset and the daylight adjustment into *psTm (a sum below 1 is 0).
// Returns psTm; null when either argument is null.
OSAL_TM_STRUCT* OSAL_psLocaltime(const uint32_t* pun32Seconds, OSAL_TM_STRUCT* psTm);

// Normalises *psTm (carrying and borrowing between its fields) and returns seconds since 1970, minus
// the daylight seconds when positive. Returns OSAL_TIME_MKTIME_ERROR for a null record, years before
// 1970, or a result that is negative or does not fit 32 bits.
uint32_t OSAL_un32Mktime(OSAL_TM_STRUCT* psTm);

// The unsigned 32-bit difference a - b as a double (a below b wraps).
double OSAL_dDifftime(uint32_t un32A, uint32_t un32B);

// Writes "Www Mmm d hh:mm:ss yyyy" into pacBuffer (at most 26 bytes with the terminator). A weekday or
// month outside its range is written as "???". Returns pacBuffer; writes nothing for null arguments.
char* OSAL_pacAsctime(const OSAL_TM_STRUCT* psTm, char* pacBuffer);

// Formats the local break-down of *pun32Seconds as OSAL_pacAsctime does.
// Returns pacBuffer; writes nothing for null arguments.
char* OSAL_pacCtime(const uint32_t* pun32Seconds, char* pacBuffer);

// Reads a date text "month day year hours minutes seconds" (separated by any of " /:\n") from the
// tokenisation state *ppacSave, which the caller began with strtok_r. Fills *psTm (daylight seconds =
// the daylight adjustment) and returns its OSAL_un32Mktime minus the GMT offset, also into
// *pun32UtcSeconds. Returns OSAL_TIME_MKTIME_ERROR (also in the output) for null arguments, a missing
// or non-numeric field, or a date that cannot be converted.
uint32_t OSAL_un32TimeReadDateText(char** ppacSave, uint32_t* pun32UtcSeconds, OSAL_TM_STRUCT* psTm);

// ---------------------------------------------------------------------------------------------
// Module start and stop (start sequence and teardown)
// ---------------------------------------------------------------------------------------------

// Creates the time lock, the list lock and the notification list and opens both locks.
// Returns TRUE; FALSE when anything cannot be made (what was made is released again).
BOOLEAN OSAL_bTimeStart(void);

// Frees every registration and deletes the list and both locks; tolerates a module never started.
void OSAL_vTimeStop(void);
