/*
 * OstrelTimeline: a scene (a source with layers, or tracks of clips with
 * transitions, speed, stills and sound) opened as a timeline that answers
 * "frame k" and "the mix from sample s": what an editor shows while the user
 * scrubs, and pulls to play. It reads the scene file `ostrel export` reads,
 * and draws and mixes each frame as the export does, through the media and
 * render libraries.
 *
 * Conventions of every export below:
 *  - Results are int32: 0 success, a negative code listed with each export.
 *  - A message buffer (message, messageSize) gets a NUL-terminated message,
 *    cut to messageSize - 1 bytes when longer; it may be null (or its size
 *    0) when the message is not wanted. It is left alone on success.
 *  - Frames count output frames from 0 at the output's rate; samples count
 *    the mix's samples (per channel) from 0 at its rate.
 *  - Pixels are B, G, R, A bytes, premultiplied, rows top first.
 *
 * Threads: a timeline is used from one thread at a time (calls on one
 * timeline do not overlap); distinct timelines may be used from different
 * threads at once. The render library has one engine per process, which
 * RenderTimelineFrame borrows: calls on different timelines are serialised
 * by a lock inside the library (one waits while another draws), and a call
 * on a timeline other than the last one drawn sets its drawing up again
 * (its clips are opened anew). A program that uses the render library's
 * exports itself must not do so while a timeline draws or exports.
 * ReadTimelineSound takes no engine and runs beside drawing. Every call
 * blocks until done; ExportTimeline holds the engine for the whole export
 * (a RenderTimelineFrame on another timeline waits until it ends), and
 * CancelTimelineExport is the one call that may come from any thread
 * while a call on the same timeline runs.
 *
 * Compiles as C99 and as C++.
 */
#ifndef OSTREL_TIMELINE_H
#define OSTREL_TIMELINE_H

#include <stdint.h>

#if defined(OSTREL_TIMELINE_BUILD)
#define OSTREL_TIMELINE_API __attribute__((visibility("default")))
#else
#define OSTREL_TIMELINE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OstrelTimeline OstrelTimeline;

/* Result codes. */
#define OSTREL_TIMELINE_E_ARGUMENT ((int32_t)-1)  /* a null pointer or a value out of range */
#define OSTREL_TIMELINE_E_SCENE ((int32_t)-2)     /* the scene or a file it names is refused */
#define OSTREL_TIMELINE_E_RENDER ((int32_t)-3)    /* the frame could not be drawn */
#define OSTREL_TIMELINE_E_SOUND ((int32_t)-4)     /* the mix could not be made */
#define OSTREL_TIMELINE_E_NO_MIX ((int32_t)-5)    /* the scene has no mix to read (see ReadTimelineSound) */
#define OSTREL_TIMELINE_E_MEMORY ((int32_t)-6)    /* memory ran out */
#define OSTREL_TIMELINE_E_EXPORT ((int32_t)-7)    /* the export failed (see ExportTimeline) */
#define OSTREL_TIMELINE_E_CANCELLED ((int32_t)-8) /* the export was cancelled */

/* Opens the scene file at scenePath as `ostrel export` reads it: the scene
 * is read, every file it names is looked at and the timeline laid out.
 * On success *out is the timeline, to be closed by CloseTimeline.
 * Results:
 *    0  opened
 *   OSTREL_TIMELINE_E_ARGUMENT  scenePath or out is null
 *   OSTREL_TIMELINE_E_SCENE     refused; the message is the export's, e.g.
 *                               "scene.json: tracks[1].clips[3]: ..."
 *   OSTREL_TIMELINE_E_MEMORY
 * On failure *out is null (when out is not) and nothing is left open. */
OSTREL_TIMELINE_API int32_t OpenTimeline(const char* scenePath, OstrelTimeline** out, char* message,
                                         int32_t messageSize);

/* As OpenTimeline, for a scene held in memory (UTF-8 JSON): relative file
 * names are resolved against baseDir (null or "": the working folder), and
 * messages start with the key path ("tracks[1].clips[3]: ..."). */
OSTREL_TIMELINE_API int32_t OpenTimelineText(const char* json, const char* baseDir, OstrelTimeline** out,
                                             char* message, int32_t messageSize);

/* Closes the timeline and everything it opened; null is ignored. */
OSTREL_TIMELINE_API void CloseTimeline(OstrelTimeline* t);

/* The output's size and rate (rateNum / rateDen frames per second), the
 * timeline's length in output frames, and the mix's format (48000 samples
 * per second, 2 channels, interleaved floats). Any pointer but t may be
 * null. Results: 0; OSTREL_TIMELINE_E_ARGUMENT t is null. */
OSTREL_TIMELINE_API int32_t GetTimelineInfo(OstrelTimeline* t, int32_t* width, int32_t* height, int32_t* rateNum,
                                            int32_t* rateDen, int64_t* frameCount, int32_t* sampleRate,
                                            int32_t* channels);

/* Draws output frame `frame` (0 to frameCount - 1) composed on the scene's
 * canvas and scaled to width x height as the export's output fit does,
 * into bgra (stride bytes per row, at least width * 4). At the output's own
 * size it is, byte for byte, the frame a raw BGRA export
 * ("codec": "rawvideo") writes. Frames may be asked for in any order; the
 * next frame after the one drawn last is the quickest. width 16 to 7680,
 * height 16 to 4320. Results:
 *    0  drawn
 *   OSTREL_TIMELINE_E_ARGUMENT  t or bgra null, frame, size or stride out of range
 *   OSTREL_TIMELINE_E_RENDER    the frame cannot be drawn (the message says
 *                               why: a clip's source ended early, ...); the
 *                               buffer is left as it was
 *   OSTREL_TIMELINE_E_MEMORY */
OSTREL_TIMELINE_API int32_t RenderTimelineFrame(OstrelTimeline* t, int64_t frame, uint8_t* bgra, int32_t width,
                                                int32_t height, int32_t stride);

/* As RenderTimelineFrame, with the reason of a failure in a message. */
OSTREL_TIMELINE_API int32_t RenderTimelineFrameWithMessage(OstrelTimeline* t, int64_t frame, uint8_t* bgra,
                                                           int32_t width, int32_t height, int32_t stride,
                                                           char* message, int32_t messageSize);

/* Writes `count` stereo samples of the timeline's mix, from sample
 * firstSample, interleaved (L, R) into `interleaved` (count * 2 floats):
 * what the export encodes, within 1e-6. Samples past the timeline's end are
 * silence; a scene of tracks whose output has "audio": false still has its
 * mix here. Any firstSample may follow any other: the mix is made in order
 * from its start as the export makes it, so a read before the last one
 * mixes again from sample 0, and one further on mixes the samples between.
 * Results:
 *    0  written
 *   OSTREL_TIMELINE_E_ARGUMENT  t or interleaved null, firstSample or count < 0
 *   OSTREL_TIMELINE_E_NO_MIX    a scene of one source (its sound is the
 *                               source's own, not a mix)
 *   OSTREL_TIMELINE_E_SOUND     a sound file could not be read */
OSTREL_TIMELINE_API int32_t ReadTimelineSound(OstrelTimeline* t, int64_t firstSample, int32_t count,
                                              float* interleaved);

/* Told the frames an export has written (framesDone, 1 to frameCount) and
 * the export's frameCount, with the user pointer given to ExportTimeline.
 * It is called on the thread that called ExportTimeline, from inside that
 * call, after each frame; it must not call the timeline's exports (but
 * CancelTimelineExport). An export in two passes ("passes": 2) counts
 * each pass from 1 again. */
typedef void (*OstrelTimelineProgress)(int64_t framesDone, int64_t frameCount, void* user);

/* Exports the timeline to the file outPath as `ostrel export SCENE OUT`
 * does, with that command's defaults (the writer in this process, still
 * layers drawn once, layers laid over the decoded picture where the video
 * fills the canvas, the whole range; the command line's --encoder-program,
 * --no-flatten, --through-canvas, --stages and --frames are not offered
 * here). The codec is the scene's, the container its "format" or else
 * the one the file's extension names. The file is written beside outPath and
 * takes its name only once it has been opened again and checked (it plays,
 * its frames and sound are all there): a failed or cancelled export leaves
 * no file, and a file that was at outPath before is left as it was.
 * Warnings the command prints (a missed loudness target, ...) are not
 * reported. progress may be null. Blocks until the export ends; holds the
 * render engine all the while. Results:
 *    0  written and checked
 *   OSTREL_TIMELINE_E_ARGUMENT   t or outPath null or empty
 *   OSTREL_TIMELINE_E_EXPORT     refused or failed; the message is the
 *                                command's ("the output's folder ... does
 *                                not exist", an encoder's refusal, ...)
 *   OSTREL_TIMELINE_E_CANCELLED  CancelTimelineExport stopped it
 *   OSTREL_TIMELINE_E_MEMORY */
OSTREL_TIMELINE_API int32_t ExportTimeline(OstrelTimeline* t, const char* outPath, OstrelTimelineProgress progress,
                                           void* user, char* message, int32_t messageSize);

/* Asks the export running on t to stop; it stops before its next frame (or
 * before its file takes the output's name) and ExportTimeline returns
 * OSTREL_TIMELINE_E_CANCELLED. May be called from any thread, also from
 * the progress callback, but not from a signal handler (it takes a lock:
 * a handler sets a flag the program's own thread passes on); t must stay
 * open until ExportTimeline has returned. With no export running
 * it does nothing (a later export is not affected). Does not wait.
 * Results: 0; OSTREL_TIMELINE_E_ARGUMENT t is null. */
OSTREL_TIMELINE_API int32_t CancelTimelineExport(OstrelTimeline* t);

#ifdef __cplusplus
}
#endif

#endif /* OSTREL_TIMELINE_H */
