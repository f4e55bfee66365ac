// ostrel frame SCENE.json N OUT.png: one output frame of a scene as a still,
// drawn by the timeline library exactly as the export draws it.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <turbojpeg.h>

#include <ostrel/timeline.h>

#include "cli/args.h"
#include "commands/commands.h"
#include "graph/png_io.h"
#include "scene/same_file.h"
#include "scene/scene.h"

namespace ostrel::host {
namespace {

constexpr const char* kUsage =
    "usage: ostrel frame SCENE.json N OUT.png\n"
    "  Writes output frame N (counted from 0 at the output's rate) of the\n"
    "  scene at the output's size, drawn as the export draws it: a PNG, or a\n"
    "  JPEG (quality 95) when OUT ends in .jpg or .jpeg.\n";

enum class StillKind { None, Png, Jpeg };

// Chooses the format by the last extension, in either case: "a/B.JPG" is a JPEG. A dot before the
// last slash belongs to a folder, so "out.d/still" has no extension and gives None.
StillKind stillKindOf(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return StillKind::None;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "png") return StillKind::Png;
  if (ext == "jpg" || ext == "jpeg") return StillKind::Jpeg;
  return StillKind::None;
}

// A whole non-negative decimal number, or -1.
long long frameNumberOf(const std::string& text) {
  // strtoll would skip leading spaces and take a sign, so the first character must be a digit: "
  // 5", "+5" and "-3" are all refused.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return -1;
  errno = 0;
  char* end = nullptr;
  const long long n = std::strtoll(text.c_str(), &end, 10);
  // errno is set when the number does not fit a long long; a character left over, as in "12x", is
  // refused too.
  if (errno != 0 || *end != '\0') return -1;
  return n;
}

// The frame is drawn opaque on the scene's background; a JPEG has no alpha,
// so premultiplied pixels are what it shows.
bool saveJpeg(const std::string& path, const uint8_t* pixels, int width, int height, int pitch,
              std::string& error) {
  // tjhandle is a plain void pointer, so the smart pointer can hold it and destroy the compressor
  // on each return below.
  std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitCompress(), tjDestroy);
  if (!tj) {
    error = "the JPEG encoder could not start";
    return false;
  }
  // A null buffer makes tjCompress2 allocate the output itself, so it has to be released with
  // tjFree on the failing path as well as after the write.
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  if (tjCompress2(tj.get(), pixels, width, pitch, height, TJPF_BGRA, &bytes, &size, TJSAMP_444, 95,
                  TJFLAG_ACCURATEDCT) != 0) {
    error = path + ": the frame could not be encoded as JPEG (" + std::string(tjGetErrorStr2(tj.get())) + ")";
    tjFree(bytes);
    return false;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  // The short-circuit on f keeps a failed open away from fwrite and fclose. The close is done even
  // after a short write, and its result counts, because buffered bytes may reach the disk only
  // then.
  const bool written = f && std::fwrite(bytes, 1, size, f) == size;
  const bool closed = f && std::fclose(f) == 0;
  tjFree(bytes);
  if (!written || !closed) {
    error = path + ": cannot be written";
    std::remove(path.c_str());
    return false;
  }
  return true;
}

}  // namespace

// Exits with 2 when the command line is wrong and with 1 when the scene, the drawing or the
// writing fails. Arguments are checked before the timeline is opened, and the output is written
// last, once the frame has been drawn.
int runFrame(int argc, char** argv) {
  Args args(argc, argv);
  if (args.wantsHelp()) return printUsage(kUsage, stdout, 0);
  std::string error;
  if (!args.expectPositional(3, error)) {
    std::fprintf(stderr, "ostrel frame: %s\n", error.c_str());
    return printUsage(kUsage, stderr, 2);
  }
  const std::string scenePath = args.positional(0), number = args.positional(1), out = args.positional(2);
  const long long frame = frameNumberOf(number);
  if (frame < 0) {
    std::fprintf(stderr, "ostrel frame: the frame number '%s' is not a whole number of 0 or more\n", number.c_str());
    return printUsage(kUsage, stderr, 2);
  }
  const StillKind kind = stillKindOf(out);
  if (kind == StillKind::None) {
    std::fprintf(stderr, "ostrel frame: %s: the still is written as .png, .jpg or .jpeg\n", out.c_str());
    return 2;
  }

  OstrelTimeline* opened = nullptr;
  char message[1024] = "";
  if (OpenTimeline(scenePath.c_str(), &opened, message, sizeof message) != 0) {
    std::fprintf(stderr, "ostrel frame: %s\n", message);
    return 1;
  }
  // Owns the timeline from here on, so each later return closes it.
  std::unique_ptr<OstrelTimeline, void (*)(OstrelTimeline*)> timeline(opened, CloseTimeline);
  // The timeline has read the scene; the files it names are the inputs the
  // still must not overwrite.
  Scene scene;
  // The || order matters: the inputs can be listed only from a scene that loaded, and error holds
  // the message of whichever step failed.
  if (!loadScene(scenePath, scene, error) ||
      !checkOutputsAreNotInputs({out}, sceneInputs(scenePath, scene), error)) {
    std::fprintf(stderr, "ostrel frame: %s\n", error.c_str());
    return 1;
  }
  int32_t width = 0, height = 0;
  int64_t frameCount = 0;
  GetTimelineInfo(timeline.get(), &width, &height, nullptr, nullptr, &frameCount, nullptr, nullptr);
  // Frames count from 0, so a scene of 100 frames ends at 99 and asking for 100 is refused.
  if (frame >= frameCount) {
    std::fprintf(stderr, "ostrel frame: frame %lld is past the scene's end: it has %lld frames (0 to %lld)\n", frame,
                 static_cast<long long>(frameCount), static_cast<long long>(frameCount - 1));
    return 1;
  }
  // Four bytes a pixel with no padding between rows: a width of 1920 gives a stride of 7680. The
  // same stride goes to the renderer and to both writers, so they agree on where each row starts.
  const int32_t stride = width * 4;
  // The cast comes before the multiplication, so the buffer's size is worked out in size_t and not
  // in 32 bits.
  std::vector<uint8_t> pixels(static_cast<size_t>(stride) * height);
  if (RenderTimelineFrameWithMessage(timeline.get(), frame, pixels.data(), width, height, stride, message,
                                     sizeof message) != 0) {
    std::fprintf(stderr, "ostrel frame: frame %lld cannot be drawn: %s\n", frame, message);
    return 1;
  }
  const bool saved = kind == StillKind::Png ? savePng(out, pixels.data(), width, height, stride, error)
                                            : saveJpeg(out, pixels.data(), width, height, stride, error);
  if (!saved) {
    std::fprintf(stderr, "ostrel frame: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace ostrel::host
