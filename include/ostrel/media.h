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
 *    4 x their registered width. Every conversion uses the decoded frame's
 *    own colour matrix and range, and reads untagged video as the ffmpeg
 *    program does (BT.601; limited range unless the format is a full-range
 *    yuvj one). HDR pictures (the HLG or PQ transfer) are tone-mapped to
 *    SDR BT.709 first, by every export that hands out pictures and by the
 *    proxy (see the README for the filters). Nothing is ever written outside the rows of a caller's
 *    buffer or frame target, whatever the width.
 *  - Ignored parameters are pointer-sized (intptr_t) so any placeholder fits.
 *
 * Compiles as C99 and as C++.
 */
#ifndef OSTREL_MEDIA_H
#define OSTREL_MEDIA_H

#include <stddef.h>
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

/* Opens the local file `path` (FFmpeg's URL forms such as "concat:",
 * "pipe:" or network protocols are refused with -2) with its best video and best
 * audio stream, a converter to BGRA at the source size divided by
 * `scaleDivisor` (each side rounded down to even) and an audio output stream
 * (16-bit stereo 48 kHz, chosen by OSTREL_AUDIO_OUTPUT, see README). The
 * frame target `targetSlot` (0-31) is captured now: later registrations of
 * that slot do not reach this context; any other number captures none.
 * `reserved` is ignored.
 *
 * On success *outContext receives a context that the caller owns and frees
 * with CloseMedia. *outContext is set to null first and stays null on every
 * failure, which frees everything allocated. Results:
 *    0  opened
 *   -1  path or outContext is null, or scaleDivisor <= 0 (nothing allocated)
 *   -2  the file could not be opened as media
 *   -3  the stream information could not be read
 *   -4  no video stream, or its decoder could not be found or opened
 *   -6  no audio stream, or its decoder could not be found or opened
 *   -7  the audio converter could not be set up
 *   -8  the audio output could not be set up
 * Nothing is logged. */
OSTREL_MEDIA_API int32_t OpenMedia(const char* path, MediaContext** outContext, intptr_t reserved,
                                   int32_t scaleDivisor, int32_t targetSlot);

/* Options of OpenMediaWithOptions. Zero-fill the record, set `size` to
 * sizeof(MediaOpenOptions), then the fields wanted; a zero field keeps
 * OpenMedia's behaviour. `size` lets later versions append fields: a
 * record of an older, smaller size is read up to its size. */
typedef struct MediaOpenOptions {
  uint32_t size;  /* bytes of the record as the caller knows it; at least 8 */
  uint32_t flags; /* OSTREL_OPEN_* bits; bits not defined here are refused */
  /* Threads of the video decoder: 0 the library's choice (half the cores,
   * 2 to 8, or what the environment's OSTREL_DECODER_THREADS names), 1 to
   * 16 that many. A reader that shares the machine with compositing and an
   * encoder (an export) is faster with fewer; random access and playback
   * with more. Records of 8 bytes have no such field. */
  int32_t decoderThreads;
} MediaOpenOptions;

/* A file without an audio stream opens instead of failing with -6. Such a
 * context has no sound: GetAudioInfo reports none, and playback runs on a
 * silent clock at the real pace (the silent audio endpoint, whatever
 * OSTREL_AUDIO_OUTPUT says), so GetSyncedFrame hands out the frames at their
 * times and playback pauses itself after the last one. Fetching, export
 * reading and every other export work as for any context. A file whose
 * audio stream exists but cannot be decoded still fails with -6. */
#define OSTREL_OPEN_ACCEPT_NO_AUDIO 0x1u

/* The context is read ahead as fast as it decodes (an export), not paced
 * for playback: with decoderThreads 0 a picture above 1920 x 1088 gets the
 * decoder threads a 1080p one gets (half the cores, 2 to 8) instead of the
 * few that keep playback at its rate (4 per 30 frames a second). */
#define OSTREL_OPEN_READ_AHEAD 0x2u

/* OpenMedia with options: the same arguments (without the ignored one), the
 * same contract and the same results, and `options` (may be null: exactly
 * OpenMedia). Further result:
 *   -9  options->size is below 8, options->flags holds an undefined bit, or
 *       options->decoderThreads is outside 0..16 (nothing allocated)
 * With OSTREL_OPEN_ACCEPT_NO_AUDIO, -6 means only that the audio stream's
 * decoder could not be found or opened. */
OSTREL_MEDIA_API int32_t OpenMediaWithOptions(const char* path, MediaContext** outContext,
                                              int32_t scaleDivisor, int32_t targetSlot,
                                              const MediaOpenOptions* options);

/* Whether the context plays a sound track: *hasAudio 1 with the source
 * stream's sample rate and channel count, or 0 with both 0 (a file opened
 * with OSTREL_OPEN_ACCEPT_NO_AUDIO that has no audio stream). Every
 * out-pointer may be null. Results: 0, or -1 when context is null. Takes no
 * lock; waits while paused (see Playback). */
OSTREL_MEDIA_API int32_t GetAudioInfo(MediaContext* context, int32_t* hasAudio,
                                      int32_t* sampleRate, int32_t* channels);

/* Video properties of an opened context: the converted (divided) size,
 * bytes per pixel of the converter (4, or 3 after GetFrameAtSamune switched
 * it to BGR for a source without alpha), frames per second: the rate frame
 * numbers count at (the stream's average rate; FFmpeg's guess when the
 * stream records none; 30.0 when neither is known; for a variable rate its
 * real average, see GetVideoTiming), and the frame count: the video
 * stream's own (its count, of an MP4 or MOV the pictures its edit list
 * shows; else its length from its own start, not the
 * container's, times the rate, rounded to the nearest frame; for a
 * variable rate without a count, its packets counted to the end; -1 when
 * nothing tells), never fewer than the index's last key frame. Every out-pointer may be null. Results: 0, or -1 when context is
 * null. Takes no lock; waits while paused (see Playback). */
OSTREL_MEDIA_API int32_t GetVideoInfo(MediaContext* context, int32_t* width, int32_t* height,
                                      int32_t* bytesPerPixel, double* framesPerSecond,
                                      int64_t* frameCount);

/* How the video of an opened context is shown, beside what GetVideoInfo
 * reports. Filled by GetVideoDisplayInfo; every field is set. */
typedef struct VideoDisplayInfo {
  int32_t sourceWidth;     /* decoded picture size in pixels, before the scale */
  int32_t sourceHeight;    /*   divisor (a 1 x 1 clip reports 1 x 1) */
  int32_t rotation;        /* clockwise turn that shows the stored picture
                            * upright: 0, 90, 180 or 270 degrees (the nearest
                            * quarter turn of the stream's display matrix; 0
                            * without one) */
  int32_t sampleAspectNum; /* pixel (sample) aspect ratio, width : height; */
  int32_t sampleAspectDen; /*   1 : 1 when the file states none */
  int32_t displayWidth;    /* the converted picture (GetVideoInfo's width x */
  int32_t displayHeight;   /*   height) as shown: width x aspect ratio, rounded,
                            * then swapped for a turn of 90 or 270 degrees;
                            * 0 x 0 when nothing converts */
  int32_t colorMatrix;     /* the stream's colour description in the code */
  int32_t colorPrimaries;  /*   points of ITU-T H.273 (1 BT.709, 2 unspecified, */
  int32_t colorTransfer;   /*   5/6 BT.601, 9 BT.2020 ...) */
  int32_t colorRange;      /* 0 unspecified, 1 limited (16-235), 2 full; a
                            * full-range (yuvj) format without a tag gives 2 */
} VideoDisplayInfo;

#ifdef __cplusplus
#define OSTREL_MEDIA_STATIC_ASSERT(c, m) static_assert(c, m)
#else
/* C99 has no _Static_assert: a negative array size fails the build. */
#define OSTREL_MEDIA_SA_JOIN2(a, b) a##b
#define OSTREL_MEDIA_SA_JOIN(a, b) OSTREL_MEDIA_SA_JOIN2(a, b)
#define OSTREL_MEDIA_STATIC_ASSERT(c, m) \
  typedef char OSTREL_MEDIA_SA_JOIN(ostrel_media_static_assert_, __LINE__)[(c) ? 1 : -1]
#endif
OSTREL_MEDIA_STATIC_ASSERT(sizeof(VideoDisplayInfo) == 44, "VideoDisplayInfo size");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(VideoDisplayInfo, rotation) == 8, "VideoDisplayInfo.rotation");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(VideoDisplayInfo, sampleAspectNum) == 12, "VideoDisplayInfo.sampleAspectNum");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(VideoDisplayInfo, displayWidth) == 20, "VideoDisplayInfo.displayWidth");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(VideoDisplayInfo, colorMatrix) == 28, "VideoDisplayInfo.colorMatrix");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(VideoDisplayInfo, colorRange) == 40, "VideoDisplayInfo.colorRange");

/* Fills *info with the display rotation, pixel aspect ratio, display size
 * and colour description of the context's video stream. The pictures that
 * the other exports deliver stay as stored (unturned, at the stored pixel
 * aspect); a host turns and stretches them for display with these values.
 * Reads what was known at OpenMedia only, takes no lock, any thread;
 * waits while paused (see Playback).
 * Results: 0, or -1 when context or info is null (info untouched). */
OSTREL_MEDIA_API int32_t GetVideoDisplayInfo(MediaContext* context, VideoDisplayInfo* info);

/* How frame numbers meet time in an opened context. Frame numbers count at
 * *rateNum / *rateDen frames per second (the rate GetVideoInfo reports) from
 * the video stream's start, *startSeconds (0 when the file states none; an
 * MPEG-TS typically starts near 1.4 s; an AVI whose decoder holds pictures
 * back for B-frames one frame, or two for H.264 with a B-pyramid, after its
 * first timestamp, where its first picture comes out): frame n stands for
 * the instant *startSeconds + n x rateDen / rateNum, and shows the picture
 * nearest to it as the frame fetch below says (muxers that truncate
 * timestamps write pictures a hair early; such a picture is still its
 * number's). The seconds that the frame exports and playback
 * hand back are on this same time line, so frame 0 reports *startSeconds.
 * *variableRate is 1 when the first frames of the stream (up to 600) are
 * unevenly spaced beyond a tick (a variable frame rate: frame numbers then
 * count at the real average, the frames over the video's length), else 0.
 * OpenMedia judges it from the index where it lists every frame (MP4,
 * MOV), else from those frames' packets read with a demuxer of its own
 * (sorted by time, without the latest few that decoding order has not
 * reached yet, packets without a time left out).
 * Every out-pointer may be null. Results: 0, or -1 when context is null.
 * Takes none of the context's locks; any thread; waits while paused (see
 * Playback). */
OSTREL_MEDIA_API int32_t GetVideoTiming(MediaContext* context, int32_t* rateNum, int32_t* rateDen,
                                        double* startSeconds, int32_t* variableRate);

/* The video stream's clock exactly, for a host that chooses pictures
 * itself by the rule the fetches use (see the frame fetch below): its time
 * base *timeBaseNum / *timeBaseDen seconds per tick, and the timestamp of
 * frame 0 (*startTimestamp ticks; *startSeconds of GetVideoTiming is it in
 * seconds). The seconds the frame exports hand back are a timestamp times
 * the time base as a double: round(seconds x den / num) is that timestamp
 * again. Every out-pointer may be null. Reads only what OpenMedia set; any
 * thread, no lock. Results: 0, or -1 when context is null. */
OSTREL_MEDIA_API int32_t GetVideoTimeBase(MediaContext* context, int32_t* timeBaseNum, int32_t* timeBaseDen,
                                          int64_t* startTimestamp);

/* Frame `frameNumber`'s instant, in seconds on the stream's time line:
 * *startSeconds + n x rateDen / rateNum (see GetVideoTiming), the instant
 * the fetches choose its picture for. Reads only what OpenMedia set; any
 * thread, no lock. Results: 0, or -1 when context or seconds is null. */
OSTREL_MEDIA_API int32_t GetFrameTime(MediaContext* context, int64_t frameNumber, double* seconds);

/* How far apart the video's key frames are, from the index the container
 * carries (read at OpenMedia; nothing is decoded). A frame fetch or a scrub
 * decodes from the key frame at or before its target, so *largestGap bounds
 * the frames one decodes. *keyFrames: key frames listed; *largestGap: frames
 * from one key frame to the next (or to the end of the stream), the largest
 * gap; *averageGap: frames per key frame, counted exactly from a container
 * that indexes every frame (MP4, MOV). Every out-pointer may be null. Takes
 * no lock; any thread; waits while paused (see Playback). Results: 0; -1 null context; -2 unknown: the
 * container has no index of every frame (MPEG-TS and raw streams have
 * none, Matroska lists key frames alone and reads them only when seeking);
 * out values untouched then.
 * Example:
 *   int64_t keys, gap;
 *   if (GetKeyFrameSpacing(ctx, &keys, &gap, NULL) == 0 && gap > 250)
 *     printf("scrubbing may decode up to %lld frames\n", (long long)gap);
 */
OSTREL_MEDIA_API int32_t GetKeyFrameSpacing(MediaContext* context, int64_t* keyFrames, int64_t* largestGap,
                                            double* averageGap);

/* Stops the playback threads if they were started (joins them), frees every
 * queued frame and packet, the audio stream, the decoders, the demuxer and
 * the context. Null is ignored. Must not overlap another call on the same
 * context; the context is invalid afterwards. */
OSTREL_MEDIA_API void CloseMedia(MediaContext* context);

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

/* Registers frame target `slot` (0-31) in the process-wide table: `pixels`
 * (owned by the caller, may be null), `width` (row pitch = 4 x width bytes)
 * and `height` (rows), stored unchecked. Contexts opened afterwards with this
 * slot write their BGRA pictures there: outputWidth x outputHeight pixels
 * from the top row, the rest of every row and the rows below left untouched.
 * Alpha is premultiplied, as an upload slot of the render library holds it:
 * a source with alpha (QuickTime RLE or PNG in ARGB, VP8/VP9 with an alpha
 * plane) keeps it, every other source is written with A = 255.
 * A target smaller than the output (width or height below what GetVideoInfo
 * reports) is never written. The caller keeps the block valid until every
 * context that captured it is closed.
 * Result: `pixels` for slot 0-31; null (and nothing changed) otherwise. */
OSTREL_MEDIA_API void* SetGlobalVideoTargetPointer(int32_t slot, void* pixels, int32_t width,
                                                   int32_t height);

/* Directs the frame-access exports of an open context (GetFrameAt,
 * SeekAndPrepare, ExportSeek, GetNextFrameSequential, GetFrameFastForward)
 * to `pixels` from their next frame on: a block of the width and height the
 * context captured at open (may be null: no target). Waits for such a call
 * running on the context. For a writer following an upload slot whose
 * pointer moves (SwapSlotMemory of the render library). Playback's
 * GetSyncedFrame writes to the buffer of each call, as before.
 * Result: 0; -1 for a null context. */
OSTREL_MEDIA_API int32_t SetVideoTargetPointer(MediaContext* context, void* pixels);

/* What the frame-access exports write into a context's target. */
#define OSTREL_TARGET_BGRA 0    /* the default: premultiplied B, G, R, A, as above */
#define OSTREL_TARGET_YUV420P 1 /* the decoded picture's own limited-range 4:2:0 planes */

/* Sets what the frame-access exports of an open context (GetFrameAt,
 * SeekAndPrepare, ExportSeek, GetNextFrameSequential, GetFrameFastForward)
 * write into its target from their next frame on. OSTREL_TARGET_YUV420P
 * writes the decoded planes without conversion: Y (height rows of width
 * bytes), then Cb and Cr (height / 2 rows of width / 2 bytes each), back to
 * back from the start of the block: width x height x 3 / 2 bytes, the layout
 * of the export writer's OSTREL_EXPORT_PIXELS_YUV420P at pitch = width (the
 * target's registered width and row pitch play no part beyond its size). A
 * frame that arrives in another format, size or colour (a stream that
 * changes on the way) is converted into such planes in the same matrix and
 * limited range, nearest-neighbour as the BGRA conversion. *matrix (may be
 * null) may ask for the planes' matrix: 1 (BT.709) or 6 (BT.601); pictures
 * in the other of the two are then re-expressed in it as they are written
 * (what converting to R'G'B' by their matrix and back by the one asked for
 * gives, without the round trip), and 0 (or a null matrix) takes the
 * pictures' own: the one the BGRA conversion reads them with (untagged
 * video: BT.601). On return *matrix holds the matrix the planes are in.
 * OSTREL_TARGET_BGRA goes back to BGRA (*matrix untouched).
 * Playback's GetSyncedFrame writes BGRA whatever is set. Waits for a
 * frame-access call running on the context.
 * Results: 0 set; -1 null context; -2 unknown format or matrix; -3 the context's
 * pictures cannot be given so (nothing changed): not 8-bit 4:2:0 in limited
 * range (yuvj420p, 4:2:2, 10-bit, ...), an alpha plane, an odd width or
 * height, an output size other than the stored size (a scale divisor), or a
 * matrix other than BT.709 and BT.601 (BT.2020, SMPTE 240M, FCC).
 * Example (a 1920 x 1080 source, target slot 0 of 1920 x 1080 x 4 bytes):
 *   int32_t matrix = 0;
 *   if (SetVideoTargetFormat(ctx, OSTREL_TARGET_YUV420P, &matrix) == 0 &&
 *       ExportSeek(ctx, 0, 0, 0, NULL) == 1)
 *     WriteExportVideoFrame(writer, target, OSTREL_EXPORT_PIXELS_YUV420P, 1920, 0);
 */
OSTREL_MEDIA_API int32_t SetVideoTargetFormat(MediaContext* context, int32_t format, int32_t* matrix);

/* ---- Playback ------------------------------------------------------------ */

/* Real-time playback of an opened context: a demux thread, a video decode
 * thread and an audio thread that writes 16-bit stereo 48 kHz sound and is
 * the master clock. The host pulls video frames at its display rate with
 * GetSyncedFrame. Every export here returns -1 for a null context and then
 * does nothing else.
 *
 * Pause only asks the threads to stop at their next step. The frame-access
 * exports (GetFrameAt, GetFrameAtSamune, ExportSeek, GetNextFrameSequential,
 * GetFrameFastForward; SeekAndPrepare does the same itself) therefore first
 * wait until all three threads are idle, hold them idle while they use the
 * demuxer and the decoder, and let them work again as they were when they
 * return; a Play on another thread meanwhile takes effect then. The info
 * exports (GetVideoInfo, GetVideoDisplayInfo, GetVideoTiming,
 * GetKeyFrameSpacing, GetAudioInfo) wait the same way while playback is
 * paused or stopped, and not while it plays. The wait is bounded (5 s). A
 * frame access leaves the file where it read to: Play then plays on from
 * there, so a host seeks (SeekAndPrepare) before resuming. */

/* Sets the factor applied to every output sample from the next block written
 * to the device (1.0 at open). Not clamped; products beyond the 16-bit range
 * saturate. Any thread, any time. A null context is ignored. */
OSTREL_MEDIA_API void SetVolume(MediaContext* ctx, double volume);

/* Starts the three playback threads, stopped: they idle until Play.
 * Returns 0, also when the threads already exist (nothing changes then, and
 * after a failure of the audio output nothing is restarted); -1 null
 * context; -2 a thread could not be created (those started were ended). */
OSTREL_MEDIA_API int32_t InitializePlayback(MediaContext* ctx);

/* Playing from the current position; wakes the threads. Returns 0 or -1.
 * Playback pauses itself once the sound and the video have both been played
 * to their end; after that, playing resumes only after a seek
 * (SeekAndPrepare) or StopPlayback. Logs "API: Play called.". */
OSTREL_MEDIA_API int32_t Play(MediaContext* ctx);

/* Paused: the threads finish the step they hold (at most about 100 ms) and
 * rest; the audio buffered in the device is discarded; queued frames stay.
 * Returns 0 or -1. Logs "API: Pause called.". */
OSTREL_MEDIA_API int32_t Pause(MediaContext* ctx);

/* Stopped: waits until every thread is idle, empties the packet and frame
 * queues, resets the audio stream, seeks to the start of the file (so the
 * next Play plays from there, also after the end was reached), flushes
 * the decoders and sets the clock to the video stream's start time (0.0 for
 * a file that starts at 0). The threads keep existing.
 * Returns 0 or -1. Must not overlap CloseMedia on the same context. */
OSTREL_MEDIA_API int32_t StopPlayback(MediaContext* ctx);

/* Hands out the video frame that is due by the audio clock: the time of the
 * sample being heard now (what was written to the output less what it still
 * holds). Where the file has no sound (before sound that starts late, after
 * sound that ends early, or a context without audio) silence is played, so
 * the clock runs from the video's first frame to its last. Frames whose
 * successor is already due are dropped first; the front frame is due once the
 * clock is within half the host's pull interval (at most half a frame
 * duration) of its time, so between two calls a frame is centred on its
 * sound. A due frame is taken from
 * the queue (never handed out twice) and converted to BGRA into `buffer`
 * (may be null: the frame is consumed, nothing written) at a row pitch of
 * 4 x the width of the context's frame target; the buffer must hold the
 * target's height rows of that pitch. Nothing is written when the context
 * has no frame target. `ignored` is not read. Out-pointers may be null:
 * `width`/`height` receive the frame target's size, `bytesPerPixel` 4,
 * `seconds` the frame's time on the stream's time line.
 * The video thread converts the frames due next to BGRA while they wait, so
 * a due frame usually costs this call one copy of the picture (a 4K frame:
 * 33 MB); one it has not reached yet is converted here. The decoded frames
 * wait in a queue of at most 60 frames or 256 MiB, whichever comes first.
 * Returns 0 delivered; -1 null context; -3 no frame is queued; -4 the next
 * frame is not yet due (show the previous one again). Never waits. */
OSTREL_MEDIA_API int32_t GetSyncedFrame(MediaContext* ctx, uint8_t* buffer, intptr_t ignored,
                                        int32_t* width, int32_t* height, int32_t* bytesPerPixel,
                                        double* seconds);

/* How many frames playback dropped since OpenMedia: frames that were due
 * but were passed over because a later one was already due when the host
 * pulled (or the video thread found the queue full behind the clock). A
 * frame the file does not have (a gap in a variable-rate file, frames
 * dropped at capture) is no drop, and neither are the frames a seek empties
 * from the queue. A host's count for a stretch of playback is the
 * difference of two calls. `dropped` may be null. Results: 0, or -1 when
 * context is null. Any thread; takes no lock. */
OSTREL_MEDIA_API int32_t GetDroppedFrames(MediaContext* ctx, int64_t* dropped);

/* The playback clock GetSyncedFrame hands frames out by, in seconds on the
 * stream's time line: the time of the sample being heard now. It runs from
 * where the sound starts playing, which may lie before the first picture
 * (Matroska from the ffmpeg program starts its sound a frame of AAC or Opus
 * early) or, after a seek, up to an audio frame before the target; it holds
 * still while paused and never goes back within one run of playing. A host
 * measures its pictures against the sound with it. `seconds` must not be
 * null. Results: 0, or -1 when ctx or seconds is null. Any thread; takes
 * only the clock's own lock. */
OSTREL_MEDIA_API int32_t GetPlaybackClock(MediaContext* ctx, double* seconds);

/* ---- Random-access frame fetch ------------------------------------------- */

/* Frame numbers count from 0 at the video stream's average frame rate, frame
 * 0 at the stream's start (see GetVideoTiming). Frame n stands for its
 * instant (GetFrameTime) and lasts one frame at that rate; it shows the
 * picture nearest to the instant among those earlier than the instant plus
 * half a frame (a tie goes to the later picture; the stream's first picture
 * when none is that early). So every picture has a number of its own while
 * the pictures stay within half a frame of their numbers' times (timestamps
 * a hair early or late, a clock drifting against the average rate), a
 * picture never shows before the number nearest its time, and a gap in the
 * pictures holds the one before it. A number half the last picture's
 * length or more after the last picture lies past the end. The sequential
 * readers and SeekAndPrepare choose by the same rule, and a host can with
 * GetVideoTimeBase. Both
 * fetches seek to the key frame at or before the instant, decode forward
 * to the picture after the one chosen, and deliver the chosen one; the same
 * number always gives the same picture, whatever the context did before.
 * The work of one call is bounded by video packets counted from the key
 * frame the frame needs (from where the seek landed until one is read):
 * every frame of a file whose key frames are up to 1200 frames apart is
 * reached. They do not touch playback and must not run while the context is
 * playing. *outSeconds (may be null) receives the delivered frame's time in
 * seconds. Calls on one context are serialised. */

/* Writes the frame into the context's frame target (see
 * SetGlobalVideoTargetPointer). `reserved3` and `reserved4` are ignored.
 * Results:
 *    0  written
 *    1  the file ended before such a frame, or there is no usable target
 *       (none captured, or smaller than the output) and the file ended
 *   -1  context is null or has no decoder or converter; the seek failed; or
 *       the bound was used up without delivering */
OSTREL_MEDIA_API int32_t GetFrameAt(MediaContext* context, int64_t frameNumber, intptr_t reserved3,
                                    intptr_t reserved4, double* outSeconds);

/* Copies the frame, converted to the context's output size, tightly packed
 * (rows of width x bytes-per-pixel bytes, top first), into `buffer` (owned
 * by the caller). Pixels are B,G,R,A, or B,G,R when the source has no alpha
 * and its format or size differs from what the converter was built for: the
 * converter is then rebuilt and GetVideoInfo reports 3 bytes per pixel.
 * 4 x width x height bytes always suffice. Results:
 *    0  copied
 *    1  the file ended before such a frame
 *   -1  context or buffer is null, or the context has no decoder or converter
 *   -2  the seek failed
 *   -3  bufferBytes is smaller than the image: nothing written, *outSeconds
 *       untouched
 *   -4  the image size could not be computed
 *   -5  out of memory
 *  -21  the bound was used up without delivering */
OSTREL_MEDIA_API int32_t GetFrameAtSamune(MediaContext* context, int64_t frameNumber,
                                          uint8_t* buffer, int32_t bufferBytes,
                                          double* outSeconds);

/* ---- Seek-and-prepare and sequential reading ----------------------------- */

/* Positioning and in-order reading into the frame target the context
 * captured at OpenMedia (BGRA, row pitch 4 x the target's width). Frame
 * numbers count from 0 at the video stream's average frame rate from the
 * stream's start (see GetVideoTiming), and a number shows the picture the
 * fetches give for it (see the frame fetch). The picture after it, which
 * decided the choice, is the one that the next in-order read delivers. `outSeconds` (may be null) receives the delivered frame's time in
 * seconds. Arguments marked ignored are not read. Each call holds the
 * context's access lock for its whole work; -1 means a null context or one
 * lacking a video stream or decoder; -5 a per-call packet or frame could not
 * be allocated (the context stays usable). */

/* Repositions a context used for real-time playback: waits until the
 * playback threads are idle, empties their queues, seeks, delivers the
 * picture of `frameNumber` (playback goes on after the picture that
 * decided the choice), sets the playback clock to its time and
 * pre-fills the packet queues (up to 60 video packets). Afterwards playback
 * runs on from there if it was playing, or stays paused if it was paused.
 * Returns 0 delivered; 1 the seek failed, the file ended, the fetches' bound
 * was used up without reaching the frame, or the context has no frame target (the
 * queues are then empty; playback is running either way); -1; -5. */
OSTREL_MEDIA_API int32_t SeekAndPrepare(MediaContext* ctx, int64_t frameNumber, intptr_t ignored1,
                                        intptr_t ignored2, double* outSeconds);

/* Positions for export reading and delivers the picture of `frameNumber`; also sets the playback clock to its time. Asking again for
 * the same frame number does not seek: the next frame after the one last
 * delivered comes. Not while the context is playing.
 * Returns 1 delivered; 0 100 video packets were read without delivering
 * (call again: the search reads on); 2 the file ended, or the fetches' bound
 * (counted over the calls) was used up; -20 the seek failed; -1; -5. */
OSTREL_MEDIA_API int32_t ExportSeek(MediaContext* ctx, int64_t frameNumber, intptr_t ignored1,
                                    intptr_t ignored2, double* outSeconds);

/* Delivers the next decoded frame, reading at most one packet. After
 * ExportSeek, successive calls deliver every following frame once, in order,
 * including the last ones the decoder holds back. Without a frame target a
 * decoded frame counts as delivered and nothing is written. Not while the
 * context is playing.
 * Returns 1 a frame; 0 nothing this time (an audio packet, or the decoder
 * needs more input), call again; 2 end of stream; -4 the conversion wrote no
 * rows; -1 (also when the context has no scaler); -5. */
OSTREL_MEDIA_API int32_t GetNextFrameSequential(MediaContext* ctx, intptr_t ignored1, intptr_t ignored2,
                                                double* outSeconds);

/* Decodes forward from the current position, without seeking, to the
 * picture of `frameNumber`, choosing among the pictures from the next one in
 * order on, and delivers it (a frame number behind the position gives the
 * next frame in order). Not while the context is playing.
 * Returns 1 delivered; 0 1000 steps (packets read or frames passed) did not
 * reach the frame, or the context has no frame target or scaler; 2 the end
 * of stream; -4 the conversion wrote no rows; -1; -5. */
OSTREL_MEDIA_API int32_t GetFrameFastForward(MediaContext* ctx, int64_t frameNumber, intptr_t ignored1,
                                             intptr_t ignored2, double* outSeconds);

/* ---- Audio reader -------------------------------------------------------- */

/* A file's sound, decoded as the export and a mixer take it: interleaved
 * 32-bit float stereo (left, right) at 48 kHz, whatever the stream's own
 * rate, layout and codec (mono is spread to both sides at -3 dB, more
 * channels are mixed down, the LFE left out). Works on audio-only files (MP3,
 * AAC, WAV, FLAC, Opus, Vorbis) and on the best audio stream of any video
 * file; it shares nothing with a MediaContext, needs no frame target and has
 * no audio output. One reader is used by one thread at a time; readers of
 * the same or different files may run at once on different threads.
 *
 * Time: output sample s is the sound at s / 48000 seconds on the stream's
 * own time line, the time line of the seconds the frame exports hand back
 * (GetVideoTiming), so a frame at t seconds meets sample round(t x 48000).
 * Where the file has no sound (before a track that starts late, in a gap of
 * its timestamps, after its end) the reader gives silence: a caller places
 * the samples by their index alone. Positioning is exact to the sample: a
 * seek decodes from before the target by the codec's seek pre-roll (Opus:
 * 80 ms) and a margin, and drops what lies before it; from the start of the
 * stream only the codec's own priming is dropped (Opus pre-skip, the AAC
 * priming an MP4 edit list names, the encoder delays below), so the first
 * audible sample is kept.
 * After a seek the samples are those a read from the start gives there, to
 * the bit (lossy decoders too, once past the pre-roll), also when the
 * stream's rate is not 48 kHz. Samples are placed by the stream's
 * timestamps, which Matroska and WebM round to the millisecond: there a run
 * of samples lies within half a millisecond of its true place. An encoder
 * delay that the container counts as if it were sound (an MP3's, as its
 * LAME header names it; the 1024 samples of AAC-LC priming in an MP4 or MOV
 * without an edit list, or in raw ADTS) is dropped and the stream moved back
 * by it, so that its first sample lies at the stream's start, where the
 * ffmpeg program places it. */
typedef struct AudioReader AudioReader;

/* The samples per second and channels of every reader's output. */
#define OSTREL_AUDIO_READER_RATE 48000
#define OSTREL_AUDIO_READER_CHANNELS 2

/* Opens the best audio stream of the local file `path` (no FFmpeg URL
 * forms) and decodes its first frame; the reader is positioned at the
 * stream's first sample (AudioReaderInfo.firstSample). On success
 * *outReader receives a reader the caller owns and frees with
 * CloseAudioReader; it is set to null first and stays null on failure.
 * Results:
 *    0  opened
 *   -1  path or outReader is null
 *   -2  the file could not be opened as media
 *   -3  the stream information could not be read
 *   -4  the file has no audio stream
 *   -5  no decoder exists for the stream, or it could not be opened
 *   -6  the converter to float stereo 48 kHz could not be set up
 *   -7  out of memory */
OSTREL_MEDIA_API int32_t OpenAudioReader(const char* path, AudioReader** outReader);

/* Where a reader's sound lies, filled by GetAudioReaderInfo. */
typedef struct AudioReaderInfo {
  int32_t sourceRate;     /* the stream's own sample rate (Hz) */
  int32_t sourceChannels; /* the stream's own channel count */
  int64_t firstSample;    /* the first decoded sample, in output samples on the
                           * stream's time line (negative when the stream
                           * starts before 0) */
  int64_t endSample;      /* one past the last decoded sample; the sound is
                           * [firstSample, endSample) */
  double firstSeconds;    /* firstSample / 48000 */
  double endSeconds;      /* endSample / 48000 */
} AudioReaderInfo;

OSTREL_MEDIA_STATIC_ASSERT(sizeof(AudioReaderInfo) == 40, "AudioReaderInfo size");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(AudioReaderInfo, sourceChannels) == 4, "AudioReaderInfo.sourceChannels");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(AudioReaderInfo, firstSample) == 8, "AudioReaderInfo.firstSample");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(AudioReaderInfo, endSample) == 16, "AudioReaderInfo.endSample");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(AudioReaderInfo, firstSeconds) == 24, "AudioReaderInfo.firstSeconds");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(AudioReaderInfo, endSeconds) == 32, "AudioReaderInfo.endSeconds");

/* Fills *info. The end is the end of the decoded sound, not the container's
 * estimate: the first call that needs it (this one, or a read that reaches
 * the end) decodes the stream's last seconds with a demuxer of its own
 * (a few milliseconds; a file that states no duration is decoded whole),
 * later calls repeat the answer. The reader's position is not changed.
 * Results: 0, or -1 when reader or info is null. */
OSTREL_MEDIA_API int32_t GetAudioReaderInfo(AudioReader* reader, AudioReaderInfo* info);

/* Positions the next read at `time` x timeBaseNum / timeBaseDen seconds on
 * the stream's time line (a timestamp in any time base: a video stream's,
 * 1/48000 for an output sample, 1/1000000 for microseconds), rounded to the
 * nearest output sample. Any time is allowed: before the sound or after it
 * the reads give silence. A target up to one second ahead of the position
 * decodes on instead of seeking; the samples are the same.
 * Results: 0; -1 a null reader or a time base whose parts are not both
 * positive; -6 the converter could not be set up for the stream's format
 * after the seek; -20 the demuxer could not seek (the position is then
 * undefined until a seek succeeds). */
OSTREL_MEDIA_API int32_t SeekAudioReader(AudioReader* reader, int64_t time, int32_t timeBaseNum,
                                         int32_t timeBaseDen);

/* SeekAudioReader with a time in seconds; a non-finite `seconds` returns -1. */
OSTREL_MEDIA_API int32_t SeekAudioReaderSeconds(AudioReader* reader, double seconds);

/* Writes `frames` stereo frames (2 x frames floats, left first) of the sound
 * from the position into `interleaved` (owned by the caller) and moves the
 * position on by `frames`; everything outside the sound is 0. Every call
 * writes all `frames` frames. *soundFrames (may be null) receives how many
 * of them lie before the end of the sound (endSample).
 * Results:
 *    1  written, and the sound goes on after them (*soundFrames = frames)
 *    2  written, and the sound ended within or before them
 *   -1  reader is null, frames is negative, or interleaved is null with
 *       frames above 0
 *   -5  out of memory (the position is then undefined)
 *   -6  the stream changed to a format the converter cannot take */
OSTREL_MEDIA_API int32_t ReadAudioReader(AudioReader* reader, float* interleaved, int32_t frames,
                                         int32_t* soundFrames);

/* Frees the reader and everything it holds. Null is ignored. */
OSTREL_MEDIA_API void CloseAudioReader(AudioReader* reader);

/* ---- Export writer ------------------------------------------------------- */

/* Writes an export's file in this process: composed frames and the sound
 * beside them are encoded with FFmpeg's encoders and muxed into the output,
 * with no encoder program. The caller hands over frames in order, as B, G,
 * R, A (the render library's canvas: premultiplied over opaque black, so the
 * alpha is dropped) or as 4:2:0 it converted itself, and the sound as
 * interleaved float. Each frame is converted straight from the caller's
 * memory into the encoder's frame on the writer's picture thread, in row
 * bands with the writer's own workers (BGRA to 4:2:0: limited range with
 * the BT.709 matrix from 1280 x 720 up and BT.601 below, each chroma sample
 * the mean of a 2 x 2 block: the bytes the render library's encoder pipe
 * sends); the picture and the sound are encoded and muxed on two more
 * threads of the writer while the caller composes the next frames. A frame
 * handed over with WriteExportVideoFrame is converted before the call
 * returns; one lent with LendExportVideoFrame is converted while the caller
 * goes on, from memory the caller leaves alone until the writer gives it
 * back (see there). One writer is used by one thread at a time (its calls
 * must not overlap); writers of different files may run at once. */
typedef struct ExportWriter ExportWriter;

/* How WriteExportVideoFrame's pixels are laid out. */
#define OSTREL_EXPORT_PIXELS_BGRA 0    /* rows of 4 x width bytes B, G, R, A at `pitch` */
#define OSTREL_EXPORT_PIXELS_YUV420P 1 /* planes back to back: Y, height rows at `pitch`; then
                                        * Cb and Cr, (height + 1) / 2 rows of (pitch + 1) / 2
                                        * bytes each (limited range) */

/* The output of OpenExportWriter. Zero-fill, set `size` to
 * sizeof(ExportWriterOptions) and the fields wanted; a zero or null field
 * takes the default given. Strings are read during OpenExportWriter only. */
typedef struct ExportWriterOptions {
  uint32_t size;           /* bytes of the record: sizeof(ExportWriterOptions), or 104 */
  int32_t width;           /* frame size in pixels, 1..16384 (the encoder may want */
  int32_t height;          /*   even sizes: its refusal is reported); 0 x 0: no
                            * video stream, the sound alone (audioCodec then
                            * required; video frames are refused) */
  int32_t frameRateNum;    /* frames per second as a fraction, both parts */
  int32_t frameRateDen;    /*   positive; frame pts count in 1 / that rate */
  int32_t threads;         /* encoder threads; 0 the encoder's choice */
  const char* container;   /* muxer name ("mp4", "mov", "matroska", "webm", "null", ...);
                            * null: from the file name's extension. MP4 and MOV
                            * are written with the index first (faststart) */
  const char* videoCodec;  /* encoder name: "libx264" (null), "libx265",
                            * "libvpx-vp9", "libsvtav1", "prores_ks",
                            * "rawvideo", ... any FFmpeg video encoder */
  const char* pixelFormat; /* the encoder's pixel format ("yuv420p", "bgra",
                            * "yuv422p10le", ...); null: yuv420p where the encoder
                            * takes it, else the encoder's first */
  const char* preset;      /* the encoder's "preset" option ("veryfast"); null: its default */
  const char* videoOptions; /* further encoder options, "key=value:key=value"
                             * (x264-params, tune, g, ...); null: none. An option the
                             * encoder does not know fails the open */
  int32_t crf;             /* the encoder's "crf" option, 1..63; 0: not set (its
                            * default rate control, or videoBitrate; a lossless
                            * CRF 0 goes in videoOptions as "crf=0") */
  int32_t colorMatrix;     /* H.273 matrix of a Y'CbCr output: 1 BT.709, 6 BT.601;
                            * 0: BT.709 from 1280 x 720 up, BT.601 below. The stream
                            * is tagged with the matrix, its primaries and transfer
                            * and limited range; RGB outputs are not tagged */
  int64_t videoBitrate;    /* bits per second; 0: not set */
  const char* audioCodec;  /* "aac", "libopus", "pcm_s16le", "flac", ...; null: no sound */
  int32_t audioSampleRate; /* Hz of the sound handed to WriteExportAudio; 0: 48000 */
  int32_t audioChannels;   /* its channels, 1..8; 0: 2 */
  int64_t audioBitrate;    /* bits per second; 0: the encoder's default */
  int32_t audioFileRate;   /* Hz of the sound in the file, resampled from
                            * audioSampleRate; 0: audioSampleRate. A record of
                            * 104 bytes (without it) is read as 0 */
  int32_t reserved;        /* 0 */
} ExportWriterOptions;

OSTREL_MEDIA_STATIC_ASSERT(sizeof(ExportWriterOptions) == 112, "ExportWriterOptions size");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(ExportWriterOptions, width) == 4, "ExportWriterOptions.width");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(ExportWriterOptions, frameRateNum) == 12, "ExportWriterOptions.frameRateNum");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(ExportWriterOptions, threads) == 20, "ExportWriterOptions.threads");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(ExportWriterOptions, container) == 24, "ExportWriterOptions.container");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(ExportWriterOptions, videoCodec) == 32, "ExportWriterOptions.videoCodec");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(ExportWriterOptions, pixelFormat) == 40, "ExportWriterOptions.pixelFormat");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(ExportWriterOptions, preset) == 48, "ExportWriterOptions.preset");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(ExportWriterOptions, videoOptions) == 56, "ExportWriterOptions.videoOptions");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(ExportWriterOptions, crf) == 64, "ExportWriterOptions.crf");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(ExportWriterOptions, colorMatrix) == 68, "ExportWriterOptions.colorMatrix");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(ExportWriterOptions, videoBitrate) == 72, "ExportWriterOptions.videoBitrate");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(ExportWriterOptions, audioCodec) == 80, "ExportWriterOptions.audioCodec");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(ExportWriterOptions, audioSampleRate) == 88, "ExportWriterOptions.audioSampleRate");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(ExportWriterOptions, audioChannels) == 92, "ExportWriterOptions.audioChannels");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(ExportWriterOptions, audioBitrate) == 96, "ExportWriterOptions.audioBitrate");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(ExportWriterOptions, audioFileRate) == 104, "ExportWriterOptions.audioFileRate");

/* What CloseExportWriter wrote. */
typedef struct ExportResult {
  int64_t videoFrames;    /* video frames written into the file */
  int64_t audioSamples;   /* sound samples per channel written (at the file's rate) */
  int64_t bytes;          /* the file's size after closing; 0 for a muxer that
                           * writes no file ("null") */
  double durationSeconds; /* the end of the latest packet written, in seconds */
  char message[256];      /* why the writer failed (cut to 255 bytes), or "" */
} ExportResult;

OSTREL_MEDIA_STATIC_ASSERT(sizeof(ExportResult) == 288, "ExportResult size");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(ExportResult, audioSamples) == 8, "ExportResult.audioSamples");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(ExportResult, bytes) == 16, "ExportResult.bytes");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(ExportResult, durationSeconds) == 24, "ExportResult.durationSeconds");
OSTREL_MEDIA_STATIC_ASSERT(offsetof(ExportResult, message) == 32, "ExportResult.message");

/* Creates (or overwrites) the local file `path` (no FFmpeg URL forms) with
 * one video stream and, with an audio codec, one audio stream; opens the
 * encoders, writes the header and starts the writer's threads. On success
 * *outWriter receives a writer the caller owns and ends with
 * CloseExportWriter. *outWriter is set to null first and stays null on
 * failure; errorBuffer (may be null) then receives the reason, cut to
 * errorBufferSize - 1 bytes, with FFmpeg's own text and its logged line
 * where it gave one (e.g. "cannot open the encoder libx264: Invalid
 * argument (libx264: width not divisible by 2 (101x100))"). A failure after
 * the file was created leaves it (empty or with a partial header): the
 * caller removes it. Results:
 *    0  opened
 *   -1  path, options or outWriter is null
 *   -2  the options are out of range (size, frame size, rate, channels, an
 *       unknown pixel format, unreadable videoOptions)
 *   -3  an encoder or the container is unknown, refuses the settings, or the
 *       container cannot hold the codec (in its pixel format: a muxer that
 *       reports an error while it writes the header, as MOV does for raw
 *       video in a format it has no tag for); the reason then starts with
 *       "the NAME container cannot hold"
 *   -4  the file could not be created, or its header not written
 *   -7  out of memory */
OSTREL_MEDIA_API int32_t OpenExportWriter(const char* path, const ExportWriterOptions* options,
                                          ExportWriter** outWriter, char* errorBuffer, int32_t errorBufferSize);

/* Hands over the next frame: width x height pixels in `format`
 * (OSTREL_EXPORT_PIXELS_*), `pitch` bytes a row, at `pts` in frames (1 /
 * frame rate; increasing). Converts it into the encoder's frame before
 * returning, so the caller may overwrite `pixels` at once; waits while the
 * encoder is three frames behind. Results:
 *    0  queued for encoding
 *   -1  writer or pixels is null, format unknown, or pitch below a row
 *   -3  the writer has failed (GetExportWriterError says why); nothing more
 *       is written */
OSTREL_MEDIA_API int32_t WriteExportVideoFrame(ExportWriter* writer, const uint8_t* pixels, int32_t format,
                                               int32_t pitch, int64_t pts);

/* Lends the writer the next frame (the arguments as for
 * WriteExportVideoFrame) and returns without waiting for its conversion:
 * the writer's picture thread reads `pixels` after the call has returned,
 * so the caller composes the next frame meanwhile, in other memory. The
 * memory is lent until the next LendExportVideoFrame, WriteExportVideoFrame,
 * WaitForLentExportFrame or CloseExportWriter call on this writer returns:
 * until then the caller does not change or free it (a render library
 * export alternates two canvases for this, SwapExportCanvas). Each of these
 * calls first waits for the frame lent before to be read, so at most one
 * frame is lent at a time and the caller with two buffers never waits for
 * more than the conversion of one frame. 4:2:0 for libx264, libx265 or
 * libvpx-vp9 is not converted: the encoder takes it in from the caller's
 * memory (it copies the picture into frames of its own), and the frame is
 * read once the encoder has taken it, after the frames queued before it.
 * Results as WriteExportVideoFrame's:
 *    0  lent; it is read and queued for encoding
 *   -1  as WriteExportVideoFrame (nothing is lent)
 *   -3  the writer has failed; nothing is lent. A frame that cannot be
 *       converted fails the writer, and the next call says so */
OSTREL_MEDIA_API int32_t LendExportVideoFrame(ExportWriter* writer, const uint8_t* pixels, int32_t format,
                                              int32_t pitch, int64_t pts);

/* Returns once the writer no longer reads the frame lent last (at once when
 * none is lent): its memory is the caller's again. Results: 0; -1 writer
 * null; -3 the writer has failed (the lent frame is given back all the
 * same). */
OSTREL_MEDIA_API int32_t WaitForLentExportFrame(ExportWriter* writer);

/* Hands over the next `frames` frames of sound: interleaved float samples
 * (audioChannels per frame, at audioSampleRate), nominally within -1..1.
 * The sound follows on from the last call, its first sample at the time of
 * video frame 0; hand it over beside the frames it belongs to. Results: 0;
 * -1 writer null, frames negative, interleaved null with frames above 0, or
 * no audio stream; -3 the writer has failed. */
OSTREL_MEDIA_API int32_t WriteExportAudio(ExportWriter* writer, const float* interleaved, int32_t frames);

/* Copies why the writer failed (or "" while it has not) into `buffer` as
 * texts are handed out. Results: 0, or -1 for a null writer. */
OSTREL_MEDIA_API int32_t GetExportWriterError(ExportWriter* writer, char* buffer, int32_t bufferSize);

/* Converts a frame still lent, encodes what the encoders still hold, writes
 * the trailer (an MP4's index;
 * with faststart the index is moved to the front), closes the file and
 * frees the writer (also on failure; null is ignored with -1). *result (may
 * be null) receives what was written and, on failure, why: a write that
 * failed ("cannot write out.mp4: No space left on device"), a trailer that
 * could not be written, a close that failed. Results: 0 the file is
 * complete; -1 writer null; -3 the file is not complete (the caller removes
 * it). */
OSTREL_MEDIA_API int32_t CloseExportWriter(ExportWriter* writer, ExportResult* result);

/* ---- Waveform file ------------------------------------------------------- */

/* Progress of GenerateWaveformFile: `current` of `total`, both in the same
 * unit (the audio stream's time base, or microseconds when only the container
 * knows its duration). Called on the thread that called GenerateWaveformFile,
 * between packets, with `current` never decreasing and never above `total`;
 * the last call passes `total` as both values. */
typedef void (*WaveformProgressCallback)(int64_t current, int64_t total);

/* Writes the waveform of a file's audio: one peak per video frame's worth of
 * samples, so that value k lines up with video frame k. The samples are
 * placed by their timestamps counted from the video stream's start: sound
 * that starts after the video is preceded by silent values (0), and sound
 * before the video's start is left out (timestamps within 50 ms of where the
 * samples already reach count as following on).
 *
 * The file is the whole waveform, no header: value k at byte offset 2 x k, a
 * little-endian int16 from 0 to 32767, the largest absolute sample of bucket
 * k after the best audio stream is mixed down to mono 16-bit at its own
 * sample rate. A bucket holds sample rate / video frame rate samples on
 * average (the rate frame numbers count at in a context of the same file,
 * GetVideoTiming's: the stream's average rate, a variable-rate file's real
 * average); the fractional part carries over, so 48 kHz at 30000/1001 gives
 * buckets of 1602 and 1601 samples. An incomplete last bucket is written only
 * when it is not silent. A sample of -32768 counts as 32767.
 *
 * inputPath:  local media file, UTF-8 (no FFmpeg URL forms); must not be null.
 * outputPath: file to create or truncate (narrow-character path as the C
 *             library takes it); must not be null.
 * progress:   may be null. Not called at all when no duration is known.
 *
 * Runs synchronously on the calling thread, shares no state with any media
 * context and does not log; calls for different files may run at once.
 *
 * Returns 0 when the file was written (write errors after opening are not
 * reported), or:
 *   -1 a null path, or the input could not be opened
 *   -2 the stream information could not be read
 *   -3 the file has no audio stream
 *   -4 no decoder exists for the audio stream
 *   -5 the audio decoder could not be set up or opened
 *   -6 the file has no video stream
 *   -7 the mixer to mono could not be created
 *   -8 the output file could not be opened (nothing is created)
 *   -9 out of memory after the output file was created (it is left empty)
 * Failures before -8 create no output file. */
OSTREL_MEDIA_API int32_t GenerateWaveformFile(const char* inputPath, const char* outputPath,
                                              WaveformProgressCallback progress);

/* ---- Proxy transcoder ---------------------------------------------------- */

/* Transcodes the video stream of a file into a proxy for editing: half the
 * width and height (each rounded down to even, as 4:2:0 encoders need, and
 * at least 2: 854 x 480 gives 426 x 240), every frame an intra frame, 4:2:0,
 * bilinear scaling, in a QuickTime (MOV) container whatever the extension of
 * outputPath. Audio and every other stream are left out. The encoder is used
 * exactly as named, with its defaults apart from size, bit rate, frame rate
 * and pixel format; to fall back from a hardware encoder, call again with the
 * next name of GetAvailableEncoders. The proxy keeps the source's colour
 * description: YUV pictures keep their matrix and range, and the stream is
 * tagged with the source's matrix, range, primaries and transfer (a source
 * in RGB is converted with BT.601 into limited range and tagged so; an HDR
 * source, HLG or PQ, is tone-mapped to SDR and tagged BT.709). The
 * source's display matrix (its turn for display) and its pixel aspect ratio
 * are kept on the proxy's stream too.
 *
 * inputPath:       local media file, UTF-8 (no FFmpeg URL forms); must not
 *                  be null.
 * outputPath:      local proxy file, created or overwritten (no URL forms);
 *                  must not be null.
 * encoderName:     FFmpeg encoder name such as "libx264"; must not be null.
 * reserved4:       ignored.
 * bitrateKbps:     target bit rate in kilobits per second.
 * reserved6:       ignored.
 * errorBuffer:     may be null; written only on failure, with the failure
 *                  message cut to errorBufferSize - 1 bytes and a NUL.
 * errorBufferSize: capacity of errorBuffer; 0 or less writes nothing.
 *
 * Every stage is logged through the log callback: a START line, the
 * requested encoder, STEP lines, the decoder and encoder set-up, then
 * "[SUCCESS] ..." or "[FATAL] An exception occurred: <message>", and a final
 * cleanup line. Synchronous on the calling thread, no progress, no
 * cancellation; several transcodes of different files may run at once.
 *
 * Returns 0 when the whole input was transcoded and the file finished, or -1
 * with one of these messages:
 *   "A required argument is null."            (nothing is logged)
 *   "Failed to open input file."
 *   "Failed to find stream information."
 *   "Failed to find a video stream in the input file."
 *   "Failed to find a suitable decoder."
 *   "Failed to allocate decoder context."
 *   "Failed to copy decoder parameters to context."
 *   "Failed to open decoder."
 *   "Failed to create output context."
 *   "Specified encoder not found."             (no output file is created)
 *   "Failed to create new stream for output."
 *   "Failed to allocate encoder context."
 *   "Failed to open encoder."                  (also: hardware absent, or
 *                                               the half size refused)
 *   "Failed to copy encoder parameters to output stream."
 *   "Could not open output file."
 *   "Error occurred when writing header to output file."
 *   "Failed to create sws context."
 *   "Failed to allocate scaled frame."
 *   "Failed to allocate buffer for scaled frame."
 *   "Out of memory."
 * A failure after the output file was opened leaves the partial file on
 * disk. Packets the decoder refuses, frames the encoder refuses and failed
 * writes during transcoding are skipped, not reported. */
OSTREL_MEDIA_API int32_t CreateProxyFile(const char* inputPath, const char* outputPath,
                                         const char* encoderName, intptr_t reserved4,
                                         int32_t bitrateKbps, intptr_t reserved6,
                                         char* errorBuffer, int32_t errorBufferSize);

/* ---- Streams of a file ----------------------------------------------------- */

/* Counts the streams of a local file without decoding anything, so that a
 * host can say why OpenMedia refused it with -4: no video stream at all, or
 * only a still picture attached to the sound (an audio file's cover art,
 * which is never taken for video), or a video stream that cannot be decoded.
 *
 * path:             local media file, UTF-8 (no FFmpeg URL forms); must not
 *                   be null.
 * videoStreams:     may be null; video streams that are not attached pictures.
 * attachedPictures: may be null; attached still pictures (cover art).
 * audioStreams:     may be null; audio streams.
 *
 * Shares no state with any media context, does not log; any thread. Every
 * count is 0 unless the result is 0. Results:
 *    0  counted
 *   -1  path is null
 *   -2  the file could not be opened as media
 *   -3  the stream information could not be read */
OSTREL_MEDIA_API int32_t GetFileStreams(const char* path, int32_t* videoStreams, int32_t* attachedPictures,
                                        int32_t* audioStreams);

/* ---- Encoder list and version report ------------------------------------- */

/* Lists the H.264 encoders a host may offer to CreateProxyFile, as one
 * comma-separated text without spaces: every FFmpeg encoder whose name starts
 * with "h264_", that has a hardware device-context configuration and that
 * opened on this machine as CreateProxyFile opens it (4:2:0 in memory), in
 * FFmpeg's codec order, then "libx264" last. "libx264" is always listed, even
 * when this FFmpeg build lacks it. An encoder built into FFmpeg for a device
 * this machine lacks (NVENC without an NVIDIA driver, QSV without an Intel
 * GPU) is left out. The encoders are tried once per process, on the first
 * call, and the answer is kept: later calls return the same text at once.
 *
 * buffer:     may be null; receives at most bufferSize - 1 bytes of the text
 *             and a NUL (a name may be cut). Owned by the caller.
 * bufferSize: capacity in bytes; 0 or less writes nothing.
 *
 * Does not log; callable from any thread at any time (a call made while the
 * first is probing waits for its answer). */
OSTREL_MEDIA_API void GetAvailableEncoders(char* buffer, int32_t bufferSize);

/* Writes "avcodec: A, avformat: B, avutil: C" with the major versions of the
 * FFmpeg libraries in use (no trailing newline), truncated as for
 * GetAvailableEncoders. Keeps no state, does not log; any thread. */
OSTREL_MEDIA_API void GetFFmpegVersionInfo(char* buffer, int32_t bufferSize);

#ifdef __cplusplus
}
#endif

#endif /* OSTREL_MEDIA_H */
