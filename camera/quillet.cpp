// The rear-view camera's board library.
#include "quillet.h"

#include "devio/devio.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace
{

// ---------------------------------------------------------------------------------------------
// Division: the system-on-chip's registers
// ---------------------------------------------------------------------------------------------

// Pad-multiplexing controller.
constexpr uint64_t kPadCtrlPhysical = 0x020E0000u;
constexpr size_t kPadCtrlBytes = 0x700u;

struct VideoPad
{
    uintptr_t tMuxOffset; // the pad's multiplexer register
    uintptr_t tPadOffset; // the pad's pad-control register
};

// The nine video input pins, in the order they are programmed.
constexpr VideoPad kVideoPads[] = {
    {0x110u, 0x4E0u}, {0x114u, 0x4E4u}, {0x118u, 0x4E8u}, {0x11Cu, 0x4ECu}, {0x120u, 0x4F0u},
    {0x124u, 0x4F4u}, {0x128u, 0x4F8u}, {0x12Cu, 0x4FCu}, {0x130u, 0x500u},
};
constexpr uint32_t kVideoPadMux = 2u;           // alternative function 2: the video input
constexpr uint32_t kVideoPadControl = 0x100B0u; // the video pins' drive, pull and hysteresis

// The decoder's interrupt pin: GPIO function with its software input on.
constexpr uintptr_t kVdecIrqMuxOffset = 0x178u;
constexpr uint32_t kVdecIrqMux = 0x15u;
constexpr uintptr_t kVdecIrqPadOffset = 0x548u;
constexpr uint32_t kVdecIrqPadControl = 0x1B0B0u;

// GPIO banks and their registers.
constexpr size_t kGpioBankBytes = 0x400u;
constexpr uint64_t kGpio2Physical = 0x020A0000u;
constexpr uint64_t kGpio3Physical = 0x020A4000u;
constexpr uintptr_t kGpioDr = 0x00u;      // data
constexpr uintptr_t kGpioGdir = 0x04u;    // direction, 1 = output
constexpr uintptr_t kGpioIcr2 = 0x10u;    // interrupt configuration of pins 16-31
constexpr uintptr_t kGpioImr = 0x14u;     // interrupt mask, 1 = enabled
constexpr uintptr_t kGpioEdgeSel = 0x1Cu; // 1 = interrupt on both edges, overriding ICR

// Interrupt configuration fields: two bits per pin.
constexpr unsigned kIcr2FirstPin = 16u;
constexpr unsigned kIcrBitsPerPin = 2u;
constexpr uint32_t kIcrFieldMask = 0x3u;
constexpr uint32_t kIcrLowLevel = 0x0u; // 00 low level, 01 high level, 10 rising, 11 falling

constexpr unsigned kVdecIrqBank = 3u;
constexpr unsigned kVdecIrqPin = 29u;
constexpr unsigned kReverseBank = 2u;
constexpr unsigned kReversePin = 5u;

constexpr uint32_t u32PinBit(unsigned uPin)
{
    return 1u << uPin;
}
constexpr unsigned uIcr2Shift(unsigned uPin)
{
    return (uPin - kIcr2FirstPin) * kIcrBitsPerPin;
}

// The board numbers GPIO interrupts 160 + 32 x (bank - 1) + pin.
constexpr int kGpioIrqBase = 160;
constexpr int kGpioIrqsPerBank = 32;
constexpr int iGpioIrq(unsigned uBank, unsigned uPin)
{
    return kGpioIrqBase + kGpioIrqsPerBank * static_cast<int>(uBank - 1u) + static_cast<int>(uPin);
}
constexpr int kDecoderIrq = iGpioIrq(kVdecIrqBank, kVdecIrqPin);
constexpr int kReverseIrq = iGpioIrq(kReverseBank, kReversePin);
static_assert(kDecoderIrq == 253 && kReverseIrq == 197);

// The head-unit platform code the camera application expects from this board.
constexpr int kHeadUnitPlatform = 3;

// ---------------------------------------------------------------------------------------------
// Division: the decoder's reset line
// ---------------------------------------------------------------------------------------------

constexpr char kVdecResetPath[] = DEVIO_GPIO_DIR "/VDEC_RST";
constexpr int kVdecResetWaitMs = 20000;
constexpr int kVdecResetPollMs = 0;            // the wait's default polling
constexpr mode_t kVdecResetOpenMode = S_IWUSR; // 0x80; no effect, the file is never created
constexpr char kVdecResetLevel = '1';
static_assert(kVdecResetOpenMode == 0x80);

// ---------------------------------------------------------------------------------------------
// Division: diagnostics
// ---------------------------------------------------------------------------------------------

constexpr int kLevelSetup = 0;  // pad and decoder set-up
constexpr int kLevelUpdate = 1; // reverse-gear input
constexpr int kDebugPrintArg = 16;
constexpr char kTagSetup[] = "RVCAPP";
constexpr char kTagUpdate[] = "RVCAPP:Update";

// ---------------------------------------------------------------------------------------------
// Division: state
// ---------------------------------------------------------------------------------------------

// The kept GPIO2 mapping: 0 before the first request, MAP_DEVICE_FAILED after a failed one.
// The application's threads read it while another may be requesting, hence atomic; it must
// outlive main, hence trivially destructible.
std::atomic<uintptr_t> g_tReverseBank{0};
static_assert(std::is_trivially_destructible_v<decltype(g_tReverseBank)>);

// The errno a failed call left, never 0: a failure must not read as success.
int iFailureErrno()
{
    const int iErr = errno;
    return iErr != 0 ? iErr : EIO;
}

void vSetBits(uintptr_t tRegister, uint32_t u32Bits)
{
    out32(tRegister, in32(tRegister) | u32Bits);
}
void vClearBits(uintptr_t tRegister, uint32_t u32Bits)
{
    out32(tRegister, in32(tRegister) & ~u32Bits);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Division: exports
// ---------------------------------------------------------------------------------------------

int kelvor_video_pad_mux(void)
{
    const uintptr_t tBase = mmap_device_io(kPadCtrlBytes, kPadCtrlPhysical);
    if (tBase == MAP_DEVICE_FAILED)
    {
        const int iErr = iFailureErrno();
        DebugPrint(kLevelSetup, kDebugPrintArg, kTagSetup,
                   "%s:unable to map ctrl module pad base registers (%s)", __func__, strerror(iErr));
        return iErr;
    }
    for (const VideoPad& sPad : kVideoPads)
    {
        out32(tBase + sPad.tMuxOffset, kVideoPadMux);
        out32(tBase + sPad.tPadOffset, kVideoPadControl);
    }
    out32(tBase + kVdecIrqMuxOffset, kVdecIrqMux);
    out32(tBase + kVdecIrqPadOffset, kVdecIrqPadControl);
    (void)munmap_device_io(tBase, kPadCtrlBytes);
    return 0;
}

int kelvor_vdec_gpio_irqreq(void)
{
    const uintptr_t tBase = mmap_device_io(kGpioBankBytes, kGpio3Physical);
    if (tBase == MAP_DEVICE_FAILED)
    {
        const int iErr = iFailureErrno();
        DebugPrint(kLevelSetup, kDebugPrintArg, kTagSetup, "%s:unable to map gpio3 base registers (%s)",
                   __func__, strerror(iErr));
        return iErr;
    }
    vClearBits(tBase + kGpioGdir, u32PinBit(kVdecIrqPin));
    // The decoder drives its interrupt output low until it has been serviced, so pin 29 is
    // level-sensitive, active low: an interrupt raised while the line was masked is still seen
    // when the mask bit is set, which an edge would lose. Only pin 29's two bits change; the
    // neighbouring pins' configurations stay as found. EDGE_SEL is left at its reset value 0,
    // which lets ICR2 decide.
    const uintptr_t tIcr2 = tBase + kGpioIcr2;
    const unsigned uShift = uIcr2Shift(kVdecIrqPin);
    out32(tIcr2, (in32(tIcr2) & ~(kIcrFieldMask << uShift)) | (kIcrLowLevel << uShift));
    vSetBits(tBase + kGpioImr, u32PinBit(kVdecIrqPin));
    (void)munmap_device_io(tBase, kGpioBankBytes);
    return 0;
}

int platformGetDecoderIntNum(void)
{
    return kDecoderIrq;
}

int rvcGetHUPlatform(void)
{
    return kHeadUnitPlatform;
}

int kelvorVdecHwReset(void)
{
    // On the target the path is used as it is; a host's tests may re-root the GPIO directory.
    char acPath[DEVIO_PATH_CAPACITY];
    const int iPathErr = devio_gpio_path(kVdecResetPath, acPath, sizeof acPath);
    if (iPathErr != 0)
    {
        return iPathErr;
    }
    if (waitfor(acPath, kVdecResetWaitMs, kVdecResetPollMs) != 0)
    {
        return iFailureErrno();
    }
    const int iFd = open(acPath, O_WRONLY, kVdecResetOpenMode);
    if (iFd < 0)
    {
        return iFailureErrno();
    }
    const ssize_t tWritten = write(iFd, &kVdecResetLevel, sizeof kVdecResetLevel);
    if (tWritten != static_cast<ssize_t>(sizeof kVdecResetLevel))
    {
        const int iErr = tWritten < 0 ? iFailureErrno() : EIO;
        (void)close(iFd);
        return iErr;
    }
    if (close(iFd) != 0)
    {
        return iFailureErrno();
    }
    return 0;
}

int kelvor_soc_reverse_gpio_irq_req(void)
{
    const uintptr_t tBase = mmap_device_io(kGpioBankBytes, kGpio2Physical);
    g_tReverseBank.store(tBase, std::memory_order_release);
    if (tBase == MAP_DEVICE_FAILED)
    {
        DebugPrint(kLevelUpdate, kDebugPrintArg, kTagUpdate, "Error mapping GPIO Bank \n");
        return static_cast<int>(MAP_DEVICE_FAILED);
    }
    vClearBits(tBase + kGpioGdir, u32PinBit(kReversePin));
    vSetBits(tBase + kGpioEdgeSel, u32PinBit(kReversePin));
    vSetBits(tBase + kGpioImr, u32PinBit(kReversePin));
    return 0;
}

int get_soc_reverse_gpio_value(void)
{
    const uintptr_t tBase = g_tReverseBank.load(std::memory_order_acquire);
    if (tBase == 0 || tBase == MAP_DEVICE_FAILED)
    {
        // Not in reverse is the level that keeps the camera view off; the log says why.
        DebugPrint(kLevelUpdate, kDebugPrintArg, kTagUpdate, "%s:GPIO Bank not mapped\n", __func__);
        return 0;
    }
    return static_cast<int>((in32(tBase + kGpioDr) >> kReversePin) & 1u);
}

int get_reverse_irq_number(void)
{
    return kReverseIrq;
}
