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

/* Plate styles of TextPlateRecord.style; any other value draws no plate. */
#define OSTREL_PLATE_BOX 0         /* rectangle; frame around it */
#define OSTREL_PLATE_ROUNDED_BOX 1 /* rounded rectangle (radius); rounded frame */
#define OSTREL_PLATE_BARS 2        /* rectangle; one bar above, one below */
#define OSTREL_PLATE_SLANTED 3     /* parallelogram, top edge `radius` px right of the bottom */
#define OSTREL_PLATE_BRACKETS 4    /* parallelogram; slanted bars 15 px left and right */

/*
 * TextPlateRecord: the box a text layer draws behind its characters, 116
 * bytes inside TextLayerRecord. Coordinates are the text layer's canvas
 * pixels before its rotation; the box and every size are rounded to whole
 * pixels (halves away from zero). Fill alpha = alpha x fillOpacity, border
 * alpha = alpha; borders lie wholly outside the box.
 */
#pragma pack(push, 4)
typedef struct TextPlateRecord {
  int32_t enabled;     /* 0: no plate */
  float alpha;         /* border alpha, and a factor of the fill alpha */
  float fillR, fillG, fillB;
  float fillOpacity;   /* second factor of the fill alpha; no fill unless > 0 */
  float borderR, borderG, borderB;
  int32_t reserved0;   /* not read */
  float borderWidth;   /* border thickness; none when it rounds to 0 */
  int32_t style;       /* OSTREL_PLATE_* */
  float radius;        /* corner radius (rounded box) or slant (slanted, brackets) */
  uint8_t reserved1[48]; /* not read */
  float x, y;          /* left and top edge of the box */
  float width, height;
} TextPlateRecord;
#pragma pack(pop)

OSTREL_STATIC_ASSERT(offsetof(TextPlateRecord, enabled) == 0, "TextPlateRecord.enabled");
OSTREL_STATIC_ASSERT(offsetof(TextPlateRecord, alpha) == 4, "TextPlateRecord.alpha");
OSTREL_STATIC_ASSERT(offsetof(TextPlateRecord, fillR) == 8, "TextPlateRecord.fillR");
OSTREL_STATIC_ASSERT(offsetof(TextPlateRecord, fillG) == 12, "TextPlateRecord.fillG");
OSTREL_STATIC_ASSERT(offsetof(TextPlateRecord, fillB) == 16, "TextPlateRecord.fillB");
OSTREL_STATIC_ASSERT(offsetof(TextPlateRecord, fillOpacity) == 20, "TextPlateRecord.fillOpacity");
OSTREL_STATIC_ASSERT(offsetof(TextPlateRecord, borderR) == 24, "TextPlateRecord.borderR");
OSTREL_STATIC_ASSERT(offsetof(TextPlateRecord, borderG) == 28, "TextPlateRecord.borderG");
OSTREL_STATIC_ASSERT(offsetof(TextPlateRecord, borderB) == 32, "TextPlateRecord.borderB");
OSTREL_STATIC_ASSERT(offsetof(TextPlateRecord, reserved0) == 36, "TextPlateRecord.reserved0");
OSTREL_STATIC_ASSERT(offsetof(TextPlateRecord, borderWidth) == 40, "TextPlateRecord.borderWidth");
OSTREL_STATIC_ASSERT(offsetof(TextPlateRecord, style) == 44, "TextPlateRecord.style");
OSTREL_STATIC_ASSERT(offsetof(TextPlateRecord, radius) == 48, "TextPlateRecord.radius");
OSTREL_STATIC_ASSERT(offsetof(TextPlateRecord, reserved1) == 52, "TextPlateRecord.reserved1");
OSTREL_STATIC_ASSERT(offsetof(TextPlateRecord, x) == 100, "TextPlateRecord.x");
OSTREL_STATIC_ASSERT(offsetof(TextPlateRecord, y) == 104, "TextPlateRecord.y");
OSTREL_STATIC_ASSERT(offsetof(TextPlateRecord, width) == 108, "TextPlateRecord.width");
OSTREL_STATIC_ASSERT(offsetof(TextPlateRecord, height) == 112, "TextPlateRecord.height");
OSTREL_STATIC_ASSERT(sizeof(TextPlateRecord) == 116, "TextPlateRecord size");

/* ---- Table layer --------------------------------------------------------- */

/* ---- Encoder pipe -------------------------------------------------------- */

#ifdef __cplusplus
}
#endif

#endif /* OSTREL_RENDER_H */
