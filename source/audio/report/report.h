// Traffic and weather report markets and the report content type. The market list is
// library-wide: the radio's market identifier type lists its built-in markets, the module's
// market table confirms and renames them, and the configuration keeps the confirmed ones as
// "Mkt" tags under "Markets". A report description (type '*') names the market of the report it
// carries; the REPORT table reads that market and walks the list.
#pragma once

#include <cstdint>

#include "audio/audio_seams.h"
#include "core/kra_cdo.h"
#include "core/kra_cid.h"
#include "core/kra_tag.h"
#include "core/kra_types.h"
#include "link/gmd.h"
#include "link/module_cid.h"

// =============================================================================================
// Types and constants
// =============================================================================================

// A market: its abbreviation (the id) and its name.
typedef struct
{
    const char* pacId;   // abbreviation, e.g. "NYC"
    const char* pacName; // name, e.g. "New York"
} MARKET_DESCRIPTOR_STRUCT;

// The type-specific area of a report description; both fields are those of a listed market
// entry (not owned by the description). Default {null, null}.
typedef struct
{
    CID_OBJECT hMarket;                       // the market identifier
    const MARKET_DESCRIPTOR_STRUCT* psMarket; // the market's texts
} REPORT_CONTENT_STRUCT;

static_assert(sizeof(REPORT_CONTENT_STRUCT) <= CDO_TYPE_AREA_SIZE, "report area must fit");

// Called for each confirmed market by REPORT_bIterateMarkets: TRUE goes on.
typedef BOOLEAN (*REPORT_MARKET_ITERATOR)(const char* pacId, const char* pacName, CID_OBJECT hMarket,
                                          void* pvArgument);

// Texts of a market copied from the module before its texts arrived.
inline constexpr const char* REPORT_UNKNOWN_ID = "?";
inline constexpr const char* REPORT_UNKNOWN_NAME = "Unknown";

// Configuration tags.
inline constexpr const char* REPORT_TAG_MARKETS = "Markets";
inline constexpr const char* REPORT_TAG_MARKET = "Mkt";
inline constexpr const char* REPORT_TAG_NAME = "Name";
inline constexpr const char* REPORT_TAG_CID = "CID";
inline constexpr const char* REPORT_TAG_COMPLETE = "MarketListComplete";
inline constexpr const char* REPORT_TAG_RADIO_SPECIFIC = "MarketsRadioSpecific";

// =============================================================================================
// The REPORT table
// =============================================================================================

typedef struct
{
    const char* (*pacMarketId)(CDO_OBJECT hCdo);                                // 0
    const char* (*pacMarketName)(CDO_OBJECT hCdo);                              // 1
    CID_OBJECT (*hMarketCID)(CDO_OBJECT hCdo);                                  // 2
    BOOLEAN (*bIterateMarkets)(REPORT_MARKET_ITERATOR tnFunction, void* pvArg); // 3
    BOOLEAN (*bMarketListComplete)(void);                                       // 4
} REPORT_INTERFACE_STRUCT;

extern const REPORT_INTERFACE_STRUCT REPORT;

// The market id / name / identifier of a report description; null for another content type,
// an invalid handle or a description without market.
const char* REPORT_pacMarketId(CDO_OBJECT hCdo);
const char* REPORT_pacMarketName(CDO_OBJECT hCdo);
CID_OBJECT REPORT_hMarketCID(CDO_OBJECT hCdo);
// Under the list lock calls the function for every confirmed market (from the module's table or
// the configuration) in list order while it returns TRUE. TRUE when the walk ran (also when the
// function stopped it); FALSE for an empty list, a null function or a failed lock.
BOOLEAN REPORT_bIterateMarkets(REPORT_MARKET_ITERATOR tnFunction, void* pvArg);
// TRUE once the module's market table was received completely.
BOOLEAN REPORT_bMarketListComplete(void);

// =============================================================================================
// The market list
// =============================================================================================

// Makes the list; FALSE when one exists or it cannot be made. Run by the report type's start.
BOOLEAN REPORT_bInitialize(void);
// Frees every entry (with its identifier), the replaced ones and the list.
void REPORT_vUninitialize(void);

// Lists a market. The identifier belongs to the list from the call on: it is kept or released,
// also on every failure. With bCopy the texts are copied and the market counts as confirmed;
// without it the descriptor (which must outlive the list) is referred to and the entry is a
// built-in one, shown only once the module or the configuration confirms it. A confirmed entry
// of an equal identifier is kept as it is (TRUE); an unconfirmed one gives way to the new entry,
// which keeps the listed identifier object. FALSE for null arguments, no list or no memory.
BOOLEAN REPORT_bAddMarket(CID_OBJECT hMarket, const MARKET_DESCRIPTOR_STRUCT* psMarket, BOOLEAN bCopy);
// Gives a report description the listed market of an identifier equal to hMarket (the area
// refers to the entry's identifier and texts; the content monitor is told of the change).
// *pbFound (may be null) says whether such a market is listed. TRUE when the area changed.
BOOLEAN REPORT_bSetMarket(CDO_OBJECT hCdo, CID_OBJECT hMarket, BOOLEAN* pbFound);
// Stores the function that makes a market identifier from its number.
void REPORT_vSetCidCreator(CID_OBJECT (*tnCreator)(uint32_t un32Id));
// A market identifier of a number made by the stored creator; null without one.
CID_OBJECT REPORT_hCreateMarketCid(uint32_t un32Id);
// The tags "MarketsRadioSpecific" and "MarketListComplete"; the number of current markets. Null
// (0) without a list or when it cannot be locked.
TAG_OBJECT REPORT_hRadioSpecificTag(void);
TAG_OBJECT REPORT_hCompleteTag(void);
uint16_t REPORT_un16CurrentCount(void);

// Restores the markets kept in the configuration (each as confirmed; a "CID" text that does not
// parse skips its market) and the complete flag, and makes the radio-specific tag. FALSE without
// a list or without the library's configuration tag.
BOOLEAN REPORT_bLoadMarkets(void);
// The module's market table has a new version: every entry becomes unconfirmed, the complete
// flag and the count are cleared and stored, and every "Mkt" tag is removed.
void REPORT_vClearMarkets(void);
// The module's market table is complete: the flag is set and stored, each confirmed market
// whose id is known is written as a "Mkt" tag, and a save is requested.
void REPORT_vMarketListComplete(void);

// =============================================================================================
// Joins made at library start
// =============================================================================================

// The REPORT row's hooks.
void REPORT_vFillCdoServices(CDO_SERVICES_STRUCT* psServices);
// The market slots of the radio's identifier types.
void REPORT_vFillContentServices(VQR_CONTENT_SERVICES_STRUCT* psServices);
// The market slots of global metadata.
void REPORT_vFillGmdServices(GMD_SERVICES_STRUCT* psServices);
// The market-list reset of the channel cache's full refresh.
void REPORT_vFillAudioSeams(AUDIO_SEAMS_STRUCT* psSeams);
