// The colour description a proxy keeps from its source. A picture in YUV is
// rescaled without a change of matrix (swscale does not convert between
// YUV matrices) and here also without a change of range, so the source's
// matrix, range, primaries and transfer stay true of the proxy and are
// written on its stream. A source in RGB is converted with swscale's default
// matrix (BT.601) into limited range, and the proxy is tagged with that. An
// HDR source (HLG or PQ) is tone-mapped to SDR BT.709 in limited range
// first (context/tone_map.h), and the proxy is tagged BT.709.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace ostrel::media {

// Sets the encoder's colour fields (before it is opened) for pictures that
// the decoder delivers.
void describeProxyColour(const AVCodecContext& decoder, AVCodecContext& encoder);

// Makes the scaler keep the source's range (full range stays full); call it
// after every rebuild of the scaler. `source` is the scaler's source format.
void keepSourceRange(SwsContext* scaler, const AVCodecContext& decoder, AVPixelFormat source);

}  // namespace ostrel::media
