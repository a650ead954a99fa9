// Test helpers for the device-I/O stand-in: a clock that advances only when slept on, and a
// scratch directory removed with the test.
#pragma once

#include "devio/devio.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

inline bool operator==(const DEVIO_SIM_EVENT_STRUCT& a, const DEVIO_SIM_EVENT_STRUCT& b)
{
    return a.eKind == b.eKind && a.u64Physical == b.u64Physical && a.u64Value == b.u64Value;
}

inline std::ostream& operator<<(std::ostream& os, const DEVIO_SIM_EVENT_STRUCT& e)
{
    static constexpr const char* kKinds[] = {"MAP", "UNMAP", "READ", "WRITE"};
    const auto uKind = static_cast<unsigned>(e.eKind);
    return os << (uKind < std::size(kKinds) ? kKinds[uKind] : "?") << std::hex << " 0x" << e.u64Physical
              << " 0x" << e.u64Value << std::dec;
}

namespace devio_test
{

// A clock under the test's control: time moves only when waitfor sleeps, so a 20-s wait takes
// no real time. onSleep runs after each sleep with the new time.
struct FakeClock
{
    uint64_t u64NowMs = 0;
    std::vector<uint32_t> sleeps;
    std::function<void(uint64_t)> onSleep;
    DEVIO_CLOCK_STRUCT sSeam{&FakeClock::now, &FakeClock::sleep, this};

    static uint64_t now(void* pvCtx) { return static_cast<FakeClock*>(pvCtx)->u64NowMs; }
    static void sleep(void* pvCtx, uint32_t ms)
    {
        auto* psSelf = static_cast<FakeClock*>(pvCtx);
        psSelf->sleeps.push_back(ms);
        psSelf->u64NowMs += ms;
        if (psSelf->onSleep)
        {
            psSelf->onSleep(psSelf->u64NowMs);
        }
    }
    uint64_t sleptMs() const
    {
        uint64_t u64Total = 0;
        for (uint32_t ms : sleeps)
        {
            u64Total += ms;
        }
        return u64Total;
    }
};

// A fresh directory below the temporary directory.
struct ScratchDir
{
    std::filesystem::path path;
    ScratchDir()
    {
        std::string sTemplate = (std::filesystem::temp_directory_path() / "devio-XXXXXX").string();
        if (mkdtemp(sTemplate.data()) != nullptr)
        {
            path = sTemplate;
        }
    }
    ~ScratchDir()
    {
        std::error_code sErr;
        if (!path.empty())
        {
            std::filesystem::remove_all(path, sErr);
        }
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
};

// The accesses logged so far, in order.
inline std::vector<DEVIO_SIM_EVENT_STRUCT> simLog()
{
    const size_t tTotal = devio_sim_log(nullptr, 0);
    std::vector<DEVIO_SIM_EVENT_STRUCT> log(tTotal < DEVIO_SIM_LOG_CAPACITY ? tTotal
                                                                            : DEVIO_SIM_LOG_CAPACITY);
    devio_sim_log(log.data(), log.size());
    return log;
}

// Only the accesses of one kind, in order.
inline std::vector<DEVIO_SIM_EVENT_STRUCT> simLog(DEVIO_SIM_KIND_ENUM eKind)
{
    std::vector<DEVIO_SIM_EVENT_STRUCT> kept;
    for (const DEVIO_SIM_EVENT_STRUCT& sEvent : simLog())
    {
        if (sEvent.eKind == eKind)
        {
            kept.push_back(sEvent);
        }
    }
    return kept;
}

} // namespace devio_test
