// The library prints nothing on the console: FFmpeg's own diagnostics are
// switched off when the library is loaded.
extern "C" {
#include <libavutil/log.h>
}

namespace ostrel::media {
namespace {

struct QuietFfmpeg {
  QuietFfmpeg() { av_log_set_level(AV_LOG_QUIET); }
};
const QuietFfmpeg quietFfmpeg;

}  // namespace
}  // namespace ostrel::media
