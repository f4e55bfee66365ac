/*
 * OstrelRender: composes output frames on a 32-bit canvas (video and image
 * layers, vector shapes, per-character styled text, tables), reads them back,
 * and streams finished frames into an external encoder program's stdin.
 *
 * Conventions of every export below:
 *  - All exports are called from one rendering thread; the engine has no locks.
 *  - Results are int32: 0, OSTREL_E_FAIL or another HRESULT-style code, small
 *    negative step codes for InitBuf and InitMainBuf, and 1 when the work was
 *    already done. Pointer results are null on failure. Drawing exports return
 *    nothing and leave out what cannot be made.
 *  - Pixels are premultiplied B, G, R, A; coordinates are canvas pixels,
 *    y downward, angles in degrees clockwise on screen.
 *  - Host records are packed to 4 bytes; UTF-16 text is char16_t.
 *  - Ignored parameters are pointer-sized (intptr_t) so any placeholder fits.
 *
 * Compiles as C99 and as C++.
 */
#ifndef OSTREL_RENDER_H
#define OSTREL_RENDER_H

#include <stddef.h>
#include <stdint.h>

#if defined(OSTREL_RENDER_BUILD)
#define OSTREL_RENDER_API __attribute__((visibility("default")))
#else
#define OSTREL_RENDER_API
#endif

#ifdef __cplusplus
#define OSTREL_STATIC_ASSERT(c, m) static_assert(c, m)
#else
/* C99 has no _Static_assert: a negative array size fails the build. */
#define OSTREL_SA_JOIN2(a, b) a##b
#define OSTREL_SA_JOIN(a, b) OSTREL_SA_JOIN2(a, b)
#define OSTREL_STATIC_ASSERT(c, m) \
  typedef char OSTREL_SA_JOIN(ostrel_static_assert_, __LINE__)[(c) ? 1 : -1]
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* HRESULT values as 32-bit integers. */
#define OSTREL_S_OK ((int32_t)0)
#define OSTREL_E_FAIL ((int32_t)0x80004005u)
#define OSTREL_E_INVALIDARG ((int32_t)0x80070057u)
#define OSTREL_E_OUTOFMEMORY ((int32_t)0x8007000Eu)

/* ---- Engine start-up, canvas and release --------------------------------- */

/* ---- Upload slots -------------------------------------------------------- */

/* ---- Frame cycle, readback and interop ----------------------------------- */

/* ---- Render log ---------------------------------------------------------- */

/* ---- Bitmap cache -------------------------------------------------------- */

/* ---- Image layer --------------------------------------------------------- */

/* ---- Shape layer --------------------------------------------------------- */

/* ---- Text plate and text layer ------------------------------------------- */

/* ---- Table layer --------------------------------------------------------- */

/* ---- Encoder pipe -------------------------------------------------------- */

#ifdef __cplusplus
}
#endif

#endif /* OSTREL_RENDER_H */
