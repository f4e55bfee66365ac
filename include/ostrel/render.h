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

/* The library keeps one engine per process; no export takes a handle. Order:
 * SetLogPath (optional), InitRenderEngine, SetCanvasSize, InitMainBuf or
 * InitExportCanvas, InitBuf, frames, ReleaseRenderEngine. None of these may run while a frame
 * is open or SubmitFrame runs. */

/* Starts the engine (devices and factories); no canvas exists yet.
 * Results:
 *    0  started
 *    1  already started; nothing done */
OSTREL_RENDER_API int32_t InitRenderEngine(void);

/* Gives the engine a preview canvas of canvasWidth x canvasHeight pixels
 * (1 to 16384 each), cleared to transparent black, replacing the current
 * canvas; the readback buffer takes the same size. Leaves the export
 * textures of InitMainBuf alone. Results:
 *    0              done
 *    OSTREL_E_FAIL  the engine is not started
 *    OSTREL_E_INVALIDARG  a size is out of range; nothing changed
 *    OSTREL_E_OUTOFMEMORY the canvas could not be made; the engine then has
 *                   no canvas until the next successful canvas call */
OSTREL_RENDER_API int32_t SetCanvasSize(int32_t canvasWidth, int32_t canvasHeight);

/* Export configuration: a 1920 x 1080 canvas, plus an export texture and a
 * readback buffer of exportWidth x exportHeight (1 to 16384 each), the size
 * of the frames the encoder receives. Results (in the order of the steps):
 *   0  done
 *  -1  the canvas could not be made (also when the engine is not started)
 *  -2, -3  a spare canvas-sized texture could not be made
 *  -5  the export texture could not be made (size out of range)
 *  -6  the export drawing context could not be made
 *  -4  the readback buffer could not be made
 * On failure what the earlier steps made stays, and drawing has no target
 * until the next successful canvas call. */
OSTREL_RENDER_API int32_t InitMainBuf(int32_t exportWidth, int32_t exportHeight);

/* The canvas sizes InitExportCanvas takes, in pixels: up to 8K UHD. */
#define OSTREL_EXPORT_CANVAS_MIN_SIDE 16
#define OSTREL_EXPORT_CANVAS_MAX_WIDTH 7680
#define OSTREL_EXPORT_CANVAS_MAX_HEIGHT 4320

/* Export configuration with a canvas of canvasWidth x canvasHeight pixels
 * (OSTREL_EXPORT_CANVAS_MIN_SIDE to OSTREL_EXPORT_CANVAS_MAX_WIDTH x
 * OSTREL_EXPORT_CANVAS_MAX_HEIGHT), cleared to transparent black, in place
 * of InitMainBuf's fixed 1920 x 1080: a portrait, square or 4K frame is then
 * composed at its own size. Everything else is as after InitMainBuf: the
 * layers draw on this canvas (a 1920 x 1080 one made here gives the same
 * bytes as InitMainBuf's), GetInteropSurface shows it (memfd included), the
 * export texture and readback buffer have exportWidth x exportHeight (1 to
 * 16384 each), and SubmitFrame fits this canvas into the frame by
 * StartEncoder's fitMode; a canvas of the frame's size goes to the encoder
 * one to one, without a scaled copy. No spare textures are made.
 * Results:
 *   0  done
 *   OSTREL_E_INVALIDARG  a canvas side is out of range; nothing changed
 *  -1  the canvas could not be made (also when the engine is not started)
 *  -5  the export texture could not be made (size out of range)
 *  -6  the export drawing context could not be made
 *  -4  the readback buffer could not be made
 * On a negative result what the earlier steps made stays, and drawing has
 * no target until the next successful canvas call. */
OSTREL_RENDER_API int32_t InitExportCanvas(int32_t canvasWidth, int32_t canvasHeight,
                                           int32_t exportWidth, int32_t exportHeight);

/* Stops the encoder, releases devices, canvases and every cached bitmap.
 * Safe to repeat and on an engine never started. Slot memory (InitBuf) stays
 * valid until the next InitBuf, so a frame writer that still holds a slot
 * pointer writes into live memory; the render log stays open. */
OSTREL_RENDER_API void ReleaseRenderEngine(void);

/* ---- Upload slots -------------------------------------------------------- */

/* 32 upload slots carry video frames onto the canvas. A slot's memory holds
 * slotWidth x slotHeight pixels of B, G, R, A (alpha premultiplied; 255 for
 * opaque frames), rows back to back at slotWidth x 4 bytes. Writers write at
 * most that many pixels, never while PrepareSlot or InitBuf runs for the
 * slot. A slot's pointer does not change across PrepareSlot calls; it is
 * valid until the next InitBuf or SwapSlotMemory. The memory belongs to the
 * library. */
#define OSTREL_SLOT_COUNT 32

/* Releases every slot, then creates slots 0 to slotCount - 1 (at most 32) of
 * slotWidth x slotHeight pixels (1 to 16384 each), their memory zeroed.
 * Pointers from before are no longer valid. Results:
 *   slotCount    done (0 or negative: no slot created, the value returned
 *                unchanged); 32 when slotCount is above 32
 *   -1 - i       the CPU texture of slot i could not be made (size out of
 *                range, or the engine is not started); slots before i exist
 *   -100 - i     the GPU texture of slot i could not be made */
OSTREL_RENDER_API int32_t InitBuf(int32_t slotWidth, int32_t slotHeight, int32_t slotCount);

/* The slot's CPU pointer, or null when slot is not in 0..31 or the slot does
 * not exist. May be called from any thread while no InitBuf or PrepareSlot
 * runs. */
OSTREL_RENDER_API void* GetVramPtr(int32_t slot);

/* Moves the pixels written into the slot to its GPU texture, which the image
 * layer draws. Returns the pointer for the next frame (the same as before),
 * or null when slot is not in 0..31, the slot does not exist, or it could
 * not be mapped again. */
OSTREL_RENDER_API void* PrepareSlot(int32_t slot);

/* As PrepareSlot, for writers that write every pixel of every frame (a
 * decoder, say): the slot's memory and its GPU texture's memory change
 * places, so the frame reaches the texture without a copy (8 MB at 1080p).
 * Returns the slot's new pointer (also what GetVramPtr gives from now on):
 * the memory the texture had, holding the frame before, so the next frame
 * goes there, not to the old pointer, which now belongs to the texture.
 * Null as PrepareSlot. */
OSTREL_RENDER_API void* SwapSlotMemory(int32_t slot);

/* ---- Frame cycle, readback and interop ----------------------------------- */

/* The canvas memory as the host may present it: the same pages the layers
 * draw into, nothing is copied. `fd` is a memfd of that memory (owned by the
 * library) that another process may map (size rowPitch x height), or -1.
 * `format` is OSTREL_FORMAT_B8G8R8A8: bytes B, G, R, A, alpha
 * premultiplied. */
#define OSTREL_FORMAT_B8G8R8A8 87

#pragma pack(push, 4)
typedef struct InteropSurface {
  void* pixels;
  int32_t width;
  int32_t height;
  int32_t rowPitch; /* bytes; always width x 4 */
  int32_t format;
  int32_t fd;
} InteropSurface;
#pragma pack(pop)
OSTREL_STATIC_ASSERT(offsetof(InteropSurface, pixels) == 0, "InteropSurface.pixels");
OSTREL_STATIC_ASSERT(offsetof(InteropSurface, width) == 8, "InteropSurface.width");
OSTREL_STATIC_ASSERT(offsetof(InteropSurface, height) == 12, "InteropSurface.height");
OSTREL_STATIC_ASSERT(offsetof(InteropSurface, rowPitch) == 16, "InteropSurface.rowPitch");
OSTREL_STATIC_ASSERT(offsetof(InteropSurface, format) == 20, "InteropSurface.format");
OSTREL_STATIC_ASSERT(offsetof(InteropSurface, fd) == 24, "InteropSurface.fd");
OSTREL_STATIC_ASSERT(sizeof(InteropSurface) == 28, "InteropSurface size");

/* Opens a frame and clears the canvas to (red, green, blue, alpha), straight
 * (not premultiplied) components 0.0 to 1.0. A frame already open is closed
 * first without waiting. Does nothing before the engine is started. */
OSTREL_RENDER_API void BeginFrame(float red, float green, float blue, float alpha);

/* As BeginFrame, but clears only the rectangle of `width` x `height` pixels
 * at (x, y) (cut to the canvas; an empty one clears nothing): every other
 * pixel keeps what the last frame drawn on this canvas left there. For a
 * host that draws a few layers on a transparent canvas each frame and knows
 * where the last one drew, so that the rest of the canvas is not written
 * again. */
OSTREL_RENDER_API void BeginFrameClearingRect(float red, float green, float blue, float alpha, int32_t x,
                                              int32_t y, int32_t width, int32_t height);

/* Closes the frame; the canvas memory then holds the finished frame.
 * Results:
 *   1           no frame was open
 *   0           done
 *   0x88990001  (D2DERR_WRONG_STATE) there was no canvas to draw into
 *   OSTREL_E_FAIL  drawing failed */
OSTREL_RENDER_API int32_t EndFrame(void);

/* Copies min(byteCount, canvas bytes) bytes of the canvas into destination
 * (owned by the caller): tightly packed rows of width x 4 bytes, top row
 * first. Call it after EndFrame. Results:
 *   0              done
 *   OSTREL_E_FAIL  destination is null, byteCount is negative, no canvas or
 *                  readback buffer exists, or the readback buffer has another
 *                  size than the canvas (after InitMainBuf with an export size
 *                  other than 1920 x 1080); nothing copied */
OSTREL_RENDER_API int32_t GetFramePixels(void* destination, int32_t byteCount);

/* The canvas's interop surface, or null before any canvas exists. The library
 * owns it: valid until the next SetCanvasSize, InitMainBuf, InitExportCanvas
 * or ReleaseRenderEngine; the same pointer until then. */
OSTREL_RENDER_API const InteropSurface* GetInteropSurface(void);

/* ---- Render log ---------------------------------------------------------- */

/* Opens the render log at `path` (zero-terminated, may be null), truncating
 * it, and writes "--- LOG START ---\n". A log open before is closed first,
 * also when `path` cannot be opened; logging is then off. Only the encoder
 * pipe logs, and the encoder program's output goes to the same file. Call it
 * while no encoder runs. */
OSTREL_RENDER_API void SetLogPath(const char* path);

/* ---- Bitmap cache -------------------------------------------------------- */

/* Drops every cached image (DrawImageFrame's cached-image mode) and every
 * slot's bitmap, setting the slot keys to -1. Call it after replacing the
 * pixels behind a key or after InitBuf. */
OSTREL_RENDER_API void ClearCache(void);

/* ---- Image layer --------------------------------------------------------- */

#define OSTREL_SOURCE_SOLID (-1)
#define OSTREL_SOURCE_CACHED 0
#define OSTREL_PIXELS_BGR24 3

/* Draws one image into the open frame, source-over. Nothing is drawn when no
 * frame is open or slot is not in 0..31 (in every mode).
 *
 * sourceMode OSTREL_SOURCE_SOLID (-1): fills the axis-aligned box of
 *   width x height about (centerX, centerY) with the colour in `source`
 *   (0x00BBGGRR; higher bits ignored) at alpha `opacity`. rotation, scale,
 *   crop, imageKey, pixelFormat and the source size are ignored.
 * sourceMode OSTREL_SOURCE_CACHED (0): the image cached under imageKey; when
 *   there is none and `source` is not null, `source` points to
 *   sourceWidth x sourceHeight host pixels (rows with no padding; B, G, R, A
 *   premultiplied, or with pixelFormat OSTREL_PIXELS_BGR24 B, G, R opaque),
 *   read once and cached under imageKey until ClearCache. The pixels are
 *   only read during the call. Images wider or higher than 16384 are not
 *   drawn. When slot is 0, slot 0's key is reset so that its next slot-mode
 *   draw makes its bitmap again.
 * any other sourceMode: the GPU texture of upload slot `slot` (after
 *   PrepareSlot), of sourceWidth x sourceHeight pixels; the slot's bitmap is
 *   made again when imageKey differs from the last one. It always shows what
 *   the texture holds now.
 *
 * Placement: the whole source maps onto the box of width x height canvas
 * pixels centred at (centerX, centerY); the source rectangle (cropX, cropY,
 * cropWidth, cropHeight in source pixels) is drawn where it lies in that
 * mapping. The box turns by `rotation` degrees clockwise and scales by
 * `scale` about its centre; `opacity` 0.0 to 1.0. Sampling is bilinear,
 * clamped at the image's edges. A source size of 0 or less draws nothing. */
OSTREL_RENDER_API void DrawImageFrame(int32_t slot, intptr_t source, int32_t imageKey,
                                      int32_t sourceMode, int32_t sourceWidth,
                                      int32_t sourceHeight, float width, float height,
                                      float centerX, float centerY, float rotation, float scale,
                                      float opacity, int32_t pixelFormat, float cropX, float cropY,
                                      float cropWidth, float cropHeight);

/* ---- Shape layer --------------------------------------------------------- */

/* Shape kinds of DrawShapeFrame. */
#define OSTREL_SHAPE_TRIANGLE 0
#define OSTREL_SHAPE_RECTANGLE 1   /* param1: corner radius (rounded) */
#define OSTREL_SHAPE_ELLIPSE 2
#define OSTREL_SHAPE_ARROW 3       /* param1: head length, param2: shaft thickness */
#define OSTREL_SHAPE_BALLOON 4     /* param1: tail direction (0 up, 90 right), param2: tail tilt, degrees */
#define OSTREL_SHAPE_STAR 5        /* param1: points (3 to 200), param2: inner radius, percent 0-100 */
#define OSTREL_SHAPE_RING 6        /* param1: ring thickness */
#define OSTREL_SHAPE_CROSS 7       /* param1: bar thickness; the bars run along the box's diagonals */
#define OSTREL_SHAPE_FOCUS_LINES 8 /* param1, param2: focus offset; param3: inner radius; seed */

/* Line joins of the outside stroke. */
#define OSTREL_LINE_JOIN_MITER 0
#define OSTREL_LINE_JOIN_BEVEL 1
#define OSTREL_LINE_JOIN_ROUND 2
#define OSTREL_LINE_JOIN_MITER_OR_BEVEL 3

/*
 * DrawShapeFrame: draws one vector shape onto the open frame.
 *
 * The shape is centred on (centerX, centerY) with a box of width x height
 * (centre and size rounded to whole pixels), rotated by `rotation` degrees
 * clockwise and scaled by `scale` about its centre. Kinds 0-7 paint an
 * outside stroke of round(strokeWidth) pixels in the stroke colour (wholly
 * outside the shape; none when it rounds to 0), then the fill. Kind 8
 * (focus lines) paints floor(rotation) random wedges in the stroke colour,
 * radiating from the centre plus (param1, param2), clipped to the box, not
 * rotated; the same seed draws the same wedges.
 *
 * reserved:   not read; any value.
 * kind:       OSTREL_SHAPE_*; any other value draws nothing.
 * fill*:      straight-alpha colour, nominally 0-1; fill alpha = fillA x opacity.
 * stroke*:    straight colour; the stroke alpha is `opacity`.
 * strokeWidth: outside stroke width; focus lines: wedge width scale (a wedge
 *             is up to 5 x strokeWidth wide at its far end).
 * lineJoin:   OSTREL_LINE_JOIN_*, miter limit 10; other values count as miter.
 * rotation:   degrees; focus lines: the number of wedges (at most 10000).
 * param3:     focus lines: inner radius; other kinds: not read.
 * seed:       focus lines: seed of the per-thread generator; otherwise not read.
 *
 * Needs an open frame (BeginFrame); otherwise nothing happens. Non-finite
 * numbers and sizes beyond what a canvas can show never crash or hang:
 * what cannot be made is left out. Leaves the transform at identity.
 */
OSTREL_RENDER_API void DrawShapeFrame(intptr_t reserved, int32_t kind, float fillR, float fillG,
                                      float fillB, float fillA, float strokeR, float strokeG,
                                      float strokeB, float strokeWidth, int32_t lineJoin,
                                      float centerX, float centerY, float width, float height,
                                      float rotation, float scale, float opacity, float param1,
                                      float param2, float param3, int32_t seed);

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

/* ---- Text layer ----------------------------------------------------------
 * DrawTextLayer draws one caption-style text layer: the host lays the text
 * out itself and passes one TextCharRecord per character, each with its own
 * font, colour, position, rotation, skew and scale. Inside one opacity group
 * rotated about (centerX, centerY) the layer paints the plate, a blurred drop
 * shadow of the whole text, up to five nested edge bands (outlines of growing
 * width, all edges of all characters under all fills) and the fills.
 *
 * Colours are four floats r, g, b, a: straight (not premultiplied) alpha,
 * nominally 0-1.
 */

/* One UTF-16 code unit: char16_t in C++, its C99 equivalent in C. */
#ifndef OSTREL_CHAR16_DEFINED
#define OSTREL_CHAR16_DEFINED
#ifdef __cplusplus
typedef char16_t OstrelChar16;
#else
typedef uint_least16_t OstrelChar16;
#endif
#endif

#pragma pack(push, 4)

/* One edge band. Edges are walked innermost first and the walk stops at the
 * first edge whose enabled is not exactly 1; an edge after it is ignored.
 * Edge k reaches from the sum of the widths of edges 0..k-1 (or the glyph) to
 * the sum of the widths of edges 0..k, in pixels outside the glyph. */
typedef struct TextEdgeRecord {
  int32_t enabled; /* active only when exactly 1 */
  float r, g, b, a; /* edge colour */
  float width;      /* band width in pixels */
} TextEdgeRecord;

/* The drop shadow of the text including its outermost edge. It is drawn only
 * when enabled > 0 and distance > 0 or blur > 0; distance 0 with a blur gives
 * a centred glow. */
typedef struct TextShadowRecord {
  int32_t enabled;  /* considered only when > 0 */
  float r, g, b, a; /* shadow colour */
  float distance;   /* offset length in pixels */
  float angle;      /* offset direction in degrees: 0 right, 90 up */
  float blur;       /* Gaussian standard deviation = blur * 0.5 pixels; a
                       true Gaussian (within 1/255), small blurs included */
} TextShadowRecord;

/* The layer (first argument of DrawTextLayer); 348 bytes are read. */
typedef struct TextLayerRecord {
  int32_t charCount;        /* TextCharRecord entries in the second argument */
  uint8_t reserved0[32];    /* not read */
  float rotation;           /* layer rotation, degrees clockwise on screen */
  float centerX, centerY;   /* rotation centre, canvas pixels */
  float opacity;            /* group opacity of the whole layer (not clamped) */
  uint8_t reserved1[28];    /* not read */
  TextEdgeRecord edges[5];  /* innermost first */
  TextShadowRecord shadow;
  TextPlateRecord plate;    /* background plate, see above */
} TextLayerRecord;

/* One character (an array of charCount records, 84 bytes each, no gaps).
 * The outline of a character has its glyph origin (left end of the baseline)
 * at (0, 0), x right, y down: ink above the baseline has negative y. A point
 * is skewed, then scaled, then rotated, then translated by (x, y):
 *   skew:   x' = x - y * tan(skew), y' = y (about pivotX; the baseline stays)
 *   scale:  about (pivotX, pivotY) by (scaleX, scaleY)
 *   rotate: rotation degrees clockwise about (pivotX, pivotY)
 * With neutral skew, scale and rotation the glyph origin lands at (x, y). */
typedef struct TextCharRecord {
  uint16_t code;                  /* one UTF-16 code unit, laid out alone */
  uint16_t reserved0;             /* not read */
  const OstrelChar16* fontFamily; /* NUL-terminated UTF-16 family name */
  float fontSize;                 /* em size in pixels */
  int32_t fontWeight;             /* 1-999: 400 normal, 700 bold, ... */
  int32_t fontStyle;              /* 0 normal, 1 oblique, 2 italic */
  float r, g, b, a;               /* fill colour */
  float x, y;                     /* translation; the baseline lies at y */
  float pivotX, pivotY;           /* pivot in glyph coordinates */
  float rotation;                 /* degrees clockwise about the pivot */
  float skew;                     /* horizontal skew in degrees; > 0 leans the top right */
  float scaleX, scaleY;           /* scale about the pivot */
  uint8_t reserved1[12];          /* not read */
} TextCharRecord;

#pragma pack(pop)

OSTREL_STATIC_ASSERT(offsetof(TextEdgeRecord, enabled) == 0, "TextEdgeRecord.enabled");
OSTREL_STATIC_ASSERT(offsetof(TextEdgeRecord, r) == 4, "TextEdgeRecord.r");
OSTREL_STATIC_ASSERT(offsetof(TextEdgeRecord, g) == 8, "TextEdgeRecord.g");
OSTREL_STATIC_ASSERT(offsetof(TextEdgeRecord, b) == 12, "TextEdgeRecord.b");
OSTREL_STATIC_ASSERT(offsetof(TextEdgeRecord, a) == 16, "TextEdgeRecord.a");
OSTREL_STATIC_ASSERT(offsetof(TextEdgeRecord, width) == 20, "TextEdgeRecord.width");
OSTREL_STATIC_ASSERT(sizeof(TextEdgeRecord) == 24, "TextEdgeRecord size");

OSTREL_STATIC_ASSERT(offsetof(TextShadowRecord, enabled) == 0, "TextShadowRecord.enabled");
OSTREL_STATIC_ASSERT(offsetof(TextShadowRecord, r) == 4, "TextShadowRecord.r");
OSTREL_STATIC_ASSERT(offsetof(TextShadowRecord, g) == 8, "TextShadowRecord.g");
OSTREL_STATIC_ASSERT(offsetof(TextShadowRecord, b) == 12, "TextShadowRecord.b");
OSTREL_STATIC_ASSERT(offsetof(TextShadowRecord, a) == 16, "TextShadowRecord.a");
OSTREL_STATIC_ASSERT(offsetof(TextShadowRecord, distance) == 20, "TextShadowRecord.distance");
OSTREL_STATIC_ASSERT(offsetof(TextShadowRecord, angle) == 24, "TextShadowRecord.angle");
OSTREL_STATIC_ASSERT(offsetof(TextShadowRecord, blur) == 28, "TextShadowRecord.blur");
OSTREL_STATIC_ASSERT(sizeof(TextShadowRecord) == 32, "TextShadowRecord size");

OSTREL_STATIC_ASSERT(offsetof(TextLayerRecord, charCount) == 0, "TextLayerRecord.charCount");
OSTREL_STATIC_ASSERT(offsetof(TextLayerRecord, reserved0) == 4, "TextLayerRecord.reserved0");
OSTREL_STATIC_ASSERT(offsetof(TextLayerRecord, rotation) == 36, "TextLayerRecord.rotation");
OSTREL_STATIC_ASSERT(offsetof(TextLayerRecord, centerX) == 40, "TextLayerRecord.centerX");
OSTREL_STATIC_ASSERT(offsetof(TextLayerRecord, centerY) == 44, "TextLayerRecord.centerY");
OSTREL_STATIC_ASSERT(offsetof(TextLayerRecord, opacity) == 48, "TextLayerRecord.opacity");
OSTREL_STATIC_ASSERT(offsetof(TextLayerRecord, reserved1) == 52, "TextLayerRecord.reserved1");
OSTREL_STATIC_ASSERT(offsetof(TextLayerRecord, edges) == 80, "TextLayerRecord.edges");
OSTREL_STATIC_ASSERT(offsetof(TextLayerRecord, shadow) == 200, "TextLayerRecord.shadow");
OSTREL_STATIC_ASSERT(offsetof(TextLayerRecord, plate) == 232, "TextLayerRecord.plate");
OSTREL_STATIC_ASSERT(sizeof(TextLayerRecord) == 348, "TextLayerRecord size");

OSTREL_STATIC_ASSERT(offsetof(TextCharRecord, code) == 0, "TextCharRecord.code");
OSTREL_STATIC_ASSERT(offsetof(TextCharRecord, reserved0) == 2, "TextCharRecord.reserved0");
OSTREL_STATIC_ASSERT(offsetof(TextCharRecord, fontFamily) == 4, "TextCharRecord.fontFamily");
OSTREL_STATIC_ASSERT(offsetof(TextCharRecord, fontSize) == 12, "TextCharRecord.fontSize");
OSTREL_STATIC_ASSERT(offsetof(TextCharRecord, fontWeight) == 16, "TextCharRecord.fontWeight");
OSTREL_STATIC_ASSERT(offsetof(TextCharRecord, fontStyle) == 20, "TextCharRecord.fontStyle");
OSTREL_STATIC_ASSERT(offsetof(TextCharRecord, r) == 24, "TextCharRecord.r");
OSTREL_STATIC_ASSERT(offsetof(TextCharRecord, g) == 28, "TextCharRecord.g");
OSTREL_STATIC_ASSERT(offsetof(TextCharRecord, b) == 32, "TextCharRecord.b");
OSTREL_STATIC_ASSERT(offsetof(TextCharRecord, a) == 36, "TextCharRecord.a");
OSTREL_STATIC_ASSERT(offsetof(TextCharRecord, x) == 40, "TextCharRecord.x");
OSTREL_STATIC_ASSERT(offsetof(TextCharRecord, y) == 44, "TextCharRecord.y");
OSTREL_STATIC_ASSERT(offsetof(TextCharRecord, pivotX) == 48, "TextCharRecord.pivotX");
OSTREL_STATIC_ASSERT(offsetof(TextCharRecord, pivotY) == 52, "TextCharRecord.pivotY");
OSTREL_STATIC_ASSERT(offsetof(TextCharRecord, rotation) == 56, "TextCharRecord.rotation");
OSTREL_STATIC_ASSERT(offsetof(TextCharRecord, skew) == 60, "TextCharRecord.skew");
OSTREL_STATIC_ASSERT(offsetof(TextCharRecord, scaleX) == 64, "TextCharRecord.scaleX");
OSTREL_STATIC_ASSERT(offsetof(TextCharRecord, scaleY) == 68, "TextCharRecord.scaleY");
OSTREL_STATIC_ASSERT(offsetof(TextCharRecord, reserved1) == 72, "TextCharRecord.reserved1");
OSTREL_STATIC_ASSERT(sizeof(TextCharRecord) == 84, "TextCharRecord size");

/* Draws one text layer onto the open frame, in this order inside one group
 * of opacity `opacity` rotated about the layer centre: the plate, the shadow,
 * the edges outermost first, the fills. Both arguments are only read during
 * the call; `chars` points to at least charCount records and every
 * fontFamily to a valid string. Family names of Windows hosts (Arial, Meiryo,
 * Yu Gothic, MS Gothic, Segoe UI, ...) resolve to installed fonts, and a
 * character missing from its family is drawn from a font that has it.
 *
 * Draws nothing unless a frame is open (BeginFrame) and both pointers are
 * non-null. charCount <= 0 draws only the plate. A character whose font
 * request is invalid (size <= 0, weight outside 1-999, style outside 0-2) is
 * left out; the others keep their own colours. The shadow, edge and fill
 * alphas are divided by opacity (when opacity >= 0.01) because the group
 * applies it once more: overlapping parts do not show through each other.
 * The plate's alphas are not divided. Leaves the identity transform. */
OSTREL_RENDER_API void DrawTextLayer(const TextLayerRecord* layer, const TextCharRecord* chars);


/* ---- Table layer --------------------------------------------------------- */

/*
 * A table is sent as one self-contained block of memory, read and never kept:
 *
 *   offset 0                      TableLayerRecord (124 bytes)
 *   124                           float columnWidths[columnCount]
 *   124 + 4*columnCount           float rowHeights[rowCount]
 *   then                          TableCellRecord cells[cellCount] (96 bytes each)
 *   then                          string pool: NUL-terminated UTF-16 strings
 *
 * Every string field (captionText, captionFont, TableCellRecord text and
 * font) is an offset in UTF-16 code units from the start of the pool. An
 * empty string means "none" (no caption, no cell text). Coordinates are
 * canvas pixels relative to the table origin, y down; colours are straight
 * alpha r, g, b, a floats, nominally 0..1. The block needs no alignment.
 *
 * What the host must provide: every byte of the header, the two size arrays
 * and the cell records; every string an offset addresses, with its
 * terminator, inside the pool; for every cell whose image is not yet cached,
 * imageWidth x imageHeight pixels of the stated format at imagePixels.
 *
 * What the library checks, so that a bad record is drawn in part rather than
 * read out of bounds:
 *  - a null block draws nothing;
 *  - a negative columnCount, rowCount or cellCount counts as 0; a count above
 *    OSTREL_TABLE_MAX_COLUMNS, OSTREL_TABLE_MAX_ROWS or OSTREL_TABLE_MAX_CELLS
 *    refuses the whole table (nothing is drawn);
 *  - a cell whose row or column lies outside the table is skipped entirely;
 *  - a string offset that is negative or not below OSTREL_TABLE_MAX_POOL_UNITS,
 *    or a string with no terminator within OSTREL_TABLE_MAX_STRING_UNITS code
 *    units (and before the pool limit), is skipped together with what needs
 *    it: a bad text or font leaves out that cell's text, a bad caption text or
 *    caption font the caption. The library therefore never reads beyond
 *    OSTREL_TABLE_MAX_POOL_UNITS code units from the start of the pool;
 *  - a cell image whose imageWidth x imageHeight x 4 bytes exceed
 *    OSTREL_TABLE_MAX_IMAGE_BYTES, whose size is not positive, or with a side
 *    above 16384 (the largest bitmap) is skipped and not cached;
 *  - floats that are not finite count as 0; coordinates, sizes and offsets
 *    are clamped to +-OSTREL_TABLE_MAX_COORDINATE pixels, colours to 0..1,
 *    font sizes to 0..OSTREL_TABLE_MAX_FONT_SIZE (a size of 0 draws no text);
 *    opacity is not clamped (see the table's opacity field);
 *  - a cell whose column width or row height is negative gets no text.
 */

/* Limits of the checks above: far beyond any table a frame can show, so that
 * only a damaged record reaches them. */
#define OSTREL_TABLE_MAX_COLUMNS 4096
#define OSTREL_TABLE_MAX_ROWS 4096
#define OSTREL_TABLE_MAX_CELLS 1048576
#define OSTREL_TABLE_MAX_POOL_UNITS 4194304      /* 8 MiB of UTF-16 */
#define OSTREL_TABLE_MAX_STRING_UNITS 65536      /* including the terminator */
#define OSTREL_TABLE_MAX_IMAGE_BYTES 0x7FFFFFFF  /* width x height x 4 */
#define OSTREL_TABLE_MAX_COORDINATE 1000000.0f
#define OSTREL_TABLE_MAX_FONT_SIZE 4096.0f

#pragma pack(push, 4)

/* The fixed head of a table block (see the layout above). */
typedef struct TableLayerRecord {
  float x, y;              /* canvas position of the table origin (rounded) */
  int32_t columnCount;     /* number of columns */
  int32_t rowCount;        /* number of rows */
  int32_t cellCount;       /* number of cell records */
  float gridR, gridG, gridB, gridA; /* grid colour */
  float gridWidth;         /* line width; no grid lines or border when <= 0 */
  int32_t gridLineJoin;    /* 0 miter, 1 bevel, 2 round, 3 miter or bevel */
  float opacity;           /* opacity of the whole table as one group, not
                              clamped: brush alphas (but the selection's) are
                              divided by it when it is at least 0.01, and the
                              group shows at this opacity limited to 0..1, so
                              above 1 the table grows fainter, as a text layer
                              does */
  int32_t captionText;     /* pool offset; empty: no caption */
  int32_t captionFont;     /* pool offset of the caption's font family */
  float captionFontSize;   /* em size in pixels */
  int32_t captionFontWeight; /* 1..999, 400 normal, 700 bold; other values:
                              no caption */
  float captionR, captionG, captionB, captionA; /* caption text colour */
  float captionBackR, captionBackG, captionBackB, captionBackA; /* caption
                              background, drawn when captionBackA > 0 */
  int32_t captionAlign;    /* 0 start, 1 end, 2 centre; other values: start */
  int32_t captionPosition; /* 0 above, 1 left, 2 below; other: at the origin */
  float captionOffsetX;    /* added to the computed caption position */
  float captionOffsetY;
  int32_t selectionEnabled; /* non-zero: highlight the selected cell */
  int32_t selectedRow;     /* highlighted cell; out of range: no highlight */
  int32_t selectedColumn;
} TableLayerRecord;

/* One cell's content. Several records may address the same cell; they are
 * drawn in record order, so a later record paints over an earlier one. */
typedef struct TableCellRecord {
  int32_t row;             /* 0..rowCount-1, else the record is skipped */
  int32_t column;          /* 0..columnCount-1, else the record is skipped */
  int32_t text;            /* pool offset of the text; empty: no text */
  int32_t font;            /* pool offset of the font family */
  float fontSize;          /* em size in pixels */
  int32_t fontWeight;      /* 1..999, 400 normal, 700 bold; other values:
                              no text */
  float textR, textG, textB, textA; /* text colour */
  float backR, backG, backB, backA; /* background, drawn when backA > 0; it
                              reaches one pixel into the neighbouring cells */
  int32_t alignH;          /* 0 leading, 1 trailing, 2 centre, 3 justified */
  int32_t alignV;          /* 0 top, 1 middle, 2 bottom; other values: top */
  float offsetX;           /* moves the text origin and the image */
  float offsetY;
  int32_t imageId;         /* image cache key, shared with DrawImageFrame's
                              cached images; 0: no image */
  const void *imagePixels; /* top-down rows without padding; read only when
                              imageId is not cached yet; may be null then
                              (the image is left out) */
  int32_t imageWidth;      /* pixels; also the aspect used to fit a cached
                              image into the cell */
  int32_t imageHeight;
  int32_t imageFormat;     /* 3: B, G, R bytes (opaque); other values: B, G,
                              R, A bytes, premultiplied */
} TableCellRecord;

#pragma pack(pop)

#define OSTREL_TABLE_FIELD(t, f, off) \
  OSTREL_STATIC_ASSERT(offsetof(t, f) == (off), #t "." #f " at " #off)
OSTREL_TABLE_FIELD(TableLayerRecord, x, 0);
OSTREL_TABLE_FIELD(TableLayerRecord, y, 4);
OSTREL_TABLE_FIELD(TableLayerRecord, columnCount, 8);
OSTREL_TABLE_FIELD(TableLayerRecord, rowCount, 12);
OSTREL_TABLE_FIELD(TableLayerRecord, cellCount, 16);
OSTREL_TABLE_FIELD(TableLayerRecord, gridR, 20);
OSTREL_TABLE_FIELD(TableLayerRecord, gridG, 24);
OSTREL_TABLE_FIELD(TableLayerRecord, gridB, 28);
OSTREL_TABLE_FIELD(TableLayerRecord, gridA, 32);
OSTREL_TABLE_FIELD(TableLayerRecord, gridWidth, 36);
OSTREL_TABLE_FIELD(TableLayerRecord, gridLineJoin, 40);
OSTREL_TABLE_FIELD(TableLayerRecord, opacity, 44);
OSTREL_TABLE_FIELD(TableLayerRecord, captionText, 48);
OSTREL_TABLE_FIELD(TableLayerRecord, captionFont, 52);
OSTREL_TABLE_FIELD(TableLayerRecord, captionFontSize, 56);
OSTREL_TABLE_FIELD(TableLayerRecord, captionFontWeight, 60);
OSTREL_TABLE_FIELD(TableLayerRecord, captionR, 64);
OSTREL_TABLE_FIELD(TableLayerRecord, captionG, 68);
OSTREL_TABLE_FIELD(TableLayerRecord, captionB, 72);
OSTREL_TABLE_FIELD(TableLayerRecord, captionA, 76);
OSTREL_TABLE_FIELD(TableLayerRecord, captionBackR, 80);
OSTREL_TABLE_FIELD(TableLayerRecord, captionBackG, 84);
OSTREL_TABLE_FIELD(TableLayerRecord, captionBackB, 88);
OSTREL_TABLE_FIELD(TableLayerRecord, captionBackA, 92);
OSTREL_TABLE_FIELD(TableLayerRecord, captionAlign, 96);
OSTREL_TABLE_FIELD(TableLayerRecord, captionPosition, 100);
OSTREL_TABLE_FIELD(TableLayerRecord, captionOffsetX, 104);
OSTREL_TABLE_FIELD(TableLayerRecord, captionOffsetY, 108);
OSTREL_TABLE_FIELD(TableLayerRecord, selectionEnabled, 112);
OSTREL_TABLE_FIELD(TableLayerRecord, selectedRow, 116);
OSTREL_TABLE_FIELD(TableLayerRecord, selectedColumn, 120);
OSTREL_STATIC_ASSERT(sizeof(TableLayerRecord) == 124, "TableLayerRecord is 124 bytes");

OSTREL_TABLE_FIELD(TableCellRecord, row, 0);
OSTREL_TABLE_FIELD(TableCellRecord, column, 4);
OSTREL_TABLE_FIELD(TableCellRecord, text, 8);
OSTREL_TABLE_FIELD(TableCellRecord, font, 12);
OSTREL_TABLE_FIELD(TableCellRecord, fontSize, 16);
OSTREL_TABLE_FIELD(TableCellRecord, fontWeight, 20);
OSTREL_TABLE_FIELD(TableCellRecord, textR, 24);
OSTREL_TABLE_FIELD(TableCellRecord, textG, 28);
OSTREL_TABLE_FIELD(TableCellRecord, textB, 32);
OSTREL_TABLE_FIELD(TableCellRecord, textA, 36);
OSTREL_TABLE_FIELD(TableCellRecord, backR, 40);
OSTREL_TABLE_FIELD(TableCellRecord, backG, 44);
OSTREL_TABLE_FIELD(TableCellRecord, backB, 48);
OSTREL_TABLE_FIELD(TableCellRecord, backA, 52);
OSTREL_TABLE_FIELD(TableCellRecord, alignH, 56);
OSTREL_TABLE_FIELD(TableCellRecord, alignV, 60);
OSTREL_TABLE_FIELD(TableCellRecord, offsetX, 64);
OSTREL_TABLE_FIELD(TableCellRecord, offsetY, 68);
OSTREL_TABLE_FIELD(TableCellRecord, imageId, 72);
OSTREL_TABLE_FIELD(TableCellRecord, imagePixels, 76);
OSTREL_TABLE_FIELD(TableCellRecord, imageWidth, 84);
OSTREL_TABLE_FIELD(TableCellRecord, imageHeight, 88);
OSTREL_TABLE_FIELD(TableCellRecord, imageFormat, 92);
OSTREL_STATIC_ASSERT(sizeof(TableCellRecord) == 96, "TableCellRecord is 96 bytes");
#undef OSTREL_TABLE_FIELD

/*
 * Draws one table onto the open frame: cell backgrounds, the selection
 * highlight, cell images fitted into their cells keeping their aspect, grid
 * lines with an outer border, wrapped and aligned cell texts clipped to their
 * cells, and the caption; all as one group with the table's opacity.
 *
 * table: the block described above; only read, not kept. Null: nothing.
 * Draws nothing unless a frame is open (BeginFrame). Cell images are uploaded
 * once per imageId and then drawn from the image cache, whose keys are shared
 * with DrawImageFrame; new pixels under a cached id are ignored until
 * ClearCache. No result; what cannot be made is left out.
 */
OSTREL_RENDER_API void DrawTableLayer(const TableLayerRecord *table);


/* ---- Encoder pipe -------------------------------------------------------- */

/* How StartEncoder's fitMode fits the export configuration's canvas (16:9
 * for InitMainBuf, any shape for InitExportCanvas) into the frame. */
#define OSTREL_FIT_STRETCH 0 /* any value other than 1 and 2 stretches too */
#define OSTREL_FIT_HEIGHT 1  /* full height, centred across, sides cut or barred */
#define OSTREL_FIT_WIDTH 2   /* full width, centred vertically, top and bottom cut or barred */

/*
 * Starts the external encoder program for an export.
 *
 * commandLine: zero-terminated program and arguments, owned by the caller and
 *   only read during the call. It is split by the Windows command-line rules
 *   (blanks separate; double quotes group; in arguments, backslashes escape a
 *   following quote: 2n+1 backslashes and a quote give n backslashes and a
 *   literal quote) and run without a shell: no character of it has any other
 *   meaning. A program without a slash is looked up on PATH. Null fails.
 * frameWidth, frameHeight: size of every frame written, in pixels; at most
 *   the export size of InitMainBuf or InitExportCanvas (normally equal to
 *   it).
 * fitMode: OSTREL_FIT_HEIGHT, OSTREL_FIT_WIDTH, anything else stretches.
 *
 * The program's standard input receives the frames back to back, with no
 * header: frameWidth x frameHeight pixels of B, G, R, A bytes (A = 255), top
 * row first, rows packed; the end of input marks the end of the export. The
 * command line must tell the program that format and size (for ffmpeg:
 * -f rawvideo -pix_fmt bgra -s WxH -i -). Its standard output and standard
 * error go to the render log (SetLogPath), or to /dev/null when no log is
 * open. It inherits no other descriptor of this process. SIGPIPE never
 * reaches this process when the program stops reading.
 *
 * Returns 0 when started; 1 when an encoder is already running (nothing
 * changes, whatever the arguments, a null commandLine included);
 * OSTREL_E_FAIL when commandLine is null or empty, or the pipe or
 * the process cannot be created (a missing program included); then nothing
 * is left running and StartEncoder may be called again. A frame of more than
 * 2^31 - 1 bytes (or a size of 0) is accepted here and refused by every
 * SubmitFrame.
 */
OSTREL_RENDER_API int32_t StartEncoder(const char* commandLine, int32_t frameWidth,
                                       int32_t frameHeight, int32_t fitMode);

/* The pixel formats of StartEncoderWithFormat. */
#define OSTREL_ENCODER_BGRA 0          /* B, G, R, A bytes (A = 255), as StartEncoder */
#define OSTREL_ENCODER_YUV420P_BT601 1 /* planar 4:2:0, BT.601 matrix, limited range */
#define OSTREL_ENCODER_YUV420P_BT709 2 /* planar 4:2:0, BT.709 matrix, limited range */

/*
 * StartEncoder with a choice of what the program's standard input receives.
 * OSTREL_ENCODER_BGRA is StartEncoder's format. The two YUV420P formats send
 * each frame as planar 8-bit Y'CbCr 4:2:0 (for ffmpeg: -f rawvideo -pix_fmt
 * yuv420p -s WxH -i -): the Y plane, frameWidth x frameHeight bytes, then
 * the Cb and the Cr plane, each (frameWidth + 1) / 2 x (frameHeight + 1) / 2
 * bytes, rows packed; Y in 16..235 and chroma in 16..240 (limited range),
 * from the frame's R, G, B with the named matrix; each chroma sample is the
 * mean of a 2 x 2 block of pixels (the last column or row of an odd size
 * counts twice). That is 2.7 times fewer bytes than BGRA through the pipe,
 * and the program does not need to convert. Alpha is not sent.
 *
 * Returns as StartEncoder, and OSTREL_E_INVALIDARG (nothing started) for a
 * pixelFormat that is none of the above while no encoder runs.
 */
OSTREL_RENDER_API int32_t StartEncoderWithFormat(const char* commandLine, int32_t frameWidth,
                                                 int32_t frameHeight, int32_t fitMode,
                                                 int32_t pixelFormat);

/*
 * Scales the canvas of InitMainBuf or InitExportCanvas into the export
 * texture over opaque black (fit as chosen by StartEncoder), reads it back
 * and hands it to the encoder's writer thread; a canvas of the frame's size
 * goes to the writer's buffer straight, one to one. Call after EndFrame. Blocks while the writer
 * is still writing the previous frame, so an export runs at the encoder's
 * pace.
 *
 * Returns 0 when the frame was handed over, also when the encoder has
 * stopped reading (each such frame gets a "[WorkerThread] FATAL: WriteFile
 * Failed (Error: N)" log line, N being the errno value, 32 for a reader that
 * has gone). OSTREL_E_FAIL when no encoder runs, no export configuration
 * (InitMainBuf, InitExportCanvas) has made the export textures, the frame buffer could not be allocated, the readback
 * fails, or the export size is narrower or lower than StartEncoder's frame
 * size (logged as "[SubmitFrame] FATAL: Size Mismatch ..."; nothing is handed
 * over). An export size larger than the frame is accepted: the canvas is
 * fitted into the frame's rectangle at the export texture's top left, and
 * the frame is that rectangle; the rest of the export texture is not sent.
 */
OSTREL_RENDER_API int32_t SubmitFrame(void);

/*
 * For the encoders started from now on (the setting is kept until changed):
 * 1 lets the pipe take each frame's pages by reference (vmsplice) instead of
 * a copy, 0 (the default) copies. The program then copies straight from the
 * library's frame buffers, and neither side waits for the other's copy: the
 * ffmpeg program reads a 1080p stream about twice as fast. Only for a
 * program that reads its standard input with read() or fread(), as the
 * ffmpeg program does: one that splices the pages on into another pipe
 * would see later frames' bytes there. Frames smaller than a page, or so
 * small that the pipe holds more than 32 of them, are copied either way.
 */
OSTREL_RENDER_API void SetEncoderPipeSplicing(int32_t enabled);

/*
 * Ends an export: the frame handed over last is written, then the writer ends
 * (after at most 2 s of waiting; a writer still inside a slow write finishes
 * on its own), the encoder's input is closed and StopEncoder waits, without a
 * time limit, for the program to exit. Does nothing when no encoder runs.
 * ReleaseRenderEngine calls it too, and so does the end of the process when
 * the host exits with an encoder running.
 */
OSTREL_RENDER_API void StopEncoder(void);

/*
 * StopEncoder, keeping how the program ended: *exitStatus (may be null)
 * receives its exit code (0..255), 128 + the signal's number when a signal
 * ended it, or -1 when no encoder ran. An export that ends with a program
 * that failed fails too. Results: 0 the program exited with 0; 1 it exited
 * with another code or was ended by a signal; -1 no encoder was running
 * (nothing done).
 */
OSTREL_RENDER_API int32_t StopEncoderWithStatus(int32_t* exitStatus);

/*
 * The composed frame at the export size, for a host that encodes in its own
 * process (the media library's export writer) instead of through an encoder
 * program: call after EndFrame. A canvas of the export size (InitMainBuf at
 * 1920 x 1080, or InitExportCanvas with equal sizes) is itself the frame:
 * *pixels is the canvas memory, with no copy. Otherwise the canvas is
 * drawn over opaque black into the export texture, fitted by `fitMode` as
 * SubmitFrame fits it (1 height, 2 width, else stretch), and *pixels is the
 * texture's memory. Rows of B, G, R, A at *pitch bytes. The alpha of a
 * fitted frame is not to be read (the frame is opaque); the canvas itself
 * keeps the alpha it was drawn with (premultiplied), for a host that lays
 * it over a picture of its own. Valid until the next
 * BeginFrame, GetExportFrame or canvas call, or with SwapExportCanvas
 * called after it, until that frame's memory is drawn into again (see
 * there). Results: 0; OSTREL_E_INVALIDARG
 * a null out-pointer; OSTREL_E_FAIL no export configuration.
 */
OSTREL_RENDER_API int32_t GetExportFrame(int32_t fitMode, const uint8_t** pixels, int32_t* pitch);

/*
 * Gives the export configuration a second frame for a writer that reads the
 * last one while the next is composed (the media library's
 * LendExportVideoFrame): after the call, the frames from the next
 * BeginFrame on are drawn on the other canvas and fitted into the other
 * export texture (both made on the first call, of the sizes of InitMainBuf
 * or InitExportCanvas), and the canvas and export texture of the frame
 * before are left as they are, pixels included, until the next
 * SwapExportCanvas. So a frame that GetExportFrame handed out stays valid
 * and unchanged while one more frame is composed. The two change places at
 * each call: the memory of a frame handed out is drawn into again after
 * the second call from then, so the reader must be done with it by then.
 * Call between EndFrame (or GetExportFrame) and the next BeginFrame. The
 * interop surface (GetInteropSurface) goes on showing the first canvas; a
 * preview canvas (SetCanvasSize) that replaced the export canvas for
 * drawing stays the target. InitMainBuf and InitExportCanvas drop the
 * second frame, ReleaseRenderEngine too.
 * Results: 0; OSTREL_E_FAIL a frame is open or there is no export
 * configuration; OSTREL_E_OUTOFMEMORY the second frame could not be made
 * (nothing changed).
 */
OSTREL_RENDER_API int32_t SwapExportCanvas(void);

#ifdef __cplusplus
}
#endif

#endif /* OSTREL_RENDER_H */
