// The rear-view camera's board library: pad multiplexing of the video decoder's pins, the
// decoder's and the reverse-gear input's interrupt lines, the decoder's reset, the reverse-gear
// level, and the interrupt numbers and platform code the camera application asks for.
//
// The loading application must supply DebugPrint; this library only calls it.
#pragma once

#define QUILLET_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C"
{
#endif

    // Supplied by the loading application: a diagnostic line of the given level, with the fixed second
    // argument 16, a tag and a printf-style text.
    void DebugPrint(int level, int n, const char* tag, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    // Sets the multiplexing and pad control of the nine video input pins and of the decoder's
    // interrupt pin.
    //
    // Returns 0, or the errno of the failed mapping of the pad-multiplexing controller (logged at
    // level 0, tag "RVCAPP"); EIO when the mapping failed without an errno.
    QUILLET_API int kelvor_video_pad_mux(void);

    // Makes the decoder's interrupt line (GPIO3 pin 29) an input that raises its interrupt while the
    // line is low, and unmasks it.
    //
    // Returns 0, or the errno of the failed mapping of GPIO3 (logged at level 0, tag "RVCAPP");
    // EIO when the mapping failed without an errno.
    QUILLET_API int kelvor_vdec_gpio_irqreq(void);

    // Returns the decoder's interrupt number, 253. Touches no hardware.
    QUILLET_API int platformGetDecoderIntNum(void);

    // Returns the head-unit platform code, 3. Touches no hardware.
    QUILLET_API int rvcGetHUPlatform(void);

    // Resets the decoder by writing "1" to its GPIO device file "/dev/gpio/VDEC_RST", waiting up to
    // 20000 ms for the file to appear. Nothing is logged.
    //
    // Returns 0, or:
    //   ETIMEDOUT     the device file did not appear within 20000 ms (nothing is written).
    //   EIO           the write took no byte without an errno, or a call failed without an errno.
    //   ENAMETOOLONG  the device path does not fit a path buffer.
    //   any           the errno of the failed wait, open, write or close (the file is closed
    //                 after a failed write).
    QUILLET_API int kelvorVdecHwReset(void);

    // Maps GPIO2 and keeps the mapping (until the process ends), then makes the reverse-gear input
    // (GPIO2 pin 5) an input with an interrupt on both edges, unmasked. A second call maps again and
    // keeps the new mapping; the earlier one stays mapped.
    //
    // Returns 0, or -1 (the failed mapping value MAP_DEVICE_FAILED as an int) when GPIO2 cannot be
    // mapped (logged at level 1, tag "RVCAPP:Update"); the reverse-gear level then reads 0.
    QUILLET_API int kelvor_soc_reverse_gpio_irq_req(void);

    // Returns the level of the reverse-gear input, 0 or 1, through the kept GPIO2 mapping. Before a
    // successful kelvor_soc_reverse_gpio_irq_req (none yet, or the last one failed) it reads no
    // hardware, logs at level 1 (tag "RVCAPP:Update") and returns 0.
    QUILLET_API int get_soc_reverse_gpio_value(void);

    // Returns the reverse-gear input's interrupt number, 197. Touches no hardware.
    QUILLET_API int get_reverse_irq_number(void);

#ifdef __cplusplus
}
#endif
