/*
 * Both functions hand FFmpeg a one-entry options dictionary naming the permitted protocols and
 * pass its status back unchanged.
 */
#include "context/local_files.h"

namespace ostrel::media {
namespace {

constexpr const char* kLocalProtocols = "file";

}  // namespace

int openLocalInput(AVFormatContext** demuxer, const char* path) {
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", kLocalProtocols, 0);
  const int status = avformat_open_input(demuxer, path, nullptr, &options);
  // The open leaves unconsumed entries in the dictionary, so it is freed on success and failure
  // alike.
  av_dict_free(&options);
  return status;
}

int openLocalOutput(AVIOContext** output, const char* path) {
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", kLocalProtocols, 0);
  const int status = avio_open2(output, path, AVIO_FLAG_WRITE, nullptr, &options);
  av_dict_free(&options);
  return status;
}

}  // namespace ostrel::media
