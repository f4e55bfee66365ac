/*
 * OstrelMedia: opens media files with FFmpeg, plays them in real time with
 * sound, fetches frames by number, reads frames in order for export, writes
 * waveform files, transcodes proxy files and lists encoders.
 *
 * Conventions of every export below:
 *  - Results are int32: 0 success, -1 a null context or argument; further
 *    codes are listed per export. Sequential readers return 1 delivered,
 *    0 nothing yet, 2 end of stream.
 *  - Out-pointers may be null; a null out-pointer is skipped.
 *  - Texts are copied into caller buffers with truncation: at most size - 1
 *    bytes and a terminating NUL; a null buffer or size <= 0 receives nothing.
 *  - Pixels are 32-bit B, G, R, A; frame targets have a row pitch of
 *    4 x their registered width.
 *  - Ignored parameters are pointer-sized (intptr_t) so any placeholder fits.
 *
 * Compiles as C99 and as C++.
 */
#ifndef OSTREL_MEDIA_H
#define OSTREL_MEDIA_H

#include <stdint.h>

#if defined(OSTREL_MEDIA_BUILD)
#define OSTREL_MEDIA_API __attribute__((visibility("default")))
#else
#define OSTREL_MEDIA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One opened media file. Opaque to the host. */
typedef struct MediaContext MediaContext;

/* ---- Media context and opening ------------------------------------------ */

/* ---- Log bridge ---------------------------------------------------------- */

/* The host's log function. `line` is "[<thread id>] <message>" without a
 * trailing newline, valid only during the call. Called on whichever library
 * thread logs; calls never overlap. It must not call back into the library in
 * a way that logs. */
typedef void (*LogCallback)(const char* line);

/* Registers the log callback, replacing any earlier one; null unregisters.
 * A non-null callback receives "Log callback registered successfully." on the
 * calling thread before this returns. */
OSTREL_MEDIA_API void SetGlobalLogCallback(LogCallback callback);

/* ---- Frame target slots -------------------------------------------------- */

/* ---- Playback ------------------------------------------------------------ */

/* ---- Random-access frame fetch ------------------------------------------- */

/* ---- Seek-and-prepare and sequential reading ----------------------------- */

/* ---- Waveform file ------------------------------------------------------- */

/* ---- Proxy transcoder ---------------------------------------------------- */

/* ---- Encoder list and version report ------------------------------------- */

#ifdef __cplusplus
}
#endif

#endif /* OSTREL_MEDIA_H */
