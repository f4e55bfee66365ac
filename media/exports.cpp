// The exported entry points of OstrelMedia: check arguments, call the
// subsystem, map the result. No exception crosses this boundary.
#include <ostrel/media.h>
