// The sports seek kind: teams (within a league) and whole leagues of the sports data, kept under
// "My Games"; a league alert is held back while a sought team of that event plays.
#include <cstring>
#include <iterator>

#include "audio/channel.h"
#include "audio/seek/seek.h"
#include "audio/seek/seek_kind.h"
#include "audio/sports/league_team_id.h"
#include "audio/sports/sports.h"
#include "core/kra_cm.h"

namespace
{

// Turns teams and leagues from a channel or from the sports data into registered seek items,
// stores them in the configuration and brings them back when the service starts. Calls that need
// the service or an item go through SEEK_ServiceCall or SEEK_ItemLock, which take the decoder's
// lock first. New registrations and restored ones meet in eRegister, which tells them apart by the
// stored tag it is given. The item's kind decides the identifier it is registered under, and so
// also how that identifier is given back. The service's item list is shared state: bAlertFilter
// walks it to weigh a league alert against the team items.
constexpr const char* kacSaveBuffer = "SP_SEEK:CB";
constexpr const char* kacRestoreBuffer = "SP_SEEK:CSTR";
constexpr const char* kacCategoryName = "My Games";
constexpr const char* kacCategoryShortName = "Games";
// The key names are the stored format: eRegister writes them and vRestore looks for the same ones,
// so a changed name leaves existing entries unreadable.
constexpr const char* kacKeyType = "Type";
constexpr const char* kacKeyLeagueCid = "LeagueCID";
constexpr const char* kacKeyTeamCid = "TeamCID";
constexpr const char* kacKeyName = "Name";
constexpr const char* kacKeyAbbrev = "Abbrev";
// Indexed by the kind number, so the order must follow the SP_SEEK_* values, with the unknown
// entry last. The texts are also stored under "Type": if the league text changed, a stored league
// would be read as a team, lack its "TeamCID" and be skipped.
constexpr const char* kacKindNames[] = {"SP_SEEK_TEAM", "SP_SEEK_LEAGUE", "SP_SEEK_UNKNOWN"};
// A stored value above this held a league and a team in one word (league above, team below).
constexpr uint32_t kun32IdMask = 0xFFFF;
constexpr uint32_t kun32LeagueShift = 16;

// The identifier a registration goes under: the league's, or the league-and-team pair (a new
// library identifier the caller releases).
CID_OBJECT hRegistrationCid(uint32_t eKind, CID_OBJECT hLeague, CID_OBJECT hTeam)
{
    if (eKind == SP_SEEK_LEAGUE)
    {
        // Duplicated so that the caller has something of its own to drop for either kind, while
        // hLeague stays with whoever passed it.
        return hLeague != nullptr ? CID_hDuplicate(hLeague) : nullptr;
    }
    // A team is only registered together with its league; with either half missing there is no
    // identifier, which callers take as "cannot be registered".
    if (hLeague == nullptr || hTeam == nullptr)
    {
        return nullptr;
    }
    const LEAGUE_TEAM_ID_STRUCT sPair = {hLeague, hTeam};
    return CID_hCreate(CID_LEAGUE_TEAM_ID, &sPair);
}

// Counterpart of hRegistrationCid; it must get the same kind, because the kind alone tells which
// of the two ways of giving back applies. Null is accepted.
void vDropCid(CID_OBJECT hCid, uint32_t eKind)
{
    if (hCid != nullptr)
    {
        // The league's is an own duplicate, the pair a library identifier.
        if (eKind == SP_SEEK_LEAGUE)
        {
            CID_vDestroy(hCid);
        }
        else
        {
            CID_vRelease(hCid);
        }
    }
}

// Registers an item {kind, league, team} with its texts. With a tag the item is restored from it
// (nothing written); without, it is stored with its keys and saved.
KRA_RETURN_CODE_ENUM eRegister(SEEK_SERVICE_STRUCT* psService, uint32_t eKind, CID_OBJECT hLeague,
                               CID_OBJECT hTeam, STRING_OBJECT hName, STRING_OBJECT hAbbrev,
                               uint8_t un8Enabled, TAG_OBJECT hRestoredFrom, SEEK_REG_ITEM_OBJECT* phItem)
{
    CID_OBJECT hCid = hRegistrationCid(eKind, hLeague, hTeam);
    if (hCid == nullptr)
    {
        return SEEK_RESULT_ERROR;
    }
    KRA_RETURN_CODE_ENUM eResult = SEEK_RESULT_ERROR;
    // A league item gets a null team even if the caller passed one, so hCidB is set for team items
    // only. When no item comes back, eResult holds the reason, both branches below are skipped and
    // only the identifier is dropped.
    SEEK_REG_ITEM_STRUCT* psItem = SEEK_psNewItem(
        psService, hCid, un8Enabled, {eKind, hLeague, eKind == SP_SEEK_TEAM ? hTeam : nullptr}, &eResult);
    if (psItem != nullptr && hRestoredFrom != nullptr)
    {
        // Set before registering, because a failed SEEK_eRegisterItem destroys the item and it
        // must not be touched afterwards. With the tag set the item counts as stored, so later
        // writes of "Enabled" go to this tag.
        psItem->hTag = hRestoredFrom;
        eResult = SEEK_eRegisterItem(psItem, hCid, hName, hAbbrev);
    }
    else if (psItem != nullptr)
    {
        // Set again so that a missing text below ends in an error, whatever SEEK_psNewItem left
        // here.
        eResult = SEEK_RESULT_ERROR;
        // The pair's own text form holds handles of this process: league and team go apart.
        STRING_OBJECT hType = STRING_hCreate(kacKindNames[eKind], 0);
        // League and team can share one scratch buffer because each text becomes a STRING of its
        // own before the buffer is used again.
        STRING_OBJECT hLeagueText = SEEK_hCidText(hLeague, kacSaveBuffer);
        STRING_OBJECT hTeamText = eKind == SP_SEEK_TEAM ? SEEK_hCidText(hTeam, kacSaveBuffer) : nullptr;
        // A null value leaves its key out. That is how a league item comes to have no "TeamCID",
        // and how a missing name or abbreviation is passed over.
        const SEEK_KEY_STRUCT asKeys[] = {
            {SEEK_TAG_ENABLED, un8Enabled != 0 ? CM_hTrueString() : CM_hFalseString()},
            {kacKeyType, hType},
            {kacKeyLeagueCid, hLeagueText},
            {kacKeyTeamCid, hTeamText},
            {kacKeyName, hName},
            {kacKeyAbbrev, hAbbrev},
        };
        // Since null values are silently left out, a text that could not be made has to be caught
        // here; otherwise an entry without its type or identifiers would be stored and could not
        // be restored properly.
        if (hType == nullptr || hLeagueText == nullptr || (eKind == SP_SEEK_TEAM && hTeamText == nullptr))
        {
            // The item is not registered yet, so it is destroyed here. In the other branch
            // SEEK_eRegisterAndStore takes care of it on failure.
            SEEK_REG_ITEM_vDestroy(psItem);
        }
        else
        {
            eResult = SEEK_eRegisterAndStore(psItem, hCid, hName, hAbbrev, asKeys, std::size(asKeys), phItem);
        }
        // The tag took copies of the values, so the texts made here are done with on both paths.
        // hName and hAbbrev belong to the caller and are left alone.
        SEEK_vDestroyStrings({hType, hLeagueText, hTeamText});
    }
    vDropCid(hCid, eKind);
    return eResult;
}

// A stored sports identifier, its value cut to the league's or the team's part; null when absent,
// of another type or malformed.
CID_OBJECT hReadId(TAG_OBJECT hChild, const char* pacKey, bool bLeague)
{
    CID_OBJECT hCid = SEEK_hReadCid(hChild, pacKey, kacRestoreBuffer);
    if (hCid == nullptr)
    {
        return nullptr;
    }
    uint32_t un32Value = 0;
    // The value must be exactly four bytes long, as it is read into a 32-bit word and split by
    // shift and mask below.
    if (CID_eType(hCid) != CID_VQR_SPORTS_ID || CID_n32GetValue(hCid, &un32Value) != sizeof(un32Value))
    {
        CID_vRelease(hCid);
        return nullptr;
    }
    // Splits a combined value: 0x00030012 gives 0x0003 for the league (shifted down by 16) and
    // 0x0012 for the team (masked with 0xFFFF). A value up to 0xFFFF is a single identifier
    // already and stays as it is.
    if (un32Value > kun32IdMask)
    {
        const uint32_t un32Part = bLeague ? un32Value >> kun32LeagueShift : un32Value & kun32IdMask;
        (void)CID_bModify(&hCid, &un32Part);
    }
    return hCid;
}

// The league and team of the sports data with the identifiers (team null for a league item).
struct FIND_STRUCT
{
    CID_OBJECT hLeagueCid; // looked for
    CID_OBJECT hTeamCid;   // looked for (null: none)
    LEAGUE_OBJECT hLeague; // found, else null
    TEAM_OBJECT hTeam;     // found, else null
};

// Looks up the league first, then the team among that league's teams only. The caller must set
// both result fields to null beforehand, since null is what stands for "not found".
void vFind(FIND_STRUCT* psFind)
{
    (void)LEAGUE_bIterateUnlocked(
        [](LEAGUE_OBJECT hLeague, void* pvFind) -> BOOLEAN
        {
            auto* ps = static_cast<FIND_STRUCT*>(pvFind);
            // CID_n16Equal gives 0 for a match, so nonzero means go on: TRUE continues the walk,
            // FALSE ends it at the first hit.
            if (CID_n16Equal(LEAGUE_hCID(hLeague), ps->hLeagueCid) != 0)
            {
                return TRUE;
            }
            ps->hLeague = hLeague;
            return FALSE;
        },
        psFind);
    // A league item is finished here, and without the league there is no team list to search.
    if (psFind->hLeague == nullptr || psFind->hTeamCid == nullptr)
    {
        return;
    }
    (void)TEAM_bIterateUnlocked(
        LEAGUE_hTeams(psFind->hLeague),
        [](TEAM_OBJECT hTeam, void* pvFind) -> BOOLEAN
        {
            auto* ps = static_cast<FIND_STRUCT*>(pvFind);
            if (CID_n16Equal(TEAM_hCID(hTeam), ps->hTeamCid) != 0)
            {
                return TRUE;
            }
            ps->hTeam = hTeam;
            return FALSE;
        },
        psFind);
}

// Rebuilds one item from its stored tag. An entry without a readable "Enabled" or without the
// identifiers its kind needs is skipped; it has no way to report this, so the remaining entries
// are still visited.
void vRestore(SEEK_SERVICE_STRUCT* psService, TAG_OBJECT hChild)
{
    uint8_t un8Enabled = 0;
    if (!SEEK_bReadEnabled(hChild, &un8Enabled))
    {
        return;
    }
    STRING_OBJECT hType = SEEK_hReadKey(hChild, kacKeyType);
    // Only the exact league text makes a league; a missing or different type is taken as a team,
    // which then needs a valid "TeamCID" below.
    const uint32_t eKind =
        hType != nullptr && std::strcmp(STRING_pacCStr(hType), kacKindNames[SP_SEEK_LEAGUE]) == 0
            ? SP_SEEK_LEAGUE
            : SP_SEEK_TEAM;
    SEEK_vDestroyStrings({hType});
    CID_OBJECT hLeague = hReadId(hChild, kacKeyLeagueCid, true);
    CID_OBJECT hTeam = eKind == SP_SEEK_TEAM ? hReadId(hChild, kacKeyTeamCid, false) : nullptr;
    STRING_OBJECT hName = SEEK_hReadKey(hChild, kacKeyName);
    STRING_OBJECT hAbbrev = SEEK_hReadKey(hChild, kacKeyAbbrev);
    if (hLeague != nullptr && (eKind == SP_SEEK_LEAGUE || hTeam != nullptr))
    {
        // The current league and team are looked up only to refresh the texts. An item whose team
        // or league is not in the sports data is still restored, with its stored texts.
        FIND_STRUCT sFind = {hLeague, hTeam, nullptr, nullptr};
        vFind(&sFind);
        STRING_OBJECT hNowName =
            eKind == SP_SEEK_LEAGUE ? LEAGUE_hName(sFind.hLeague) : TEAM_hName(sFind.hTeam);
        STRING_OBJECT hNowAbbrev =
            eKind == SP_SEEK_LEAGUE ? LEAGUE_hAbbreviation(sFind.hLeague) : TEAM_hAbbreviation(sFind.hTeam);
        const bool bFound = eKind == SP_SEEK_LEAGUE ? sFind.hLeague != nullptr : sFind.hTeam != nullptr;
        // Both current texts must exist before either is replaced, so name and abbreviation change
        // together and a null never overwrites a stored text.
        if (bFound && hNowName != nullptr && hNowAbbrev != nullptr &&
            (!SEEK_bSameText(hName, hNowName) || !SEEK_bSameText(hAbbrev, hNowAbbrev)))
        {
            // The sports data renamed it since: the item keeps their texts.
            (void)SEEK_bWriteKey(hChild, kacKeyName, hNowName, FALSE);
            (void)SEEK_bWriteKey(hChild, kacKeyAbbrev, hNowAbbrev, FALSE);
            // The stored texts are freed before their variables are reused. The current ones
            // belong to the sports data, so duplicates are taken, which the clean-up at the end
            // can destroy like the originals.
            SEEK_vDestroyStrings({hName, hAbbrev});
            hName = STRING_hDuplicate(hNowName);
            hAbbrev = STRING_hDuplicate(hNowAbbrev);
        }
        (void)eRegister(psService, eKind, hLeague, hTeam, hName, hAbbrev, un8Enabled, hChild, nullptr);
    }
    // Reached with or without a registration. The item holds its own copies of the identifiers, so
    // the ones read here are released in both cases.
    SEEK_vReleaseCids({hLeague, hTeam});
    SEEK_vDestroyStrings({hName, hAbbrev});
}

BOOLEAN bStart(SEEK_SERVICE_STRUCT* psService)
{
    // Only a category that cannot be made fails the start; a stored item that does not come back
    // does not.
    return SEEK_bStartInCategory(psService, SP_SEEK_CATEGORY_FLAGS, kacCategoryName, kacCategoryShortName,
                                 vRestore);
}

// Team alerts pass once the common checks do. A league alert also needs that no enabled team item
// matches a team on the channel: with a league and one of its teams both sought, that team's game
// raises the team's alert and the league's is dropped.
BOOLEAN bAlertFilter(SEEK_SERVICE_STRUCT* psService, CAL_ALERT_OBJECT hAlert)
{
    SEEK_REG_ITEM_STRUCT* psItem = SEEK_psAlertingItem(psService, hAlert);
    if (psItem == nullptr)
    {
        return FALSE;
    }
    if (psItem->sContent.eKind == SP_SEEK_TEAM)
    {
        return TRUE;
    }
    // The listener hears of a sought team of this event already.
    KRA_OBJECT hChannel = CAL_ALERT_hChannel(hAlert);
    CDO_OBJECT hCdo = hChannel != nullptr ? CHANNEL_hCDO(hChannel) : nullptr;
    // A channel without content, or with content other than sports, counts as zero teams, so the
    // loop is skipped and the league alert passes.
    const uint8_t un8Teams = hCdo != nullptr && CDO_eType(hCdo) == CDO_SPORTS ? SPORTS_un8NumTeams(hCdo) : 0;
    for (uint8_t un8 = 0; un8 < un8Teams; ++un8)
    {
        CID_OBJECT hTeam = TEAM_hCID(SPORTS_hTeam(hCdo, un8));
        for (const SEEK_REG_ITEM_STRUCT* ps = psService->psItems; hTeam != nullptr && ps != nullptr;
             ps = ps->psNext)
        {
            // Only a registered and enabled team item may hold the league alert back. A disabled
            // one gets no alert through this filter itself, so counting it would leave the
            // listener with none.
            if (ps->hContent != nullptr && ps->un8Enabled != 0 && ps->sContent.eKind == SP_SEEK_TEAM &&
                ps->sContent.hCidB != nullptr && CID_n16Equal(ps->sContent.hCidB, hTeam) == 0)
            {
                return FALSE;
            }
        }
    }
    return TRUE;
}

// Destroys the item's own copies and clears the fields, so a second call finds nothing to free.
// League items have no second identifier, hence the null check.
void vReleaseItemContent(SEEK_REG_ITEM_STRUCT* psItem)
{
    for (CID_OBJECT* phCid : {&psItem->sContent.hCidA, &psItem->sContent.hCidB})
    {
        if (*phCid != nullptr)
        {
            CID_vDestroy(*phCid);
            *phCid = nullptr;
        }
    }
    psItem->sContent.eKind = SP_SEEK_UNKNOWN;
}

// Both levels print the same text: kind and league, followed by the team for a team item. Returns
// the characters printed, or -1 without an item or file.
int32_t n32PrintItem(SEEK_REG_ITEM_STRUCT* psItem, OSAL_FILE_OBJECT hFile, uint8_t /*un8Level*/)
{
    if (psItem == nullptr || hFile == nullptr)
    {
        return -1;
    }
    int32_t n32Sum = 0;
    SEEK_vCount(&n32Sum, OSAL_iPrintf(hFile, "%s League Id ", SP_SEEK_pacKindName(psItem->sContent.eKind)));
    SEEK_vCount(&n32Sum, CID_n32Print(psItem->sContent.hCidA, hFile));
    if (psItem->sContent.eKind == SP_SEEK_TEAM)
    {
        SEEK_vCount(&n32Sum, OSAL_iPrintf(hFile, " Team Id "));
        SEEK_vCount(&n32Sum, CID_n32Print(psItem->sContent.hCidB, hFile));
    }
    return n32Sum;
}

// Enabling a team or league waits for the next change on a channel.
BOOLEAN bItemOption(SEEK_REG_ITEM_STRUCT* /*psItem*/)
{
    return FALSE;
}

// The sports content of a channel; null without (10 no channel in *peResult).
CDO_OBJECT hSportsOf(DECODER_OBJECT hDecoder, int16_t n16ChannelId, KRA_RETURN_CODE_ENUM* peResult)
{
    // Two different nulls leave here: no channel content sets the bad-argument result, while
    // content that is not sports leaves success. Callers therefore check the result first and the
    // handle second.
    CDO_OBJECT hCdo = SEEK_hChannelCdo(hDecoder, n16ChannelId);
    *peResult = hCdo != nullptr ? SEEK_RESULT_SUCCESS : SEEK_RESULT_BAD_ARGUMENT;
    return hCdo != nullptr && CDO_eType(hCdo) == CDO_SPORTS ? hCdo : nullptr;
}

KRA_RETURN_CODE_ENUM eRegisterTeam(SEEK_SERVICE_STRUCT* psService, CID_OBJECT hLeague, TEAM_OBJECT hTeam,
                                   SEEK_REG_ITEM_OBJECT* phItem)
{
    // Checked before eRegister so that a team without an identifier is reported as a bad argument
    // instead of the general error. The new item starts enabled and, having no tag, is stored.
    CID_OBJECT hTeamCid = TEAM_hCID(hTeam);
    return hLeague == nullptr || hTeamCid == nullptr
               ? SEEK_RESULT_BAD_ARGUMENT
               : eRegister(psService, SP_SEEK_TEAM, hLeague, hTeamCid, TEAM_hName(hTeam),
                           TEAM_hAbbreviation(hTeam), 1, nullptr, phItem);
}

KRA_RETURN_CODE_ENUM eRegisterLeague(SEEK_SERVICE_STRUCT* psService, LEAGUE_OBJECT hLeague,
                                     SEEK_REG_ITEM_OBJECT* phItem)
{
    // Same steps as for a team, with the league's own identifier and texts and no team.
    CID_OBJECT hLeagueCid = LEAGUE_hCID(hLeague);
    return hLeagueCid == nullptr
               ? SEEK_RESULT_BAD_ARGUMENT
               : eRegister(psService, SP_SEEK_LEAGUE, hLeagueCid, nullptr, LEAGUE_hName(hLeague),
                           LEAGUE_hAbbreviation(hLeague), 1, nullptr, phItem);
}

} // namespace

// Filled by position, so the order must match the descriptor's fields. The two nulls are vStop and
// n32Print.
const SEEK_KIND_DESCRIPTOR_STRUCT SP_SEEK_DESCRIPTOR = {
    SEEK_SERVICE_SPORTS,
    {bStart, nullptr, nullptr, bAlertFilter},
    {vReleaseItemContent, n32PrintItem, bItemOption},
};

const char* SP_SEEK_pacKindName(uint32_t eKind)
{
    // Any number from SP_SEEK_UNKNOWN upwards is mapped to the last name, which keeps the index
    // inside the table. Released items print that name too.
    return kacKindNames[eKind < SP_SEEK_UNKNOWN ? eKind : SP_SEEK_UNKNOWN];
}

// Tells whether the league or team now on a channel is registered. Content that cannot be sought
// is not an error: the call succeeds and the status says "not available".
KRA_RETURN_CODE_ENUM SP_SEEK_eRegisteredStatus(DECODER_OBJECT hDecoder, int16_t n16ChannelId,
                                               uint32_t* peStatus, uint32_t eKind, uint8_t un8TeamIndex)
{
    if (peStatus == nullptr || eKind >= SP_SEEK_UNKNOWN)
    {
        return SEEK_RESULT_BAD_ARGUMENT;
    }
    // The lock is held until oCall goes out of scope, so the content, league and team handles
    // below are fetched and used under it.
    SEEK_ServiceCall oCall(hDecoder, SEEK_SERVICE_SPORTS);
    SEEK_SERVICE_STRUCT* psService = oCall.ps();
    KRA_RETURN_CODE_ENUM eResult = oCall.eResult();
    if (psService == nullptr)
    {
        return eResult;
    }
    CDO_OBJECT hCdo = hSportsOf(hDecoder, n16ChannelId, &eResult);
    if (eResult != SEEK_RESULT_SUCCESS)
    {
        return eResult;
    }
    CID_OBJECT hLeague = hCdo != nullptr ? LEAGUE_hCID(SPORTS_hLeague(hCdo)) : nullptr;
    // An index beyond the teams gives null: with two teams, index 2 makes a team query "not
    // available", while a league query never looks at the team.
    CID_OBJECT hTeam = hCdo != nullptr && un8TeamIndex < SPORTS_un8NumTeams(hCdo)
                           ? TEAM_hCID(SPORTS_hTeam(hCdo, un8TeamIndex))
                           : nullptr;
    CID_OBJECT hCid = hRegistrationCid(eKind, hLeague, hTeam);
    *peStatus = hCid == nullptr                                    ? SEEK_STATUS_NOT_AVAILABLE
                : CAL_bIsRegistered(psService->hCal, hCid) == TRUE ? SEEK_STATUS_REGISTERED
                                                                   : SEEK_STATUS_NOT_REGISTERED;
    vDropCid(hCid, eKind);
    return SEEK_RESULT_SUCCESS;
}

// Registers what a channel is playing. Unlike the status query, it reports missing sports content,
// league or team as SEEK_RESULT_NO_CONTENT. The team index matters for the team kind only.
KRA_RETURN_CODE_ENUM SP_SEEK_eRegisterChannelContent(DECODER_OBJECT hDecoder, int16_t n16ChannelId,
                                                     uint32_t eKind, SEEK_REG_ITEM_OBJECT* phItem,
                                                     uint8_t un8TeamIndex)
{
    if (eKind >= SP_SEEK_UNKNOWN || phItem == nullptr)
    {
        return SEEK_RESULT_BAD_ARGUMENT;
    }
    *phItem = nullptr;
    SEEK_ServiceCall oCall(hDecoder, SEEK_SERVICE_SPORTS);
    SEEK_SERVICE_STRUCT* psService = oCall.ps();
    KRA_RETURN_CODE_ENUM eResult = oCall.eResult();
    if (psService == nullptr)
    {
        return eResult;
    }
    CDO_OBJECT hCdo = hSportsOf(hDecoder, n16ChannelId, &eResult);
    if (eResult != SEEK_RESULT_SUCCESS)
    {
        return eResult;
    }
    LEAGUE_OBJECT hLeague = hCdo != nullptr ? SPORTS_hLeague(hCdo) : nullptr;
    // Also covers content that is not sports, where hCdo is null; past this point hCdo is valid
    // and can be asked for its teams.
    if (hLeague == nullptr)
    {
        return SEEK_RESULT_NO_CONTENT;
    }
    if (eKind == SP_SEEK_LEAGUE)
    {
        return eRegisterLeague(psService, hLeague, phItem);
    }
    TEAM_OBJECT hTeam = un8TeamIndex < SPORTS_un8NumTeams(hCdo) ? SPORTS_hTeam(hCdo, un8TeamIndex) : nullptr;
    return hTeam == nullptr ? SEEK_RESULT_NO_CONTENT
                            : eRegisterTeam(psService, LEAGUE_hCID(hLeague), hTeam, phItem);
}

// The league comes as an identifier but the team as an object, whose identifier and texts are read
// once the lock is held. *phItem is null after any failure beyond the argument check.
KRA_RETURN_CODE_ENUM SP_SEEK_eRegisterTeam(DECODER_OBJECT hDecoder, CID_OBJECT hLeague, TEAM_OBJECT hTeam,
                                           SEEK_REG_ITEM_OBJECT* phItem)
{
    if (hLeague == nullptr || hTeam == nullptr || phItem == nullptr)
    {
        return SEEK_RESULT_BAD_ARGUMENT;
    }
    *phItem = nullptr;
    SEEK_ServiceCall oCall(hDecoder, SEEK_SERVICE_SPORTS);
    SEEK_SERVICE_STRUCT* psService = oCall.ps();
    KRA_RETURN_CODE_ENUM eResult = oCall.eResult();
    return psService == nullptr ? eResult : eRegisterTeam(psService, hLeague, hTeam, phItem);
}

KRA_RETURN_CODE_ENUM SP_SEEK_eRegisterLeague(DECODER_OBJECT hDecoder, LEAGUE_OBJECT hLeague,
                                             SEEK_REG_ITEM_OBJECT* phItem)
{
    if (hLeague == nullptr || phItem == nullptr)
    {
        return SEEK_RESULT_BAD_ARGUMENT;
    }
    *phItem = nullptr;
    SEEK_ServiceCall oCall(hDecoder, SEEK_SERVICE_SPORTS);
    SEEK_SERVICE_STRUCT* psService = oCall.ps();
    KRA_RETURN_CODE_ENUM eResult = oCall.eResult();
    // oCall outlives this call, so the item is created, registered and stored under one hold of
    // the decoder's lock.
    return psService == nullptr ? eResult : eRegisterLeague(psService, hLeague, phItem);
}

STRING_OBJECT SP_SEEK_hName(SEEK_REG_ITEM_OBJECT hItem)
{
    SEEK_ItemLock oLock(hItem);
    // eRegister hands the name over as the artist text, so it is read back from there. An item of
    // another kind gives null, as its artist text is no team or league name.
    return SEEK_psItemOf(hItem, SEEK_SERVICE_SPORTS) != nullptr ? CAL_CONTENT_hArtistText(hItem) : nullptr;
}

STRING_OBJECT SP_SEEK_hAbbrev(SEEK_REG_ITEM_OBJECT hItem)
{
    SEEK_ItemLock oLock(hItem);
    // The abbreviation was registered as the title text.
    return SEEK_psItemOf(hItem, SEEK_SERVICE_SPORTS) != nullptr ? CAL_CONTENT_hTitleText(hItem) : nullptr;
}

CID_OBJECT SP_SEEK_hLeagueCID(SEEK_REG_ITEM_OBJECT hItem)
{
    SEEK_ItemLock oLock(hItem);
    const SEEK_REG_ITEM_STRUCT* psItem = SEEK_psItemOf(hItem, SEEK_SERVICE_SPORTS);
    // This is the item's own identifier, not a copy: the caller must not release it, and it is
    // gone once the item's content is released.
    return psItem != nullptr ? psItem->sContent.hCidA : nullptr;
}

CID_OBJECT SP_SEEK_hTeamCID(SEEK_REG_ITEM_OBJECT hItem)
{
    SEEK_ItemLock oLock(hItem);
    const SEEK_REG_ITEM_STRUCT* psItem = SEEK_psItemOf(hItem, SEEK_SERVICE_SPORTS);
    // Null for a league item as well, so null alone does not mean the handle is invalid;
    // SP_SEEK_eKind tells the two apart. The identifier stays the item's.
    return psItem != nullptr ? psItem->sContent.hCidB : nullptr;
}

uint32_t SP_SEEK_eKind(SEEK_REG_ITEM_OBJECT hItem)
{
    SEEK_ItemLock oLock(hItem);
    const SEEK_REG_ITEM_STRUCT* psItem = SEEK_psItemOf(hItem, SEEK_SERVICE_SPORTS);
    // SP_SEEK_UNKNOWN stands for a handle that carries no live sports item.
    return psItem != nullptr ? psItem->sContent.eKind : SP_SEEK_UNKNOWN;
}
