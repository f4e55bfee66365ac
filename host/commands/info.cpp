// ostrel info FILE: video properties of a file, as OpenMedia and
// GetVideoInfo report them, and the FFmpeg libraries in use.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include <ostrel/media.h>

#include "commands/commands.h"
#include "io/media_file.h"

namespace ostrel::host {
namespace {

// Key frames further apart than this make a frame fetch or a scrub visibly
// slow: decoding the gap takes a good part of a second at 1080p.
constexpr double kFarKeyFramesSeconds = 2.0;

// The host's texts, with where to look when no audio output opens.
std::string openFailure(const char* path, int32_t code) {
  if (code == -8) return openMediaError(path, code) + " (see OSTREL_AUDIO_OUTPUT)";
  return openMediaError(path, code);
}

// Colour code points of ITU-T H.273 by name (the names the ffmpeg program
// uses); by number where unnamed.
std::string codeName(int32_t code) { return "code " + std::to_string(code); }

std::string matrixName(int32_t code) {
  switch (code) {
    case 1: return "bt709";
    case 2: return "unspecified";
    case 6: return "smpte170m";
    case 9: return "bt2020nc";
    case 10: return "bt2020c";
    default: return codeName(code);
  }
}

std::string primariesName(int32_t code) {
  switch (code) {
    case 1: return "bt709";
    case 2: return "unspecified";
    case 6: return "smpte170m";
    case 9: return "bt2020";
    default: return codeName(code);
  }
}

std::string transferName(int32_t code) {
  switch (code) {
    case 1: return "bt709";
    case 2: return "unspecified";
    case 6: return "smpte170m";
    case 14: return "bt2020-10";
    case 16: return "smpte2084";
    case 18: return "arib-std-b67";
    default: return codeName(code);
  }
}

// HDR by its transfer, which the media library tone-maps to SDR BT.709 in
// every picture it hands out.
const char* dynamicRange(int32_t transfer) {
  switch (transfer) {
    case 16: return "HDR (PQ, SMPTE ST 2084), tone-mapped to SDR BT.709 for output";
    case 18: return "HDR (HLG, ARIB STD-B67), tone-mapped to SDR BT.709 for output";
    default: return "SDR";
  }
}

const char* rangeName(int32_t range) {
  switch (range) {
    case 1: return "limited";
    case 2: return "full";
    default: return "unspecified";
  }
}

}  // namespace

int runInfo(int argc, char** argv) {
  if (argc != 1 || !std::strcmp(argv[0], "--help")) {
    std::fprintf(argc == 1 ? stdout : stderr,
                 "usage: ostrel info FILE\n\n"
                 "Prints the video size, bytes per pixel, frame rate (the rate frame\n"
                 "numbers count at, and whether the file's rate is variable), the\n"
                 "video's start time and frame count of FILE (which needs a video stream),\n"
                 "how far apart its key frames are (from the file's index),\n"
                 "its display rotation, pixel aspect, display size and colour\n"
                 "description, its sound track (or none), and the major versions of\n"
                 "the FFmpeg libraries in use.\n");
    return argc == 1 ? 0 : 2;
  }
  const char* path = argv[0];
  MediaContext* context = nullptr;
  const int32_t opened = openMediaFile(path, &context, 1, -1);
  if (opened != 0) {
    std::fprintf(stderr, "ostrel info: %s: %s (OpenMediaWithOptions %d)\n", path, openFailure(path, opened).c_str(), opened);
    return 1;
  }
  int32_t width = 0, height = 0, bytesPerPixel = 0;
  double framesPerSecond = 0.0;
  int64_t frameCount = 0;
  GetVideoInfo(context, &width, &height, &bytesPerPixel, &framesPerSecond, &frameCount);
  VideoDisplayInfo display{};
  GetVideoDisplayInfo(context, &display);
  int32_t rateNum = 0, rateDen = 0, variable = 0;
  double startSeconds = 0.0;
  GetVideoTiming(context, &rateNum, &rateDen, &startSeconds, &variable);
  int32_t hasAudio = 0, sampleRate = 0, channels = 0;
  GetAudioInfo(context, &hasAudio, &sampleRate, &channels);
  int64_t keyFrames = 0, largestKeyGap = 0;
  double averageKeyGap = 0.0;
  const bool keysKnown = GetKeyFrameSpacing(context, &keyFrames, &largestKeyGap, &averageKeyGap) == 0;
  CloseMedia(context);
  // Each side is rounded down to even: a picture 1 pixel wide or high has
  // nothing to convert, and no command can show it.
  if (width <= 0 || height <= 0) {
    std::fprintf(stderr,
                 "ostrel info: %s: the picture (%d x %d) is too small to convert (%d x %d after rounding down to "
                 "even)\n",
                 path, display.sourceWidth, display.sourceHeight, width, height);
    return 1;
  }

  std::printf("file:           %s\n", path);
  std::printf("video size:     %d x %d\n", width, height);
  std::printf("rotation:       %d degrees clockwise\n", display.rotation);
  std::printf("pixel aspect:   %d:%d\n", display.sampleAspectNum, display.sampleAspectDen);
  std::printf("display size:   %d x %d\n", display.displayWidth, display.displayHeight);
  std::printf("colour:         matrix %s, primaries %s, transfer %s, %s range\n", matrixName(display.colorMatrix).c_str(),
              primariesName(display.colorPrimaries).c_str(), transferName(display.colorTransfer).c_str(),
              rangeName(display.colorRange));
  std::printf("dynamic range:  %s\n", dynamicRange(display.colorTransfer));
  std::printf("bytes/pixel:    %d\n", bytesPerPixel);
  if (variable) {
    std::printf("frame rate:     %.3f fps on average (%d/%d), variable: frame numbers count at this rate\n",
                framesPerSecond, rateNum, rateDen);
  } else {
    std::printf("frame rate:     %.3f fps\n", framesPerSecond);
  }
  std::printf("video start:    %.3f s\n", startSeconds);
  std::printf("frame count:    %" PRId64 "\n", frameCount);
  // Only the chosen video stream is read, counted and timed; a file with
  // more (a second camera, another rate) says so, since nothing else shows
  // the others.
  int32_t videoStreams = 0;
  if (GetFileStreams(path, &videoStreams, nullptr, nullptr) == 0 && videoStreams > 1) {
    std::printf("other video:    %d more video stream%s, not read (the figures above are of the one read)\n",
                videoStreams - 1, videoStreams == 2 ? "" : "s");
  }
  if (!keysKnown) {
    std::printf("key frames:     not listed by the file's index\n");
  } else if (largestKeyGap <= 1) {
    std::printf("key frames:     every frame\n");
  } else {
    std::printf("key frames:     %" PRId64 ", every %.1f frames on average, at most %" PRId64 " apart (%.2f s)",
                keyFrames, averageKeyGap, largestKeyGap, framesPerSecond > 0 ? largestKeyGap / framesPerSecond : 0.0);
    // Far apart: a fetch or a scrub to a frame just before a key frame
    // decodes the whole gap, which a user feels.
    if (framesPerSecond > 0 && largestKeyGap / framesPerSecond > kFarKeyFramesSeconds) {
      std::printf(": far apart, a fetch or scrub may decode up to %" PRId64 " frames", largestKeyGap);
    }
    std::printf("\n");
  }
  if (hasAudio) {
    std::printf("audio:          %d Hz, %d channel%s\n", sampleRate, channels, channels == 1 ? "" : "s");
  } else {
    std::printf("audio:          none (plays on a silent clock)\n");
  }
  char versions[256];
  GetFFmpegVersionInfo(versions, sizeof versions);
  std::printf("ffmpeg:         %s\n", versions);
  char encoders[1024];
  GetAvailableEncoders(encoders, sizeof encoders);
  std::printf("h264 encoders:  %s\n", encoders);
  return 0;
}

}  // namespace ostrel::host
