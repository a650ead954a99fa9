// Subscription notices of a decoder.
#include "audio/audio_api.h"

void SUBSCRIPTION_vEvaluate(SUBSCRIPTION_OBJECT /*hNotices*/)
{
    // Least behaviour until subscription notices land: there are none.
}

void SUBSCRIPTION_vTunedChannel(SUBSCRIPTION_OBJECT /*hNotices*/, KRA_OBJECT /*hChannel*/,
                                BOOLEAN /*bFirstTune*/)
{
    // Least behaviour until subscription notices land: there are none.
}

void SUBSCRIPTION_vArmContentTrigger(SUBSCRIPTION_OBJECT /*hNotices*/)
{
    // Least behaviour until subscription notices land: there are none.
}

void SUBSCRIPTION_vContentChanged(SUBSCRIPTION_OBJECT /*hNotices*/)
{
    // Least behaviour until subscription notices land: there are none.
}

void SUBSCRIPTION_vNoticeTimerExpired(SUBSCRIPTION_OBJECT /*hNotices*/)
{
    // Least behaviour until subscription notices land: there are none.
}
