// MediaContext: one opened media file. Created by OpenMedia, handed to the
// host as an opaque pointer, freed by CloseMedia with everything it owns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "context/ffmpeg_ptr.h"
#include "context/frame_delivery.h"
#include "context/key_frame_spacing.h"
#include "context/planar_delivery.h"
#include "platform/audio_device.h"
#include "platform/event.h"

namespace ostrel::media {

// The video packets a search towards a target has read since its last seek
// landed, and since the last key frame at or before the target (or since
// the landing, before one came); and the last key frame read, whatever its
// time (timestamp AV_NOPTS_VALUE before one came), with the packets since.
struct SearchCounts {
  int64_t sinceKey = 0;
  int64_t sinceSeek = 0;
  int64_t lastKeyTimestamp = AV_NOPTS_VALUE;
  int64_t sinceLastKey = 0;
};

// Where a seek towards a target stands: how often it was made again from
// further back, whether no frame has come out since the last seek, and how
// far reading has come since.
struct TargetSeekState {
  int retries = 0;
  int stepsBack = 0;  // of the retries, those by a number of frames back
  bool watching = false;
  SearchCounts counts;
};

// Where a frame fetch left the demuxer and the video decoder, so that the
// next fetch ahead of it can decode on instead of seeking. Only speed
// depends on it: decoding on gives the frames a seek would.
struct FetchPlace {
  bool valid = false;
  // The picture the fetch delivered, and the one after it that settled the
  // choice (access/picture_walk.h), taken from the decoder already; either
  // may be null.
  FramePtr answer;
  FramePtr pending;
  int64_t lastVideoPacket = -1;  // file position of the last video packet decoded
  uint64_t moves = 0;            // positionMoves when the fetch ended
  SearchCounts counts;           // the search's counts when it ended
};

// A decoded picture waiting in the frame queue. The video thread converts
// the next few due to BGRA ahead of the clock: `bgra` then holds the
// picture and `frame` is released.
struct QueuedFrame {
  FramePtr frame;        // owned by the queue until taken; null once converted
  double seconds = 0.0;  // presentation time, seconds on the stream's time line
  // outputWidth x outputHeight B, G, R, A (premultiplied), rows of
  // 4 x outputWidth bytes; null until converted.
  BufferRefPtr bgra;
  uint64_t serial = 0;  // the video thread's count of frames queued, to find it again
};

}  // namespace ostrel::media

// Declared opaque in the public header; defined here at global scope so the
// host's handle type and this object are one type.
struct MediaContext {
  using QueuedFrame = ostrel::media::QueuedFrame;
  using FormatContextPtr = ostrel::media::FormatContextPtr;
  using CodecContextPtr = ostrel::media::CodecContextPtr;
  using SwsContextPtr = ostrel::media::SwsContextPtr;
  using SwrContextPtr = ostrel::media::SwrContextPtr;
  using PacketPtr = ostrel::media::PacketPtr;
  using AudioDevice = ostrel::media::AudioDevice;
  using AutoResetEvent = ostrel::media::AutoResetEvent;

  // Demuxer and streams. The streams are borrowed from formatContext.
  FormatContextPtr formatContext;
  int32_t videoStreamIndex = -1;
  AVStream* videoStream = nullptr;
  CodecContextPtr videoDecoder;
  // -1, with no stream, decoder or resampler, only in a context opened to
  // accept a file without audio: it plays silence on the silent endpoint.
  int32_t audioStreamIndex = -1;
  AVStream* audioStream = nullptr;
  CodecContextPtr audioDecoder;

  // Conversion. scaler may be null when FFmpeg refused the conversion; every
  // user checks it. outputWidth/outputHeight never change after opening.
  SwsContextPtr scaler;
  SwrContextPtr resampler;
  int32_t outputPixelFormat = AV_PIX_FMT_BGR24;  // what scaler produces
  int32_t outputWidth = 0;
  int32_t outputHeight = 0;
  bool hasAlpha = false;  // 4 bytes per output pixel when set, else 3

  // Decoded video for GetSyncedFrame; guarded by frameQueueMutex.
  std::mutex frameQueueMutex;
  std::deque<QueuedFrame> frameQueue;
  uint64_t maxQueuedFrames = 60;
  // Decoded 4K pictures are 12 MB (8-bit 4:2:0) to 25 MB (10-bit), 33 MB
  // in BGRA: the queue also stops at this many bytes, which holds 60
  // 1080p pictures but about 20 of 4K H.264 and 10 of 10-bit 4K, still
  // a third of a second and more at 30 fps.
  uint64_t maxQueuedFrameBytes = uint64_t(256) << 20;
  // Frames the clock passed before they were handed out (GetSyncedFrame and
  // the video thread drop them), since open; frames a seek empties from the
  // queue are not counted.
  std::atomic<int64_t> droppedFrames{0};

  // Audio output device; used by the audio thread only while it runs.
  std::unique_ptr<AudioDevice> audioDevice;
  std::shared_ptr<AutoResetEvent> audioEvent;  // signalled each device period
  uint32_t deviceBufferFrames = 0;
  int32_t outputSampleRate = 48000;  // Hz
  uint16_t outputChannels = 2;
  uint16_t outputBitsPerSample = 16;

  // Playback threads: exist from InitializePlayback to CloseMedia.
  std::thread demuxThread;
  std::thread audioThread;
  std::thread videoThread;

  // Packet queues; guarded by packetQueueMutex. packetQueueCond is the one
  // condition variable of playback: packet arrival and removal, Play, seek,
  // stop. Lock order: packetQueueMutex before frameQueueMutex.
  std::mutex packetQueueMutex;
  std::condition_variable packetQueueCond;
  std::deque<PacketPtr> audioPacketQueue;
  std::deque<PacketPtr> videoPacketQueue;
  uint64_t maxAudioPackets = 150;
  uint64_t maxVideoPackets = 60;
  // A queue also counts as full at this many bytes of packets: 60 packets
  // of a high-rate 4K stream (a phone's 100 Mbit/s) are 25 MB.
  uint64_t maxPacketQueueBytes = uint64_t(64) << 20;

  // Playback flags and clock, shared by host and playback threads.
  std::atomic<bool> stopRequested{false};  // ends all three playback threads
  std::atomic<bool> paused{false};
  // The playback clock, seconds: while the audio thread writes, the time of
  // the sample being heard as last read by playbackClock(); otherwise the
  // position playback resumes from (set by seeks and StopPlayback).
  std::atomic<double> clockSeconds{0.0};
  // Where the audio thread's output stands on the time line (see
  // playback/output_clock.h); guarded by outputClockMutex.
  std::mutex outputClockMutex;
  double writtenSeconds = 0.0;  // the end of what was handed to the endpoint
  double heardSeconds = 0.0;    // the last clock read, never going back
  bool outputLive = false;      // the audio thread is writing from writtenSeconds
  // How far playback's input has come, for the audio thread's silence: the
  // latest packet time pushed since the queues were last flushed, the end of
  // the latest decoded picture (its time plus one frame), and whether the
  // video decoder has been drained at the end of the file.
  std::atomic<double> demuxedSeconds{-1.0e300};
  std::atomic<double> videoEndSeconds{-1.0e300};
  std::atomic<bool> videoFinished{false};
  // How often the host pulls GetSyncedFrame (smoothed), and its last pull,
  // steady clock seconds; guarded by frameQueueMutex.
  double pullIntervalSeconds = 0.0;
  double lastPullSeconds = -1.0;
  double frameRate = 0.0;                 // frames per second, set at open
  int64_t totalFrames = -1;               // set at open
  ostrel::media::KeyFrameSpacing keyFrameSpacing;  // from the index at open
  // How frame numbers meet the video stream's timestamps (set at open, see
  // access/frame_position.h): frame n is due at videoStartTimestamp + n
  // frames of frameCountRate, in the stream's time base.
  AVRational frameCountRate{0, 1};
  int64_t videoStartTimestamp = 0;
  // Whether the stream's first frames are unevenly spaced (set at open,
  // context/video_stream.h).
  bool variableFrameRate = false;
  // The stream's last picture, which the edit list's end would leave out,
  // is shown: its packets are read with the discard flag cleared (set at
  // open, context/edit_list.h; AV_NOPTS_VALUE: none).
  int64_t keptLastPicture = AV_NOPTS_VALUE;
  std::atomic<bool> running{false};  // the playback threads work only while set
  std::atomic<bool> demuxAtEnd{false};
  std::atomic<float> volume{1.0f};  // factor on every output sample

  // Idle acknowledgements, one per playback thread, for the hand-off with
  // operations that reposition the file. A thread clears its flag before it
  // tests running/paused and sets it once it has gone idle (or ended), so a
  // caller that cleared running and then reads a set flag knows that thread
  // is not touching the demuxer, the decoders or the queues.
  std::atomic<bool> demuxIdle{true};
  std::atomic<bool> videoIdle{true};
  std::atomic<bool> audioIdle{true};

  // Serialises the frame-access operations of this context.
  std::mutex accessMutex;

  // Frame target captured from the target table at open; row pitch is
  // 4 x targetWidth bytes.
  uint8_t* targetPixels = nullptr;
  int32_t targetWidth = 0;
  int32_t targetHeight = 0;

  // What the frame-access paths write there (SetVideoTargetFormat): BGRA,
  // or 4:2:0 planes in planarMatrix (AVCOL_SPC_BT709 or
  // AVCOL_SPC_SMPTE170M), converted with planarConverter when a frame is
  // not such planes already. Used under accessMutex.
  ostrel::media::TargetFormat targetFormat = ostrel::media::TargetFormat::Bgra;
  AVColorSpace planarMatrix = AVCOL_SPC_UNSPECIFIED;
  ostrel::media::PlanarConverter planarConverter;

  // The source the current scaler was built for.
  int32_t scalerSourceFormat = -1;  // AVPixelFormat
  int32_t scalerSourceWidth = 0;
  int32_t scalerSourceHeight = 0;
  // The input the current resampler was built for.
  uint64_t resamplerInputLayout = 0;  // channel mask
  int32_t resamplerInputFormat = -1;  // AVSampleFormat
  int32_t resamplerInputRate = 0;

  // Counts the operations other than the frame fetch that move the demuxer
  // or the video decoder (playback, seeks, export reading); a fetch decodes
  // on from fetchPlace only while the count is the one it left. fetchPlace is
  // used under accessMutex.
  std::atomic<uint64_t> positionMoves{0};
  ostrel::media::FetchPlace fetchPlace;

  // Export reading (sequential access). exportSeekState is how far the
  // export seek's search for exportSeekTarget has come: a search can span
  // several ExportSeek calls (each reads a bounded number of packets), and
  // the frame that shows where its seek landed may come out in a later call.
  int64_t exportSeekTarget = -1;
  bool exportSeekDone = false;
  ostrel::media::TargetSeekState exportSeekState;
  // The export seek's choice so far, kept over its calls (null before a
  // frame came), and the frame a choice took from the decoder without
  // delivering it: the next read in order (GetNextFrameSequential,
  // GetFrameFastForward) gives it out first. Any seek drops it. Used under
  // accessMutex.
  ostrel::media::FramePtr exportSeekHeld;
  bool exportSeekDelivered = false;  // the export seek's picture went out
  ostrel::media::FramePtr pendingFrame;
  // Where the last frame the frame-access paths took from the video decoder
  // ends (its timestamp plus its duration, stream time base; AV_NOPTS_VALUE
  // unknown): the time of a following frame that comes without any. Used
  // under accessMutex.
  int64_t accessFrameEnd = AV_NOPTS_VALUE;

  // BGRA converter that frame delivery falls back on when scaler was rebuilt
  // for another output format or source; with its source. Used under
  // accessMutex.
  ostrel::media::BgraConverter deliveryConverter;
  // The converter of GetSyncedFrame for frames the video thread did not
  // convert ahead: the host may pull on one thread while another seeks, so
  // the playback consumer never shares a scaler with the frame access.
  ostrel::media::BgraConverter syncedConverter;

  // Frame-access calls holding the playback threads idle (see
  // playback/playback_hold.h), and whether running was set when the first
  // of them began: the last one to end sets it back. Guarded by
  // packetQueueMutex.
  int playbackHolds = 0;
  bool runningBeforeHolds = false;
};

namespace ostrel::media {

using ::MediaContext;

// Ends the playback threads if they were started: sets stopRequested, wakes
// every waiter on packetQueueCond, then joins the demux, audio and video
// threads in that order. Must not run on a playback thread.
void stopPlaybackThreads(MediaContext& ctx);

// The context's next packet, as av_read_frame reads it, with the kept last
// picture's discard flag cleared (keptLastPicture): every reader of the
// file's packets reads through this.
int readContextPacket(MediaContext& ctx, AVPacket* packet);

// Where playback of the file begins on the stream time line: frame 0's
// time (videoStartTimestamp) in seconds.
double playbackStartSeconds(const MediaContext& ctx);

// The teardown of CloseMedia (also used by failing opens): stops the threads,
// frees queued frames and packets, releases the audio stream, then the
// scaler, decoders, resampler and demuxer, and the context itself.
void closeMediaContext(MediaContext* ctx);

}  // namespace ostrel::media
