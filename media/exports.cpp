// The exported entry points of OstrelMedia: check arguments, call the
// subsystem, map the result. No exception crosses this boundary.
#include <ostrel/media.h>

#include "context/log_bridge.h"

extern "C" {

OSTREL_MEDIA_API void SetGlobalLogCallback(LogCallback callback) {
  ostrel::media::setLogCallback(callback);
}

}  // extern "C"
