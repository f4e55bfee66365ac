// The exported entry points of OstrelRender: check arguments, call the
// subsystem, map the result. No exception crosses this boundary.
#include <ostrel/render.h>
