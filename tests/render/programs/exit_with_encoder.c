/* A host that ends without StopEncoder or ReleaseRenderEngine: it starts an
 * encoder, submits FRAMES frames and returns from main with the encoder
 * still running, as a GUI host closed by its window manager does.
 *   exit_with_encoder FRAMES "ENCODER COMMAND LINE"
 * Exits 0 when the library lets the process end cleanly. */
#include <ostrel/render.h>

#include <stdio.h>
#include <stdlib.h>

enum { kWidth = 64, kHeight = 36 };

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: exit_with_encoder FRAMES COMMAND\n");
    return 2;
  }
  const int frames = atoi(argv[1]);
  if (InitRenderEngine() != 0 || InitMainBuf(kWidth, kHeight) != 0) return 3;
  if (StartEncoder(argv[2], kWidth, kHeight, OSTREL_FIT_STRETCH) != 0) return 4;
  for (int i = 0; i < frames; ++i) {
    BeginFrame(0.0f, 0.0f, 1.0f, 1.0f);
    if (EndFrame() != 0 || SubmitFrame() != 0) return 5;
  }
  return 0;
}
