/* The public headers must be usable from plain C99. */
#include <ostrel/media.h>
#include <ostrel/render.h>
#include <ostrel/timeline.h>

int ostrel_headers_c99_marker(void) { return 0; }
