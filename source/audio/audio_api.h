// The public interface tables of the decoder, channels and categories, and the library-internal
// calls the audio modules and the data services make of each other. Each module defines its
// table and its calls in its own files; this header is what the others build against.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/audio_types.h"
#include "core/kra_cdo.h"
#include "core/kra_event.h"
#include "core/kra_image.h"
#include "core/kra_object.h"
#include "core/kra_string.h"
#include "core/kra_tag.h"
#include "core/kra_types.h"
#include "link/vqr_framework.h"
#include "osal/osal.h"

// ---------------------------------------------------------------------------------------------
// Handles and callbacks
// ---------------------------------------------------------------------------------------------

typedef KRA_OBJECT DECODER_OBJECT;     // a decoder ("DECODER.%s")
typedef KRA_OBJECT CATEGORY_OBJECT;    // a category of a decoder's channel cache
typedef KRA_OBJECT PLAYBACK_OBJECT;    // a decoder's playback
typedef KRA_OBJECT SONG_OBJECT;        // a song of the playback's song cache
typedef KRA_OBJECT SONGLIST_OBJECT;    // a window of songs
typedef KRA_OBJECT CHANNELLIST_OBJECT; // a window of channels
typedef KRA_OBJECT PRESETS_OBJECT;     // a decoder's presets
typedef KRA_OBJECT BAND_OBJECT;        // a band of presets
typedef KRA_OBJECT BLEND_OBJECT;       // a channel blend (mix)

// The application's decoder callback: the decoder, the delivered bits, the current channel.
typedef void (*DECODER_CALLBACK)(DECODER_OBJECT hDecoder, uint32_t un32Events, KRA_OBJECT hCurrentChannel,
                                 void* pvArgument);
// The decoder's signal record.
typedef struct
{
    uint32_t un32Status;           // signal status 0..3 (initial 3)
    uint8_t un8Level;              // overall signal level (initial 255)
    uint8_t un8SatelliteQuality;   // satellite quality (initial 255)
    uint8_t un8TerrestrialQuality; // terrestrial quality (initial 255)
    uint8_t aun8Raw[2];            // two raw bytes of the module
} DECODER_SIGNAL_STRUCT;
// What DECODER_eUseChannel and DECODER_eUseCategory call under the decoder's lock.
typedef void (*DECODER_USE_FUNCTION)(DECODER_OBJECT hDecoder, KRA_OBJECT hItem, void* pvArgument);
// A browse filter: called as filter(decoder, channel, argument); 0 skips the channel, 1 takes it,
// any other value ends the walk. A browse category function: called as function(decoder,
// category, argument, out entry index); 1 enters the category and lands on the entry index-th of
// its accepted channels (0 the first), anything else passes it by (a value above 1 ends the walk).
typedef uint8_t (*DECODER_BROWSE_FILTER)(KRA_OBJECT hDecoder, KRA_OBJECT hChannel, void* pvArgument);
typedef uint8_t (*DECODER_BROWSE_SORT)(KRA_OBJECT hDecoder, KRA_OBJECT hCategory, void* pvArgument,
                                       uint16_t* pun16EntryIndex);
// Walks of channels and categories: the item and the argument; FALSE stops the walk.
typedef BOOLEAN (*AUDIO_ITERATE_FUNCTION)(KRA_OBJECT hItem, void* pvArgument);
// A walk's filter: 1 takes the item at the position.
typedef uint8_t (*AUDIO_FILTER_FUNCTION)(KRA_OBJECT hItem, void* pvArgument, uint32_t un32Position);
// A change callback of channels and categories.
typedef void (*AUDIO_CHANGE_CALLBACK)(KRA_OBJECT hItem, uint32_t un32Events, void* pvArgument);

// ---------------------------------------------------------------------------------------------
// DECODER (47 slots)
// ---------------------------------------------------------------------------------------------

typedef struct
{
    DECODER_OBJECT(*hGet)
    (KRA_OBJECT hSrm, const char* pacName, uint32_t un32Mask, DECODER_CALLBACK tnCallback,
     void* pvArgument);                                 // 0
    void (*vRelease)(DECODER_OBJECT hDecoder);          // 1
    uint32_t (*eState)(DECODER_OBJECT hDecoder);        // 2
    uint32_t (*eErrorCode)(DECODER_OBJECT hDecoder);    // 3
    uint32_t (*un32EventMask)(DECODER_OBJECT hDecoder); // 4
    KRA_RETURN_CODE_ENUM(*eModifyRegisteredEventMask)
    (DECODER_OBJECT hDecoder, uint32_t un32Mask,
     uint32_t un32Operation);                                       // 5
    BOOLEAN (*bUpdate)(DECODER_OBJECT hDecoder, uint32_t un32Mask); // 6
    KRA_RETURN_CODE_ENUM(*eTuneDirect)
    (DECODER_OBJECT hDecoder, int16_t n16ChannelId, BOOLEAN bOverride);                               // 7
    uint32_t (*eTuneState)(DECODER_OBJECT hDecoder);                                                  // 8
    KRA_RETURN_CODE_ENUM (*eSignalQuality)(DECODER_OBJECT hDecoder, DECODER_SIGNAL_STRUCT* psSignal); // 9
    int8_t (*n8NumAntennas)(DECODER_OBJECT hDecoder);                                                 // 10
    uint32_t (*eAntennaState)(DECODER_OBJECT hDecoder, uint8_t un8Antenna);                           // 11
    KRA_RETURN_CODE_ENUM (*eUpdateProgress)(DECODER_OBJECT hDecoder, uint8_t* pun8Progress);          // 12
    int16_t (*n16ChannelIdFromServiceId)(DECODER_OBJECT hDecoder, int16_t n16ServiceId);              // 13
    int16_t (*n16TunedChannelId)(DECODER_OBJECT hDecoder);                                            // 14
    int16_t (*n16TunedServiceId)(DECODER_OBJECT hDecoder);                                            // 15
    int16_t (*n16TunedCategoryId)(DECODER_OBJECT hDecoder);                                           // 16
    int16_t (*n16LastTunedChannelId)(DECODER_OBJECT hDecoder);                                        // 17
    int16_t (*n16LastTunedCategoryId)(DECODER_OBJECT hDecoder);                                       // 18
    int16_t (*n16CurrentChannelId)(DECODER_OBJECT hDecoder);                                          // 19
    int16_t (*n16CurrentCategoryId)(DECODER_OBJECT hDecoder);                                         // 20
    KRA_RETURN_CODE_ENUM(*eSetBrowseFilter)
    (DECODER_OBJECT hDecoder, DECODER_BROWSE_FILTER tnFilter,
     void* pvArgument);                                                                      // 21
    KRA_RETURN_CODE_ENUM (*eBrowseChannel)(DECODER_OBJECT hDecoder, int8_t n8Direction);     // 22
    KRA_RETURN_CODE_ENUM (*eBrowseToChannel)(DECODER_OBJECT hDecoder, int16_t n16ChannelId); // 23
    KRA_RETURN_CODE_ENUM(*eSetBrowseSort)
    (DECODER_OBJECT hDecoder, DECODER_BROWSE_SORT tnSort,
     void* pvArgument);                                                                        // 24
    KRA_RETURN_CODE_ENUM (*eBrowseCategory)(DECODER_OBJECT hDecoder, int8_t n8Direction);      // 25
    KRA_RETURN_CODE_ENUM (*eBrowseToCategory)(DECODER_OBJECT hDecoder, int16_t n16CategoryId); // 26
    KRA_RETURN_CODE_ENUM(*eUseChannel)
    (DECODER_OBJECT hDecoder, int16_t n16ChannelId, DECODER_USE_FUNCTION tnFunction,
     void* pvArgument); // 27
    KRA_RETURN_CODE_ENUM(*eUseCategory)
    (DECODER_OBJECT hDecoder, int16_t n16CategoryId, DECODER_USE_FUNCTION tnFunction, void* pvArgument); // 28
    BOOLEAN (*eLockChannel)(DECODER_OBJECT hDecoder, int16_t n16ChannelId);                              // 29
    BOOLEAN (*eUnlockChannel)(DECODER_OBJECT hDecoder, int16_t n16ChannelId);                            // 30
    BOOLEAN (*eSkipChannel)(DECODER_OBJECT hDecoder, int16_t n16ChannelId);                              // 31
    BOOLEAN (*eUnskipChannel)(DECODER_OBJECT hDecoder, int16_t n16ChannelId);                            // 32
    KRA_RETURN_CODE_ENUM(*eIsChannelLocked)
    (DECODER_OBJECT hDecoder, int16_t n16ChannelId, BOOLEAN* pbOut); // 33
    KRA_RETURN_CODE_ENUM(*eIsChannelSkipped)
    (DECODER_OBJECT hDecoder, int16_t n16ChannelId, BOOLEAN* pbOut); // 34
    KRA_RETURN_CODE_ENUM(*eIsChannelSubscribed)
    (DECODER_OBJECT hDecoder, int16_t n16ChannelId, BOOLEAN* pbOut); // 35
    KRA_RETURN_CODE_ENUM(*eIsChannelRestricted)
    (DECODER_OBJECT hDecoder, int16_t n16ChannelId, BOOLEAN* pbOut); // 36
    KRA_RETURN_CODE_ENUM(*eIsChannelAttributeBit5)
    (DECODER_OBJECT hDecoder, int16_t n16ChannelId,
     BOOLEAN* pbOut);                                      // 37
    PLAYBACK_OBJECT (*hPlayback)(DECODER_OBJECT hDecoder); // 38
    KRA_RETURN_CODE_ENUM(*eSetUnsubscribedText)
    (DECODER_OBJECT hDecoder, const char* pacText,
     uint32_t un32FieldMask); // 39
    KRA_RETURN_CODE_ENUM(*eAudioControl)
    (DECODER_OBJECT hDecoder, uint32_t un32DurationMs, int32_t n32GainDb,
     uint32_t un32Mode);                                                                   // 40
    KRA_RETURN_CODE_ENUM (*eAudioControlCancel)(DECODER_OBJECT hDecoder);                  // 41
    KRA_RETURN_CODE_ENUM (*eAudioControlHold)(DECODER_OBJECT hDecoder, int32_t n32GainDb); // 42
    KRA_RETURN_CODE_ENUM (*eAudioVolume)(DECODER_OBJECT hDecoder, int32_t n32LevelDb);     // 43
    KRA_RETURN_CODE_ENUM(*ePreviewScanConfigure)
    (DECODER_OBJECT hDecoder, uint32_t un32Setting, uint32_t un32FlagA, uint16_t un16FlagB,
     uint32_t un32Mode);                                                                      // 44
    KRA_RETURN_CODE_ENUM (*ePreviewScan)(DECODER_OBJECT hDecoder, uint32_t un32Command);      // 45
    KRA_RETURN_CODE_ENUM (*ePreviewScanState)(DECODER_OBJECT hDecoder, uint32_t* pun32State); // 46
} DECODER_INTERFACE_STRUCT;

// ---------------------------------------------------------------------------------------------
// CHANNEL (24 slots)
// ---------------------------------------------------------------------------------------------

typedef struct
{
    uint32_t (*un32EventMask)(KRA_OBJECT hChannel);          // 0
    int16_t (*n16ServiceId)(KRA_OBJECT hChannel);            // 1
    int16_t (*n16ChannelId)(KRA_OBJECT hChannel);            // 2
    STRING_OBJECT (*hShortName)(KRA_OBJECT hChannel);        // 3
    STRING_OBJECT (*hLongName)(KRA_OBJECT hChannel);         // 4
    STRING_OBJECT (*hLongDescription)(KRA_OBJECT hChannel);  // 5
    STRING_OBJECT (*hShortDescription)(KRA_OBJECT hChannel); // 6
    KRA_RETURN_CODE_ENUM(*eCategoryOffset)
    (KRA_OBJECT hChannel, int16_t n16CategoryId, uint16_t* pun16Offset);             // 7
    KRA_RETURN_CODE_ENUM (*eNumCategories)(KRA_OBJECT hChannel, int16_t* pn16Count); // 8
    CATEGORY_OBJECT (*hCategory)(KRA_OBJECT hChannel, int16_t n16Offset);            // 9
    CDO_OBJECT (*hCDO)(KRA_OBJECT hChannel);                                         // 10
    KRA_OBJECT (*hArt)(KRA_OBJECT hChannel);                                         // 11
    KRA_RETURN_CODE_ENUM(*ePresetInfo)
    (KRA_OBJECT hChannel, BAND_OBJECT* phBand, STRING_OBJECT* phName,
     uint8_t* pun8Slot);                                                           // 12
    KRA_RETURN_CODE_ENUM (*eIsLocked)(KRA_OBJECT hChannel, BOOLEAN* pbOut);        // 13
    KRA_RETURN_CODE_ENUM (*eIsSkipped)(KRA_OBJECT hChannel, BOOLEAN* pbOut);       // 14
    KRA_RETURN_CODE_ENUM (*eIsSubscribed)(KRA_OBJECT hChannel, BOOLEAN* pbOut);    // 15
    KRA_RETURN_CODE_ENUM (*eIsRestricted)(KRA_OBJECT hChannel, BOOLEAN* pbOut);    // 16
    KRA_RETURN_CODE_ENUM (*eIsAttributeBit5)(KRA_OBJECT hChannel, BOOLEAN* pbOut); // 17
    KRA_RETURN_CODE_ENUM(*eNotifyOnChange)
    (DECODER_OBJECT hDecoder, AUDIO_CHANGE_CALLBACK tnCallback,
     void* pvArgument); // 18
    KRA_RETURN_CODE_ENUM(*eIterateAll)
    (DECODER_OBJECT hDecoder, AUDIO_ITERATE_FUNCTION tnCallback, AUDIO_FILTER_FUNCTION tnFilter,
     void* pvArgument); // 19
    KRA_RETURN_CODE_ENUM(*eIterateSimilarChannels)
    (KRA_OBJECT hChannel, AUDIO_ITERATE_FUNCTION tnFunction,
     void* pvArgument); // 20
    KRA_RETURN_CODE_ENUM(*eIterateEpgEvents)
    (KRA_OBJECT hChannel, AUDIO_ITERATE_FUNCTION tnFunction,
     void* pvArgument);                       // 21
    uint16_t (*un16ACO)(KRA_OBJECT hChannel); // 22
    BOOLEAN (*bIsMusic)(KRA_OBJECT hChannel); // 23
} CHANNEL_INTERFACE_STRUCT;

// ---------------------------------------------------------------------------------------------
// CATEGORY (21 slots)
// ---------------------------------------------------------------------------------------------

// A category walk's callback: the category, the index of the current entry, its channel (null
// for a reserved slot) and the argument; answers the signed step to the next entry round the
// circular list, 0 to stop.
typedef int16_t (*CATEGORY_ITERATE_CALLBACK)(CATEGORY_OBJECT hCategory, uint16_t un16Index,
                                             KRA_OBJECT hChannel, void* pvArgument);

typedef struct
{
    int16_t (*n16CategoryId)(CATEGORY_OBJECT hCategory);                      // 0
    uint16_t (*un16AppValue)(DECODER_OBJECT hDecoder, int16_t n16CategoryId); // 1
    KRA_RETURN_CODE_ENUM(*eSetAppValue)
    (DECODER_OBJECT hDecoder, int16_t n16CategoryId, uint16_t un16Value);        // 2
    uint16_t (*un16NumChannels)(DECODER_OBJECT hDecoder, int16_t n16CategoryId); // 3
    uint32_t (*un32EventMask)(CATEGORY_OBJECT hCategory);                        // 4
    STRING_OBJECT (*hShortName)(CATEGORY_OBJECT hCategory);                      // 5
    STRING_OBJECT (*hLongName)(CATEGORY_OBJECT hCategory);                       // 6
    KRA_RETURN_CODE_ENUM(*eRename)
    (DECODER_OBJECT hDecoder, int16_t n16CategoryId, const char* pacLongName,
     const char* pacShortName);                    // 7
    uint8_t (*un8Kind)(CATEGORY_OBJECT hCategory); // 8
    KRA_OBJECT (*hArt)(CATEGORY_OBJECT hCategory); // 9
    int16_t (*n16AddUserCategory)(DECODER_OBJECT hDecoder, const char* pacLongName, const char* pacShortName,
                                  uint16_t un16Reserved);                        // 10
    void (*vRemoveUserCategory)(DECODER_OBJECT hDecoder, int16_t n16CategoryId); // 11
    KRA_RETURN_CODE_ENUM(*eIterate)
    (DECODER_OBJECT hDecoder, int16_t n16CategoryId, CATEGORY_ITERATE_CALLBACK tnCallback,
     void* pvArgument); // 12
    KRA_RETURN_CODE_ENUM(*eAppendChannel)
    (DECODER_OBJECT hDecoder, int16_t n16CategoryId, int16_t n16ChannelId);                        // 13
    KRA_RETURN_CODE_ENUM (*eInsertAfterCurrent)(CATEGORY_OBJECT hCategory, int16_t n16ChannelId);  // 14
    KRA_RETURN_CODE_ENUM (*eInsertBeforeCurrent)(CATEGORY_OBJECT hCategory, int16_t n16ChannelId); // 15
    KRA_RETURN_CODE_ENUM (*eReplaceCurrent)(CATEGORY_OBJECT hCategory, int16_t n16ChannelId);      // 16
    KRA_RETURN_CODE_ENUM (*eRemoveCurrent)(CATEGORY_OBJECT hCategory);                             // 17
    KRA_RETURN_CODE_ENUM(*eSort)
    (DECODER_OBJECT hDecoder, int16_t n16CategoryId,
     int16_t (*n16Compare)(KRA_OBJECT hFirst, KRA_OBJECT hSecond)); // 18
    KRA_RETURN_CODE_ENUM(*eNotifyOnChange)
    (DECODER_OBJECT hDecoder, AUDIO_CHANGE_CALLBACK tnCallback,
     void* pvArgument); // 19
    KRA_RETURN_CODE_ENUM(*eIterateAll)
    (DECODER_OBJECT hDecoder, AUDIO_ITERATE_FUNCTION tnCallback, AUDIO_FILTER_FUNCTION tnFilter,
     void* pvArgument); // 20
} CATEGORY_INTERFACE_STRUCT;

static_assert(sizeof(DECODER_INTERFACE_STRUCT) == 47 * sizeof(void (*)()), "the decoder table has 47 slots");
static_assert(sizeof(CHANNEL_INTERFACE_STRUCT) == 24 * sizeof(void (*)()), "the channel table has 24 slots");
static_assert(sizeof(CATEGORY_INTERFACE_STRUCT) == 21 * sizeof(void (*)()),
              "the category table has 21 slots");

// ---------------------------------------------------------------------------------------------
// PLAYBACK (21 slots), SONG (7), SONGLIST (6)
// ---------------------------------------------------------------------------------------------

typedef struct
{
    KRA_RETURN_CODE_ENUM (*ePause)(PLAYBACK_OBJECT hPlayback); // 0: event 28
    KRA_RETURN_CODE_ENUM (*ePlay)(PLAYBACK_OBJECT hPlayback);  // 1: event 27
    KRA_RETURN_CODE_ENUM(*eSeekTime)
    (PLAYBACK_OBJECT hPlayback, int32_t n32Value, uint8_t un8Flag); // 2: event 29
    KRA_RETURN_CODE_ENUM(*eSeekSong)
    (PLAYBACK_OBJECT hPlayback, int16_t n16Value, uint8_t un8Flag); // 3: event 30
    KRA_RETURN_CODE_ENUM(*eJumpToSong)
    (PLAYBACK_OBJECT hPlayback, SONGLIST_OBJECT hList, int16_t n16Index,
     uint8_t un8Flag);                                                                      // 4
    KRA_RETURN_CODE_ENUM (*eStatusB)(PLAYBACK_OBJECT hPlayback, uint8_t* pun8Out);          // 5
    KRA_RETURN_CODE_ENUM (*eStatusA)(PLAYBACK_OBJECT hPlayback, uint8_t* pun8Out);          // 6
    KRA_RETURN_CODE_ENUM (*eOffset)(PLAYBACK_OBJECT hPlayback, int32_t* pn32Out);           // 7
    KRA_RETURN_CODE_ENUM (*eStatusX)(PLAYBACK_OBJECT hPlayback, int32_t* pn32Out);          // 8
    KRA_RETURN_CODE_ENUM (*eIsPaused)(PLAYBACK_OBJECT hPlayback, BOOLEAN* pbOut);           // 9
    uint32_t (*un32EventMask)(PLAYBACK_OBJECT hPlayback);                                   // 10
    KRA_RETURN_CODE_ENUM (*eCommandResult)(PLAYBACK_OBJECT hPlayback);                      // 11
    KRA_RETURN_CODE_ENUM (*ePlaybackIndex)(PLAYBACK_OBJECT hPlayback, uint8_t* pun8Out);    // 12
    KRA_RETURN_CODE_ENUM (*eSetPlaybackIndex)(PLAYBACK_OBJECT hPlayback, uint8_t un8Index); // 13
    KRA_RETURN_CODE_ENUM(*ePosition)
    (PLAYBACK_OBJECT hPlayback, uint32_t* pun32Position, uint32_t* pun32AboveStart,
     int32_t* pn32StartOffset);                                                      // 14
    uint32_t (*un32GlueValue)(PLAYBACK_OBJECT hPlayback);                            // 15
    KRA_RETURN_CODE_ENUM (*eStatusY)(PLAYBACK_OBJECT hPlayback, int32_t* pn32Out);   // 16
    KRA_RETURN_CODE_ENUM (*eValueP)(PLAYBACK_OBJECT hPlayback, int16_t* pn16Out);    // 17
    KRA_RETURN_CODE_ENUM (*eValueQ)(PLAYBACK_OBJECT hPlayback, int16_t* pn16Out);    // 18
    KRA_RETURN_CODE_ENUM (*eCommand31)(PLAYBACK_OBJECT hPlayback, uint8_t un8Value); // 19: event 31
    KRA_RETURN_CODE_ENUM (*eCommand32)(PLAYBACK_OBJECT hPlayback, uint8_t un8Value); // 20: event 32
} PLAYBACK_INTERFACE_STRUCT;

typedef struct
{
    uint32_t (*un32EventMask)(SONG_OBJECT hSong);                              // 0
    STRING_OBJECT (*hArtist)(SONG_OBJECT hSong);                               // 1
    STRING_OBJECT (*hTitle)(SONG_OBJECT hSong);                                // 2
    KRA_RETURN_CODE_ENUM (*eTimeStamp)(SONG_OBJECT hSong, uint32_t* pun32Out); // 3
    KRA_RETURN_CODE_ENUM (*eDuration)(SONG_OBJECT hSong, uint32_t* pun32Out);  // 4
    KRA_RETURN_CODE_ENUM (*eModuleValue)(SONG_OBJECT hSong, int16_t* pn16Out); // 5
    KRA_RETURN_CODE_ENUM (*eKind)(SONG_OBJECT hSong, uint32_t* pun32Out);      // 6
} SONG_INTERFACE_STRUCT;

typedef struct
{
    SONGLIST_OBJECT(*hCreate)
    (PLAYBACK_OBJECT hPlayback, uint32_t un32Kind, uint16_t un16Newer, uint16_t un16Older, uint32_t un32Mask,
     AUDIO_CHANGE_CALLBACK tnCallback, void* pvArgument);                     // 0
    void (*vDestroy)(SONGLIST_OBJECT hList);                                  // 1
    SONG_OBJECT (*hSong)(SONGLIST_OBJECT hList, int16_t n16Offset);           // 2
    KRA_RETURN_CODE_ENUM (*eBrowse)(SONGLIST_OBJECT hList, int16_t n16Songs); // 3
    KRA_RETURN_CODE_ENUM(*eSize)
    (SONGLIST_OBJECT hList, uint16_t* pun16Entries, uint16_t* pun16Newer,
     uint16_t* pun16Older);                           // 4
    uint32_t (*un32EventMask)(SONGLIST_OBJECT hList); // 5
} SONGLIST_INTERFACE_STRUCT;

// ---------------------------------------------------------------------------------------------
// CHANNELLIST (14 slots)
// ---------------------------------------------------------------------------------------------

// A channel list's category function and channel filter: those of its browse object.
typedef DECODER_BROWSE_SORT CHANNELLIST_CATEGORY_FUNCTION;
typedef DECODER_BROWSE_FILTER CHANNELLIST_CHANNEL_FILTER;

typedef struct
{
    CHANNELLIST_OBJECT(*hCreate)
    (DECODER_OBJECT hDecoder, uint32_t un32Mode, int16_t n16ChannelId, int16_t n16CategoryId,
     uint16_t un16Before, uint16_t un16After, uint32_t un32Mask, AUDIO_CHANGE_CALLBACK tnCallback,
     void* pvArgument, CHANNELLIST_CHANNEL_FILTER tnFilter,
     void* pvFilterArgument);                                          // 0
    void (*vDestroy)(CHANNELLIST_OBJECT hList);                        // 1
    BOOLEAN (*bUpdate)(CHANNELLIST_OBJECT hList, uint32_t un32Events); // 2
    KRA_RETURN_CODE_ENUM(*eModifyRegisteredEventMask)
    (CHANNELLIST_OBJECT hList, uint32_t un32Mask,
     uint32_t un32Operation);                                                              // 3
    KRA_OBJECT (*hChannel)(CHANNELLIST_OBJECT hList, int16_t n16Offset);                   // 4
    int16_t (*n16ChannelId)(CHANNELLIST_OBJECT hList, int16_t n16Offset);                  // 5
    uint32_t (*un32ChannelEventMask)(CHANNELLIST_OBJECT hList, int16_t n16Offset);         // 6
    CATEGORY_OBJECT (*hCategory)(CHANNELLIST_OBJECT hList, int16_t n16Offset);             // 7
    int16_t (*n16CategoryId)(CHANNELLIST_OBJECT hList, int16_t n16Offset);                 // 8
    KRA_RETURN_CODE_ENUM (*eBrowseChannel)(CHANNELLIST_OBJECT hList, int16_t n16Channels); // 9
    KRA_RETURN_CODE_ENUM(*eSetFilterAndSort)
    (CHANNELLIST_OBJECT hList, CHANNELLIST_CATEGORY_FUNCTION tnCategories, void* pvCategoryArgument,
     CHANNELLIST_CHANNEL_FILTER tnFilter,
     void* pvFilterArgument);                                                                   // 10
    KRA_RETURN_CODE_ENUM (*eBrowseCategory)(CHANNELLIST_OBJECT hList, int8_t n8Direction);      // 11
    KRA_RETURN_CODE_ENUM (*eBrowseToCategory)(CHANNELLIST_OBJECT hList, int16_t n16CategoryId); // 12
    size_t (*tSize)(CHANNELLIST_OBJECT hList, uint16_t* pun16Before, uint16_t* pun16After);     // 13
} CHANNELLIST_INTERFACE_STRUCT;

// ---------------------------------------------------------------------------------------------
// PRESETS (15 slots), BAND (19)
// ---------------------------------------------------------------------------------------------

// Walks of the preset slots (PRESETS_eIterate across bands, BAND_eIterate within one): the
// presets, the band, its band id, the slot's channel (null for an empty slot), its preset name
// (null: none) and the slot index; a positive answer moves to the next slot, a negative one to
// the previous slot, 0 stops.
typedef int16_t (*PRESETS_ITERATE_FUNCTION)(PRESETS_OBJECT hPresets, BAND_OBJECT hBand, uint32_t un32BandId,
                                            KRA_OBJECT hChannel, STRING_OBJECT hPresetName, size_t tSlot,
                                            void* pvArgument);
typedef PRESETS_ITERATE_FUNCTION BAND_ITERATE_FUNCTION;
// The presets' change callback: the band concerned and the PRESETS_EVENT_* bits.
typedef void (*PRESETS_CALLBACK)(PRESETS_OBJECT hPresets, BAND_OBJECT hBand, uint32_t un32Events,
                                 void* pvArgument);

typedef struct
{
    KRA_RETURN_CODE_ENUM(*eCreate)
    (PRESETS_OBJECT* phPresets, DECODER_OBJECT hDecoder, const char* pacLongName,
     const char* pacShortName);                                // 0
    KRA_RETURN_CODE_ENUM (*eDestroy)(PRESETS_OBJECT hPresets); // 1
    int16_t (*n16CategoryId)(PRESETS_OBJECT hPresets);         // 2
    uint32_t (*un32NumBands)(PRESETS_OBJECT hPresets);         // 3
    STRING_OBJECT (*hShortName)(PRESETS_OBJECT hPresets);      // 4
    STRING_OBJECT (*hLongName)(PRESETS_OBJECT hPresets);       // 5
    KRA_RETURN_CODE_ENUM(*eIterate)
    (PRESETS_OBJECT hPresets, PRESETS_ITERATE_FUNCTION tnCallback,
     void* pvArgument);                                         // 6
    KRA_RETURN_CODE_ENUM (*eSetCurrentBand)(BAND_OBJECT hBand); // 7
    BAND_OBJECT (*hCurrentBand)(PRESETS_OBJECT hPresets);       // 8
    BAND_OBJECT (*hPreviousBand)(PRESETS_OBJECT hPresets);      // 9
    BAND_OBJECT (*hNextBand)(PRESETS_OBJECT hPresets);          // 10
    KRA_RETURN_CODE_ENUM (*eNoOperation)(void);                 // 11
    KRA_RETURN_CODE_ENUM(*eNotifyOnChange)
    (PRESETS_OBJECT hPresets, PRESETS_CALLBACK tnCallback,
     void* pvArgument); // 12
    KRA_RETURN_CODE_ENUM(*eBroadcastFavoritesConfigure)
    (PRESETS_OBJECT hPresets, uint32_t un32Capacity, uint32_t un32Limit, uint8_t un8Purpose);   // 13
    KRA_RETURN_CODE_ENUM (*eBroadcastFavoritesStop)(PRESETS_OBJECT hPresets, uint8_t un8Value); // 14
} PRESETS_INTERFACE_STRUCT;

typedef struct
{
    BAND_OBJECT (*hCreate)(PRESETS_OBJECT hPresets, size_t tCapacity, const char* pacName);       // 0
    KRA_RETURN_CODE_ENUM (*eRemove)(BAND_OBJECT hBand);                                           // 1
    STRING_OBJECT (*hName)(BAND_OBJECT hBand);                                                    // 2
    STRING_OBJECT (*hLongName)(BAND_OBJECT hBand);                                                // 3
    KRA_RETURN_CODE_ENUM (*eSetLongName)(BAND_OBJECT hBand, const char* pacText);                 // 4
    STRING_OBJECT (*hVerboseName)(BAND_OBJECT hBand);                                             // 5
    KRA_RETURN_CODE_ENUM (*eSetVerboseName)(BAND_OBJECT hBand, const char* pacText);              // 6
    STRING_OBJECT (*hDescription)(BAND_OBJECT hBand);                                             // 7
    KRA_RETURN_CODE_ENUM (*eSetDescription)(BAND_OBJECT hBand, const char* pacText);              // 8
    uint32_t (*eIsLoaded)(BAND_OBJECT hBand);                                                     // 9
    size_t (*tCapacity)(BAND_OBJECT hBand);                                                       // 10
    KRA_RETURN_CODE_ENUM (*eSetPreset)(BAND_OBJECT hBand, size_t tSlot, int16_t n16ChannelId);    // 11
    int16_t (*n16PresetChannelId)(BAND_OBJECT hBand, size_t tSlot);                               // 12
    KRA_RETURN_CODE_ENUM (*eSetPresetName)(BAND_OBJECT hBand, size_t tSlot, const char* pacName); // 13
    STRING_OBJECT (*hPresetName)(BAND_OBJECT hBand, size_t tSlot);                                // 14
    KRA_RETURN_CODE_ENUM (*eClearPresets)(BAND_OBJECT hBand, uint32_t un32Mode);                  // 15
    KRA_RETURN_CODE_ENUM(*eIterate)
    (BAND_OBJECT hBand, BAND_ITERATE_FUNCTION tnCallback, void* pvArgument);                 // 16
    KRA_RETURN_CODE_ENUM (*eTunePreset)(BAND_OBJECT hBand, size_t tSlot, BOOLEAN bOverride); // 17
    int32_t (*eNoOperation)(BAND_OBJECT hBand, void* pvPointer);                             // 18
} BAND_INTERFACE_STRUCT;

// ---------------------------------------------------------------------------------------------
// BLEND (11 slots), BUFFERED_FAVORITES (7), SUBSCRIPTION (3)
// ---------------------------------------------------------------------------------------------

typedef struct
{
    BLEND_OBJECT (*hCreate)(DECODER_OBJECT hDecoder, BOOLEAN bFirstOverride, BOOLEAN bSecondOverride); // 0
    KRA_RETURN_CODE_ENUM (*eDestroy)(BLEND_OBJECT hMix);                                               // 1
    BLEND_OBJECT (*hActive)(DECODER_OBJECT hDecoder);                                                  // 2
    int16_t (*n16ChannelId)(BLEND_OBJECT hMix);                                                        // 3
    KRA_RETURN_CODE_ENUM (*eTune)(BLEND_OBJECT hMix);                                                  // 4
    KRA_RETURN_CODE_ENUM(*eSetComponents)
    (BLEND_OBJECT hMix, const int16_t* pn16ChannelIds, uint32_t un32Count); // 5
    KRA_RETURN_CODE_ENUM(*eIterate)
    (DECODER_OBJECT hDecoder, AUDIO_ITERATE_FUNCTION tnCallback,
     void* pvArgument);                    // 6
    uint32_t (*eState)(BLEND_OBJECT hMix); // 7
    KRA_RETURN_CODE_ENUM(*eIterateComponents)
    (BLEND_OBJECT hMix, AUDIO_ITERATE_FUNCTION tnCallback,
     void* pvArgument);                                                                         // 8
    KRA_RETURN_CODE_ENUM (*eSetOverrides)(BLEND_OBJECT hMix, BOOLEAN bFirst, BOOLEAN bSecond);  // 9
    KRA_RETURN_CODE_ENUM (*eOverrides)(BLEND_OBJECT hMix, BOOLEAN* pbFirst, BOOLEAN* pbSecond); // 10
} BLEND_INTERFACE_STRUCT;

typedef struct
{
    KRA_RETURN_CODE_ENUM (*eStart)(DECODER_OBJECT hDecoder, uint32_t un32Mode);     // 0
    void (*eStop)(DECODER_OBJECT hDecoder);                                         // 1
    KRA_RETURN_CODE_ENUM (*eEnable)(DECODER_OBJECT hDecoder, uint8_t un8PlayPoint); // 2
    KRA_RETURN_CODE_ENUM (*eDisable)(DECODER_OBJECT hDecoder);                      // 3
    KRA_RETURN_CODE_ENUM(*eEnabled)
    (DECODER_OBJECT hDecoder, BOOLEAN* pbEnabled, uint8_t* pun8PlayPoint);                     // 4
    int16_t (*n16CategoryId)(DECODER_OBJECT hDecoder);                                         // 5
    int32_t (*n32Print)(DECODER_OBJECT hDecoder, OSAL_FILE_OBJECT hFile, uint32_t un32Detail); // 6
} BUFFERED_FAVORITES_INTERFACE_STRUCT;

typedef struct
{
    KRA_RETURN_CODE_ENUM (*eCreate)(DECODER_OBJECT hDecoder); // 0
    void (*vDestroy)(DECODER_OBJECT hDecoder);                // 1
    uint32_t (*eState)(DECODER_OBJECT hDecoder);              // 2
} SUBSCRIPTION_INTERFACE_STRUCT;

static_assert(sizeof(PLAYBACK_INTERFACE_STRUCT) == 21 * sizeof(void (*)()),
              "the playback table has 21 slots");
static_assert(sizeof(SONG_INTERFACE_STRUCT) == 7 * sizeof(void (*)()), "the song table has 7 slots");
static_assert(sizeof(SONGLIST_INTERFACE_STRUCT) == 6 * sizeof(void (*)()), "the song-list table has 6 slots");
static_assert(sizeof(CHANNELLIST_INTERFACE_STRUCT) == 14 * sizeof(void (*)()),
              "the channel-list table has 14 slots");
static_assert(sizeof(PRESETS_INTERFACE_STRUCT) == 15 * sizeof(void (*)()), "the presets table has 15 slots");
static_assert(sizeof(BAND_INTERFACE_STRUCT) == 19 * sizeof(void (*)()), "the band table has 19 slots");
static_assert(sizeof(BLEND_INTERFACE_STRUCT) == 11 * sizeof(void (*)()), "the blend table has 11 slots");
static_assert(sizeof(BUFFERED_FAVORITES_INTERFACE_STRUCT) == 7 * sizeof(void (*)()),
              "the buffered-favourites table has 7 slots");
static_assert(sizeof(SUBSCRIPTION_INTERFACE_STRUCT) == 3 * sizeof(void (*)()),
              "the subscription table has 3 slots");

// ---------------------------------------------------------------------------------------------
// Calls the data-service manager and the art service make of the audio services
// ---------------------------------------------------------------------------------------------

// The decoder's channel cache; null for a handle that is not a decoder.
KRA_OBJECT DECODER_hCCache(DECODER_OBJECT hDecoder);
// An event of the decoder's queue with its payload area (posted with KRAE_bPostEvent); null for a
// handle that is not a decoder or when no event can be had.
KRAE_EVENT_STRUCT* DECODER_hAllocateEvent(DECODER_OBJECT hDecoder, uint32_t un32Type, uint32_t un32Flags,
                                          void** ppvPayload);
// TRUE while the decoder's task takes events (read without the decoder's lock, so a caller that
// holds the MODULE's lock may ask); FALSE for a handle that is not a live decoder.
BOOLEAN DECODER_bTakesEvents(DECODER_OBJECT hDecoder);
// The decoder's engineering data; null for a handle that is not a decoder.
KRA_OBJECT DECODER_hEngineeringData(DECODER_OBJECT hDecoder);
// The channel of the decoder's cache with the channel id; null for a handle that is not a decoder
// or an id no channel has.
KRA_OBJECT DECODER_hChannel(DECODER_OBJECT hDecoder, int16_t n16ChannelId);
// The decoder's mix slots: as many as the module reports, at most AUDIO_MIX_SLOTS_MAX; 0 for a
// handle that is not a decoder.
uint8_t DECODER_un8MixSlots(DECODER_OBJECT hDecoder);
// The tuned channel's id; AUDIO_ID_NONE for none or a handle that is not a decoder.
int16_t DECODER_n16TunedChannelId(DECODER_OBJECT hDecoder);
// Tunes the channel of the id (override: also a locked or skipped one). 0; 10 for a handle that is
// not a decoder or id AUDIO_ID_NONE; 41 when the request cannot be posted.
KRA_RETURN_CODE_ENUM DECODER_eTuneDirect(DECODER_OBJECT hDecoder, int16_t n16ChannelId, BOOLEAN bOverride);
// Adds bits to the decoder's pending notification bits (its task delivers them); with the content
// alert bit 0x200 the content monitor's update timer is started, so they are delivered soon.
void DECODER_vRaiseNotification(DECODER_OBJECT hDecoder, uint32_t un32Bits);
// The channel cache takes the art service (null: none) and refreshes its art in the scope
// (CCACHE_ART_*).
void CCACHE_vSetArtService(KRA_OBJECT hCache, KRA_OBJECT hArtService, uint32_t un32Scope);
// The channel looks its art up again; with the flag it notifies CHANNEL_EVENT_ART on a change.
void CHANNEL_vUpdateArt(KRA_OBJECT hChannel, BOOLEAN bNotify);
// The category looks its art up again (with the flag) and notifies CATEGORY_EVENT_ART on a change.
void CATEGORY_vUpdateArt(CATEGORY_OBJECT hCategory, BOOLEAN bUpdate);

// ---------------------------------------------------------------------------------------------
// Calls the decoder makes of its objects (on the decoder's task, the decoder locked)
// ---------------------------------------------------------------------------------------------

typedef KRA_OBJECT SUBSCRIPTION_OBJECT;       // a decoder's subscription notices
typedef KRA_OBJECT BUFFERED_FAVORITES_OBJECT; // a decoder's buffered favourites

// What the radio glue reports of the playback (0x0402).
typedef struct
{
    uint8_t un8StatusA; // status byte A
    uint8_t un8StatusB; // status byte B
    int32_t n32Offset;  // offset word
    int32_t n32StatusX; // status word X
    int32_t n32StatusY; // status word Y
    int16_t n16ValueP;  // value P
    int16_t n16ValueQ;  // value Q
} PLAYBACK_STATUS_STRUCT;

// The decoder's playback with its song cache; null when it cannot be made.
PLAYBACK_OBJECT PLAYBACK_hCreate(DECODER_OBJECT hDecoder);
// Sets or clears the paused flag (bit 0x2 when set, 0x1 when cleared); 0, else 41.
KRA_RETURN_CODE_ENUM PLAYBACK_eSetPaused(PLAYBACK_OBJECT hPlayback, BOOLEAN bPaused);
// Stores each changed field of the status with its bit.
void PLAYBACK_vUpdateStatus(PLAYBACK_OBJECT hPlayback, const PLAYBACK_STATUS_STRUCT* psStatus);

// A song list joins its playback (after event 35) or leaves it (after event 36); delivers its
// pending notifications.
void SONGLIST_vAttach(SONGLIST_OBJECT hList, PLAYBACK_OBJECT hPlayback);
void SONGLIST_vRelease(SONGLIST_OBJECT hList);
void SONGLIST_vNotify(SONGLIST_OBJECT hList);

// Subscription notices: evaluate the state; the tuned channel (first tune flagged); events 40,
// 41 and 42.
void SUBSCRIPTION_vEvaluate(SUBSCRIPTION_OBJECT hNotices);
void SUBSCRIPTION_vTunedChannel(SUBSCRIPTION_OBJECT hNotices, KRA_OBJECT hChannel, BOOLEAN bFirstTune);
void SUBSCRIPTION_vArmContentTrigger(SUBSCRIPTION_OBJECT hNotices);
void SUBSCRIPTION_vContentChanged(SUBSCRIPTION_OBJECT hNotices);
void SUBSCRIPTION_vNoticeTimerExpired(SUBSCRIPTION_OBJECT hNotices);

// Buffered favourites: whether they mirror a preset band; event 44.
BOOLEAN BUFFERED_FAVORITES_bUsesPresetBand(DECODER_OBJECT hDecoder);
void BUFFERED_FAVORITES_vEventHandler(DECODER_OBJECT hDecoder, BUFFERED_FAVORITES_OBJECT hFavorites,
                                      const void* pvPayload);

// Channel blends: the module reports a mix channel active or not, with its state.
KRA_RETURN_CODE_ENUM BLEND_eSetActive(DECODER_OBJECT hDecoder, int16_t n16MixChannelId, BOOLEAN bActivate,
                                      uint32_t un32State);
// A mix rebuilt at decoder start from its "BlendChannel" tag; *pun8Slot receives its slot. Null
// when it cannot be restored (the decoder then removes the tag).
BLEND_OBJECT BLEND_hRestore(DECODER_OBJECT hDecoder, TAG_OBJECT hBlendTag, uint8_t* pun8Slot,
                            uint32_t un32Option);
// The first component service id of the first active mix under the decoder's tag; AUDIO_ID_NONE
// when there is none.
int16_t BLEND_n16ActiveFirstComponent(TAG_OBJECT hDecoderTag);
// Writes the mix's component list; FALSE without a mix in that slot or on a tag failure.
BOOLEAN BLEND_bStoreComponents(DECODER_OBJECT hDecoder, int16_t n16MixChannelId,
                               const int16_t* pan16ServiceIds, uint32_t un32Count);
// Frees a mix at decoder teardown, leaving its slot and configuration as they are.
void BLEND_vRelease(BLEND_OBJECT hMix);
// Writes "Active" of a mix tag; FALSE on a tag failure.
BOOLEAN BLEND_bWriteActive(TAG_OBJECT hMixTag, uint8_t un8Value);

// Presets, for the channel, the categories and the channel lists: the band, name and slot of a
// channel's current preset entry (null entry: none, nothing filled, TRUE; FALSE when the presets
// of the channel's decoder cannot be reached or locked, or the entry is not one of theirs); the
// channel's current preset entry (null: none); which preset the n-th visit of a channel in the
// presets category stands for; the mirror category (0 when recorded, 10 for a handle that is not
// presets, 41 when the mirror could not be filled); and the notification of band events.
BOOLEAN PRESETS_bChannelPresetInfo(KRA_OBJECT hChannel, void* pvEntry, BAND_OBJECT* phBand,
                                   STRING_OBJECT* phName, uint8_t* pun8Slot);
void* PRESETS_pvChannelPresetEntry(PRESETS_OBJECT hPresets, KRA_OBJECT hChannel);
void PRESETS_vSelectChannelPreset(PRESETS_OBJECT hPresets, KRA_OBJECT hChannel, uint32_t un32Occurrence);
KRA_RETURN_CODE_ENUM PRESETS_eSetMirrorCategory(PRESETS_OBJECT hPresets, int16_t n16CategoryId);
void PRESETS_vNotify(PRESETS_OBJECT hPresets, BAND_OBJECT hBand, uint32_t un32Events);
// Decoder event 43 (DECODER_BANDS_PAYLOAD), on the decoder's task: a broadcast-favourites
// configure or stop.
void PRESETS_vBroadcastFavoritesEvent(PRESETS_OBJECT hPresets, const void* pvPayload);

// The channel cache: one step of an update run (event 22; the payload is its run record).
void CCACHE_vEventHandler(KRA_OBJECT hCache, void* pvRunRecord);

// ---------------------------------------------------------------------------------------------
// Decoder calls its services make of it (presets slot, configuration, tuning, mix slots)
// ---------------------------------------------------------------------------------------------

// The decoder's configuration tag "DECODER"; null without configuration or for a handle that is
// not a decoder.
TAG_OBJECT DECODER_hConfigTag(DECODER_OBJECT hDecoder);
// The decoder's presets; null when it has none or for a handle that is not a decoder.
PRESETS_OBJECT DECODER_hPresets(DECODER_OBJECT hDecoder);
// Fills the presets slot (refused while it holds presets) and hands the presets the
// smart-favourites category id as their mirror; null clears the slot. FALSE when refused or for a
// handle that is not a decoder.
BOOLEAN DECODER_bSetPresets(DECODER_OBJECT hDecoder, PRESETS_OBJECT hPresets);
// Table slot 13 (slot 7, direct tuning, is declared above), called directly by the decoder's services.
int16_t DECODER_n16ChannelIdFromServiceId(DECODER_OBJECT hDecoder, int16_t n16ServiceId);
// Mix slots: the mix channel id of the first free slot (AUDIO_MIX_SERVICE_ID_BASE + slot;
// AUDIO_ID_NONE when all are taken); the mix of a mix channel id (null: none); store a mix in a
// slot (null frees it; FALSE for a slot not below DECODER_un8MixSlots); the active mix; post
// event 48 for the mix of a slot.
int16_t DECODER_n16FreeMixChannelId(DECODER_OBJECT hDecoder);
BLEND_OBJECT DECODER_hMix(DECODER_OBJECT hDecoder, int16_t n16MixChannelId);
BOOLEAN DECODER_bSetMix(DECODER_OBJECT hDecoder, uint8_t un8Slot, BLEND_OBJECT hMix);
BLEND_OBJECT DECODER_hActiveBlend(DECODER_OBJECT hDecoder);
BOOLEAN DECODER_bPostMixList(DECODER_OBJECT hDecoder, BLEND_OBJECT hMix, uint8_t un8Slot);
// The radio glue's context of the decoder (null unless attached) and its setter (refused while
// one is set; null clears).
void* DECODER_hRadioData(DECODER_OBJECT hDecoder);
BOOLEAN DECODER_bSetRadioData(DECODER_OBJECT hDecoder, void* pvRadioData);

// The decoder's sport zone list (null: none, or a handle that is not a decoder) and its setter
// (refused while one is set; null clears). FALSE when refused or for a handle that is not a decoder.
KRA_OBJECT DECODER_hSportZone(DECODER_OBJECT hDecoder);
BOOLEAN DECODER_bSetSportZone(DECODER_OBJECT hDecoder, KRA_OBJECT hZoneList);

// --- Seek services (seek/) ---
// The decoder's seek service of a number 0..2 in *phSeek: 0; 28 none set; 10 a number above 2 or
// no output; 41 a handle that is not a decoder. The setter refuses to overwrite a set service
// (null clears); FALSE when refused, for a number above 2 or a handle that is not a decoder.
KRA_RETURN_CODE_ENUM DECODER_eSeekService(DECODER_OBJECT hDecoder, uint32_t un32Number, KRA_OBJECT* phSeek);
BOOLEAN DECODER_bSetSeekService(DECODER_OBJECT hDecoder, uint32_t un32Number, KRA_OBJECT hSeek);
// --- end of seek services ---

// Table slot 4 of the blends, called by presets to tune a preset that holds a mix.
KRA_RETURN_CODE_ENUM BLEND_eTune(BLEND_OBJECT hMix);

// ---------------------------------------------------------------------------------------------
// Playback and song cache, for the radio glue's tracking and the song lists
// ---------------------------------------------------------------------------------------------

typedef KRA_OBJECT SCACHE_OBJECT; // a playback's song cache

// Frees the playback with its song cache and song lists.
void PLAYBACK_vDestroy(PLAYBACK_OBJECT hPlayback);
// Stores the playback index (the radio glue's); the tracking events (PLAYBACK_EVENT_* bits 0x80
// and 0x100); the last command result (bit 0x200); the position (max(value, start offset)); the
// positions cleared (bit 0x40).
void PLAYBACK_vSetIndex(PLAYBACK_OBJECT hPlayback, uint8_t un8Index);
void PLAYBACK_vTrackingEvent(PLAYBACK_OBJECT hPlayback, uint32_t un32Bit);
void PLAYBACK_vSetCommandResult(PLAYBACK_OBJECT hPlayback, uint32_t un32Result);
void PLAYBACK_vSetPosition(PLAYBACK_OBJECT hPlayback, int32_t n32Value);
void PLAYBACK_vClearPositions(PLAYBACK_OBJECT hPlayback);
// The song cache; null for a handle that is not a playback.
SCACHE_OBJECT PLAYBACK_hSongCache(PLAYBACK_OBJECT hPlayback);

// The song at an index (0 the oldest), the current song, the live entry ("<< LIVE >>"); null
// when none. The number of songs (the live entry included) and the current index (-1 none).
SONG_OBJECT SCACHE_hSong(SCACHE_OBJECT hCache, int16_t n16Index);
SONG_OBJECT SCACHE_hCurrentSong(SCACHE_OBJECT hCache);
SONG_OBJECT SCACHE_hLiveSong(SCACHE_OBJECT hCache);
uint16_t SCACHE_un16NumSongs(SCACHE_OBJECT hCache);
int16_t SCACHE_n16CurrentIndex(SCACHE_OBJECT hCache);
// Moves the current song by the step (1 moved as asked or step 0; 0 stopped at the first song,
// moved to the live entry by 0x7fff, or a step past the newest refused; 41 no song cache).
KRA_RETURN_CODE_ENUM SCACHE_eMoveCurrent(SCACHE_OBJECT hCache, int16_t n16Step);
// Adds the song of the id in song-id order (the present one when it is there; null on failure);
// removes it (FALSE when absent); empties the cache but for the live entry.
SONG_OBJECT SCACHE_hAddSong(SCACHE_OBJECT hCache, uint32_t un32SongId);
BOOLEAN SCACHE_bRemoveSong(SCACHE_OBJECT hCache, uint32_t un32SongId);
void SCACHE_vFlush(SCACHE_OBJECT hCache);

// ---------------------------------------------------------------------------------------------
// The radio glue's decoder side: context, event handling, command wrappers and getters
// ---------------------------------------------------------------------------------------------

// The decoder's radio context (the module's reception state applied; an audio decoder also
// gets its empty channel entry and category list); FALSE, nothing kept, on failure. The destroy
// undoes it.
BOOLEAN RADIO_bDecoderContextCreate(DECODER_OBJECT hDecoder, uint32_t un32DecoderFlags,
                                    STI_CONNECTION_OBJECT hControl, uint8_t un8SubscriptionStatus,
                                    uint8_t un8ReasonCode, uint32_t un32SuspendDate,
                                    KRA_OBJECT hModuleContext);
void RADIO_vDecoderContextDestroy(DECODER_OBJECT hDecoder);
// Decoder events 25 (signal), 26 (antenna) and 56 (an indication record, released here); FALSE
// for any other type.
BOOLEAN RADIO_bDecoderEventHandler(DECODER_OBJECT hDecoder, uint32_t un32Type, void* pvPayload);
// Commands: TRUE only when the module answered status 0.
BOOLEAN RADIO_eChannelSelect(DECODER_OBJECT hDecoder, int16_t n16ServiceId, uint8_t un8B, uint8_t un8C,
                             uint8_t un8D, uint8_t un8E);
BOOLEAN RADIO_bChannelInfoRequest(DECODER_OBJECT hDecoder, int16_t n16ServiceId);
BOOLEAN RADIO_bBufferedFavoritesListSet(DECODER_OBJECT hDecoder, const int16_t* pan16ServiceIds,
                                        uint32_t un32Count);
BOOLEAN RADIO_bBlendListSet(DECODER_OBJECT hDecoder, uint8_t un8Mix, const int16_t* pan16ServiceIds,
                            uint32_t un32Count);
// The user's lock and skip lists (service ids; a count of 0 sends an empty list).
BOOLEAN RADIO_bLockListSet(DECODER_OBJECT hDecoder, const int16_t* pan16ServiceIds, uint32_t un32Count);
BOOLEAN RADIO_bSkipListSet(DECODER_OBJECT hDecoder, const int16_t* pan16ServiceIds, uint32_t un32Count);
BOOLEAN RADIO_bGameAlertListSet(DECODER_OBJECT hDecoder, const int16_t* pan16ServiceIds, uint32_t un32Count);
BOOLEAN RADIO_bGameAlertMonitor(DECODER_OBJECT hDecoder, BOOLEAN bOn);
// The playback index (0; 4 when not below the module's count) and audio control (0; 41 refused).
KRA_RETURN_CODE_ENUM RADIO_vPlaybackIndexSet(DECODER_OBJECT hDecoder, uint8_t un8Index);
KRA_RETURN_CODE_ENUM RADIO_eAudioControl(DECODER_OBJECT hDecoder, uint32_t un32DurationMs, int32_t n32GainDb,
                                         uint32_t un32Mode, BOOLEAN bHold);
// The broadcast-favourites switches of the global metadata: the monitor on or off (TRUE when
// done); "BFTableComplete" stored (TRUE when stored) and read (TRUE when complete).
BOOLEAN RADIO_eBroadcastFavoritesMonitor(DECODER_OBJECT hDecoder, BOOLEAN bOn);
BOOLEAN RADIO_bBroadcastFavoritesTableCompleteSet(DECODER_OBJECT hDecoder, BOOLEAN bComplete);
BOOLEAN RADIO_bBroadcastFavoritesTableComplete(DECODER_OBJECT hDecoder);
// Getters: tuners (1), a tuner's attribute (tuner 0: the antenna state; else 4), the letter of a
// channel type (a space for an unknown one).
uint8_t RADIO_un8TunerCount(DECODER_OBJECT hDecoder);
int32_t RADIO_n32TunerAttribute(DECODER_OBJECT hDecoder, uint8_t un8Tuner, uint32_t un32Attribute);
char RADIO_cTypeLetter(uint8_t un8Type);

// --- The radio glue's playback tracking and line-up (decoder side) ---
// TRUE while the decoder's scan runs (the tracking then leaves the song cache alone); FALSE
// otherwise or for a handle that is not a decoder.
BOOLEAN DECODER_bScanActive(DECODER_OBJECT hDecoder);
// The module's line-up is complete, on the decoder's task: what the decoder's event 5 does (an
// update under way is completed, bit 0x100, and the decoder becomes READY). Ignored for a handle
// that is not a live decoder.
void DECODER_vLineUpComplete(DECODER_OBJECT hDecoder);
// --- end of the radio glue's playback tracking and line-up ---

// ---------------------------------------------------------------------------------------------
// Decoder calls of the channel blends
// ---------------------------------------------------------------------------------------------

// Sets the decoder's active mix (null: none); FALSE for a handle that is not a decoder.
BOOLEAN DECODER_bSetActiveBlend(DECODER_OBJECT hDecoder, BLEND_OBJECT hMix);
// TRUE when the decoder offers mixes: decoder services enabled on the module and at least one
// mix slot.
BOOLEAN DECODER_bMixesOffered(DECODER_OBJECT hDecoder);

// ---------------------------------------------------------------------------------------------
// Decoder and radio-glue calls of the subscription notices
// ---------------------------------------------------------------------------------------------

// The decoder's subscription notices (null: none, or a handle that is not a decoder) and its slot
// (refused while it holds one; null clears). FALSE when refused or for a handle that is not a
// decoder.
SUBSCRIPTION_OBJECT DECODER_hSubscription(DECODER_OBJECT hDecoder);
BOOLEAN DECODER_bSetSubscription(DECODER_OBJECT hDecoder, SUBSCRIPTION_OBJECT hNotices);
// The module's subscription state, reason code and suspend date (UTC seconds) for the decoder;
// FALSE, nothing written, without the decoder's radio context.
BOOLEAN RADIO_bSubscriptionStatus(DECODER_OBJECT hDecoder, uint8_t* pun8Status, uint8_t* pun8Reason,
                                  uint32_t* pun32SuspendDate);

// ---------------------------------------------------------------------------------------------
// Decoder and radio-glue calls of the buffered favourites
// ---------------------------------------------------------------------------------------------

// The module the decoder was made ready with; null before, or for a handle that is not a decoder.
KRA_OBJECT DECODER_hModule(DECODER_OBJECT hDecoder);
// The decoder's buffered favourites (null: none) and its slot (refused while it holds one; null
// clears). Setting the slot hands the decoder's presets the mirror category id (AUDIO_ID_NONE:
// none). FALSE when refused or for a handle that is not a decoder.
BUFFERED_FAVORITES_OBJECT DECODER_hBufferedFavorites(DECODER_OBJECT hDecoder);
BOOLEAN DECODER_bSetBufferedFavorites(DECODER_OBJECT hDecoder, BUFFERED_FAVORITES_OBJECT hFavorites,
                                      int16_t n16MirrorCategoryId);
// The module's play point for a buffered favourite when it is selected (0 live, 1 start, 2 auto);
// TRUE only when the module answered status 0.
BOOLEAN RADIO_bBufferedFavoritesPlayPointSet(DECODER_OBJECT hDecoder, uint8_t un8PlayPoint);

// ---------------------------------------------------------------------------------------------
// Decoder and radio-glue calls of the game alert and the traffic-and-weather-now service
// ---------------------------------------------------------------------------------------------

// The decoder's game alert and traffic-and-weather-now objects (null: none, or a handle that is
// not a decoder) and their slots (refused while one is set; null clears). FALSE when refused or
// for a handle that is not a decoder.
KRA_OBJECT DECODER_hGameAlert(DECODER_OBJECT hDecoder);
BOOLEAN DECODER_bSetGameAlert(DECODER_OBJECT hDecoder, KRA_OBJECT hGameAlert);
KRA_OBJECT DECODER_hReportNow(DECODER_OBJECT hDecoder);
BOOLEAN DECODER_bSetReportNow(DECODER_OBJECT hDecoder, KRA_OBJECT hReportNow);
// TRUE when the decoder's module enabled its decoder services (known from the module's ready
// event); FALSE before, or for a handle that is not a decoder.
BOOLEAN DECODER_bServicesEnabled(DECODER_OBJECT hDecoder);

// Select types of the services' own channel selects.
inline constexpr uint8_t RADIO_SELECT_REPORT_PLAY = 15;  // play the traffic and weather report on air
inline constexpr uint8_t RADIO_SELECT_REPORT_ABORT = 16; // leave the report being played
inline constexpr uint8_t RADIO_SELECT_EVENT_PLAY = 17;   // play a game-alert flash event
inline constexpr uint8_t RADIO_SELECT_EVENT_OVER = 18;   // a flash event is over
inline constexpr uint8_t RADIO_SELECT_EVENT_ABORT = 19;  // abort the flash event being played

// A service's select on the decoder's task: the radio glue's select of the type with the id; when
// the module accepted it the tune state becomes "selected" (bit 0x20 when it changes). TRUE when
// accepted; FALSE also for a handle that is not a decoder.
BOOLEAN DECODER_bServiceSelect(DECODER_OBJECT hDecoder, uint8_t un8SelectType, uint16_t un16Id);

// Commands: TRUE only when the module answered status 0.
// The channel select (0x0280) of a service's select type with the id.
BOOLEAN RADIO_bServiceSelect(DECODER_OBJECT hDecoder, uint8_t un8SelectType, uint16_t un16Id);
// The traffic-and-weather-now market list (0x0420): the market numbers as 16-bit items; a count
// of 0 sends an empty list.
BOOLEAN RADIO_bReportMarketsSet(DECODER_OBJECT hDecoder, const uint16_t* pun16Markets, uint8_t un8Count);
// The game-alert monitor (0x0304) switched on with the favourite teams, each item
// league id << 16 | team id (RADIO_bGameAlertMonitor switches it off).
BOOLEAN RADIO_bGameAlertTeamsSet(DECODER_OBJECT hDecoder, const uint32_t* pun32Teams, uint32_t un32Count);

// ---------------------------------------------------------------------------------------------
// Radio-glue commands of the decoder's tuning, scan, volume and signal monitors
// ---------------------------------------------------------------------------------------------

// Each answers TRUE (or 0) only when the module answered status 0.
// A scan select of that select type (7 start, 8..11 the other commands).
BOOLEAN RADIO_bScanSelect(DECODER_OBJECT hDecoder, uint8_t un8SelectType);
// The scan's select flags (flag A's two bits) with flag B, sent with that select type.
BOOLEAN RADIO_bScanFlagsSet(DECODER_OBJECT hDecoder, uint8_t un8SelectType, uint8_t un8FlagA,
                            uint16_t un16FlagB);
// The scan setting 2..15 in the module's scan record.
BOOLEAN RADIO_bScanSettingSet(DECODER_OBJECT hDecoder, uint8_t un8Setting);
// One status-monitor item (0 signal, 3 signal detail, 18 scan) switched on or off.
BOOLEAN RADIO_bMonitorItem(DECODER_OBJECT hDecoder, uint8_t un8Item, BOOLEAN bOn);
// The volume in dB (-96..24), unmuting; DECODER_VOLUME_MUTE mutes. 0 when the module took it.
KRA_RETURN_CODE_ENUM RADIO_eVolumeSet(DECODER_OBJECT hDecoder, int32_t n32LevelDb);

// ---------------------------------------------------------------------------------------------
// Radio-glue calls of the playback
// ---------------------------------------------------------------------------------------------

// The radio glue's playback commands: a play or pause (variant 2 or 3) and a
// control of kind 0..3 with a value and the variant flag. Results: 0 done, 3 the module refused,
// 1 any other failure.
KRA_RETURN_CODE_ENUM RADIO_ePlaybackCommand(DECODER_OBJECT hDecoder, uint8_t un8Variant);
KRA_RETURN_CODE_ENUM RADIO_ePlaybackControl(DECODER_OBJECT hDecoder, uint8_t un8Kind, int16_t n16Value,
                                            uint8_t un8Flag);
// The glue's playback count of the decoder (0 when none).
uint32_t RADIO_un32PlaybackCount(DECODER_OBJECT hDecoder);
