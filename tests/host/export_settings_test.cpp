// The scene's output keys choose the encoder's settings: every codec written
// into a container that takes it reads back (with the ffprobe program) as
// the codec, profile and pixel format asked for; a combination the
// container, the encoder or its pixel formats cannot write is refused before
// a frame is rendered, naming the keys; a value the codec has no use for is
// refused when the scene is read; CRF and bit rate do what they say.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

using ostrel::test::commandOutput;
using ostrel::test::fixturePath;
using ostrel::test::ostrelCommand;
using ostrel::test::runCommand;
using ostrel::test::TempDir;

struct ExportRun {
  int status = -1;
  std::string console;
};

// The 10-frame fixture exported at 64 x 64 (unless `output` says
// otherwise) with the output keys `output`, into dir/out.
ExportRun exportWith(const TempDir& dir, const std::string& output, const std::string& out) {
  const std::string scene = dir.file("scene.json");
  const std::string size = output.find("\"width\"") == std::string::npos ? R"("width": 64, "height": 64, )" : "";
  std::ofstream(scene) << R"({ "source": ")" << fixturePath("tiny.mp4") << R"(", )"
                       << (size.empty() ? "" : R"("canvas": { "width": 64, "height": 64 }, )") << R"("output": { )"
                       << size << output << " } }";
  const std::string console =
      commandOutput(ostrelCommand("export " + scene + " " + dir.file(out)) + " 2>&1; echo \"status=$?\"");
  ExportRun run;
  const size_t at = console.rfind("status=");
  if (at != std::string::npos) run.status = std::stoi(console.substr(at + 7));
  run.console = console.substr(0, at);
  return run;
}

// What ffprobe says of the file's first stream of `kind` (v or a):
// "codec_name=...|profile=...|pix_fmt=..." for video.
std::string probe(const std::string& path, const std::string& kind, const std::string& entries) {
  std::string line = commandOutput("ffprobe -v error -select_streams " + kind + ":0 -show_entries stream=" + entries +
                                   " -of compact=p=0 '" + path + "'");
  while (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

TEST(HostExportSettings, EveryCodecReadsBackAsAskedInEachContainerThatTakesIt) {
  const struct {
    const char* output;
    const char* file;
    const char* probed;  // codec_name|profile|pix_fmt
  } cases[] = {
      {R"("codec": "libx264", "profile": "high", "crf": 18, "preset": "veryfast", "keyint": 5)", "out.mp4",
       "codec_name=h264|profile=High|pix_fmt=yuv420p"},
      {R"("codec": "libx264", "profile": "baseline")", "out.mkv",
       "codec_name=h264|profile=Constrained Baseline|pix_fmt=yuv420p"},
      {R"("codec": "libx264", "profile": "main", "bitrate": 500, "maxrate": 800)", "out.mov",
       "codec_name=h264|profile=Main|pix_fmt=yuv420p"},
      {R"("codec": "libx264", "profile": "high10", "pixelFormat": "yuv420p10le")", "out.mp4",
       "codec_name=h264|profile=High 10|pix_fmt=yuv420p10le"},
      {R"("codec": "libx265", "profile": "main10", "pixelFormat": "yuv420p10le", "crf": 28, "preset": "ultrafast")",
       "out.mp4", "codec_name=hevc|profile=Main 10|pix_fmt=yuv420p10le"},
      {R"("codec": "libx265", "preset": "ultrafast")", "out.mkv", "codec_name=hevc|profile=Main|pix_fmt=yuv420p"},
      {R"("codec": "libvpx-vp9", "crf": 33)", "out.webm", "codec_name=vp9|profile=Profile 0|pix_fmt=yuv420p"},
      {R"("codec": "libvpx-vp9", "bitrate": 300, "pixelFormat": "yuv444p")", "out.mkv",
       "codec_name=vp9|profile=Profile 1|pix_fmt=yuv444p"},
      {R"("codec": "libvpx-vp9", "pixelFormat": "yuv420p10le")", "out.mp4",
       "codec_name=vp9|profile=Profile 2|pix_fmt=yuv420p10le"},
      {R"("codec": "libsvtav1", "crf": 35, "preset": "12")", "out.mp4", "codec_name=av1|profile=Main|pix_fmt=yuv420p"},
      {R"("codec": "libsvtav1", "preset": "12", "pixelFormat": "yuv420p10le")", "out.webm",
       "codec_name=av1|profile=Main|pix_fmt=yuv420p10le"},
      {R"("codec": "libaom-av1", "crf": 40)", "out.mkv", "codec_name=av1|profile=Main|pix_fmt=yuv420p"},
      {R"("codec": "prores_ks", "profile": "hq")", "out.mov", "codec_name=prores|profile=HQ|pix_fmt=yuv422p10le"},
      {R"("codec": "prores_ks", "profile": "proxy")", "out.mkv", "codec_name=prores|profile=Proxy|pix_fmt=yuv422p10le"},
      {R"("codec": "prores_ks", "profile": "4444xq", "pixelFormat": "yuv444p10le")", "out.mov",
       "codec_name=prores|profile=XQ|pix_fmt=yuv444p12le"},
      {R"("codec": "dnxhd", "profile": "dnxhr_hq", "width": 256, "height": 144)", "out.mxf",
       "codec_name=dnxhd|profile=DNXHR HQ|pix_fmt=yuv422p"},
      {R"("codec": "dnxhd", "profile": "dnxhr_sq", "width": 256, "height": 144)", "out.mov",
       "codec_name=dnxhd|profile=DNXHR SQ|pix_fmt=yuv422p"},
      {R"("codec": "ffv1")", "out.mkv", "codec_name=ffv1|profile=unknown|pix_fmt=yuv420p"},
      {R"("codec": "ffv1", "pixelFormat": "yuv444p10le")", "out.mkv", "codec_name=ffv1|profile=unknown|pix_fmt=yuv444p10le"},
      {R"("codec": "rawvideo", "pixelFormat": "yuv422p")", "out.mkv",
       "codec_name=rawvideo|profile=unknown|pix_fmt=yuv422p"},
      {R"("codec": "gif")", "out.gif", "codec_name=gif|profile=unknown|pix_fmt=bgra"},
      {R"("codec": "png")", "out.mov", "codec_name=png|profile=unknown|pix_fmt=rgb24"},
      {R"("codec": "png", "pixelFormat": "rgba")", "out.mov", "codec_name=png|profile=unknown|pix_fmt=rgba"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " -> " + c.file);
    TempDir dir;
    const ExportRun run = exportWith(dir, std::string(c.output) + R"(, "audio": false)", c.file);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(probe(dir.file(c.file), "v", "codec_name,profile,pix_fmt"), c.probed);
    if (std::string(c.output).find("\"keyint\": 5") != std::string::npos) {
      // A key frame every 5 frames, where the encoder alone puts one at 0.
      std::string keys;
      for (char k : commandOutput("ffprobe -v error -select_streams v -show_entries frame=key_frame -of csv=p=0 '" +
                                  dir.file(c.file) + "'"))
        if (k == '0' || k == '1') keys += k;
      EXPECT_EQ(keys, "1000010000");
    }
  }
}

// The fixture's stereo 48 kHz sound in each sound format and container
// that takes it, resampled to the file's rate and mixed to its channels.
// PCM in MOV (its time base the sample) shows the resampler flushed at the
// end: the sound lasts the 10 frames' 0.4 s to the sample.
TEST(HostExportSettings, EverySoundFormatReadsBackAtItsRateAndChannels) {
  const struct {
    const char* output;
    const char* file;
    const char* probed;  // codec_name|sample_rate|channels
  } cases[] = {
      {R"("audioCodec": "aac", "audioBitrate": 192)", "out.mp4", "codec_name=aac|sample_rate=48000|channels=2"},
      {R"("audioCodec": "aac", "sampleRate": 44100, "channels": 1)", "out.mov", "codec_name=aac|sample_rate=44100|channels=1"},
      {R"("audioCodec": "aac", "sampleRate": 96000)", "out.mkv", "codec_name=aac|sample_rate=96000|channels=2"},
      {R"("audioCodec": "libopus", "audioBitrate": 96)", "out.mp4", "codec_name=opus|sample_rate=48000|channels=2"},
      {R"("audioCodec": "libopus", "channels": 1)", "out.mkv", "codec_name=opus|sample_rate=48000|channels=1"},
      {R"("codec": "libvpx-vp9", "audioCodec": "libopus")", "out.webm", "codec_name=opus|sample_rate=48000|channels=2"},
      {R"("audioCodec": "flac", "sampleRate": 96000)", "out.mkv", "codec_name=flac|sample_rate=96000|channels=2"},
      {R"("codec": "ffv1", "audioCodec": "flac", "sampleRate": 44100, "channels": 1)", "out.mkv",
       "codec_name=flac|sample_rate=44100|channels=1"},
      {R"("audioCodec": "pcm_s16le", "sampleRate": 44100)", "out.mov", "codec_name=pcm_s16le|sample_rate=44100|channels=2"},
      {R"("audioCodec": "pcm_s16le", "channels": 1)", "out.mkv", "codec_name=pcm_s16le|sample_rate=48000|channels=1"},
      {R"("codec": "prores_ks", "audioCodec": "pcm_s24le", "sampleRate": 96000)", "out.mov",
       "codec_name=pcm_s24le|sample_rate=96000|channels=2"},
      {R"("audioCodec": "pcm_s24le", "sampleRate": 44100)", "out.mkv", "codec_name=pcm_s24le|sample_rate=44100|channels=2"},
      {R"("audioCodec": "libmp3lame", "audioBitrate": 320)", "out.mp4", "codec_name=mp3|sample_rate=48000|channels=2"},
      {R"("audioCodec": "libmp3lame", "sampleRate": 44100, "channels": 1)", "out.mkv",
       "codec_name=mp3|sample_rate=44100|channels=1"},
      {R"("audioCodec": "libmp3lame")", "out.mov", "codec_name=mp3|sample_rate=48000|channels=2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " -> " + c.file);
    TempDir dir;
    const ExportRun run = exportWith(dir, c.output, c.file);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(probe(dir.file(c.file), "a", "codec_name,sample_rate,channels"), c.probed);
    if (std::string(c.probed).find("=pcm_") != std::string::npos && std::string(c.file) == "out.mov") {
      const std::string samples = probe(dir.file(c.file), "a", "duration_ts");
      const int rate = std::string(c.probed).find("44100") != std::string::npos ? 44100
                       : std::string(c.probed).find("96000") != std::string::npos ? 96000 : 48000;
      EXPECT_EQ(samples, "duration_ts=" + std::to_string(rate * 2 / 5));
    }
  }
  // No sound at all.
  TempDir dir;
  ASSERT_EQ(exportWith(dir, R"("audioCodec": "none")", "out.mp4").status, 0);
  EXPECT_EQ(probe(dir.file("out.mp4"), "a", "codec_name"), "");
}

TEST(HostExportSettings, RefusesBeforeRenderingWhatCannotBeWrittenNamingTheKeys) {
  const struct {
    const char* output;
    const char* file;
    const char* message;
  } cases[] = {
      // Asked of the container, the encoder's formats and the encoder when
      // the writer opens, before the first frame.
      {R"("codec": "prores_ks")", "out.mp4",
       "output.codec prores_ks, output.pixelFormat (the encoder's own) in the container of the name out.mp4 cannot be "
       "written: the mp4 container cannot hold prores_ks"},
      {R"("codec": "libx264", "format": "webm")", "out.mkv",
       "output.codec libx264, output.pixelFormat yuv420p in the webm container (output.format) cannot be written: the "
       "webm container cannot hold libx264"},
      {R"("codec": "ffv1")", "out.mp4", "the mp4 container cannot hold ffv1"},
      {R"("codec": "gif")", "out.mp4", "the mp4 container cannot hold gif"},
      {R"("codec": "png")", "out.mkv", "the matroska container cannot hold png"},
      {R"("codec": "prores_ks", "pixelFormat": "yuv420p")", "out.mov",
       "output.codec prores_ks, output.pixelFormat yuv420p in the container of the name out.mov cannot be written: "
       "prores_ks does not take the pixel format yuv420p"},
      {R"("codec": "libx264", "pixelFormat": "yuv444p12le")", "out.mkv",
       "libx264 does not take the pixel format yuv444p12le"},
      {R"("codec": "libx264", "profile": "main", "pixelFormat": "yuv422p10le")", "out.mkv",
       "output.codec libx264, output.pixelFormat yuv422p10le, output.profile main in the container of the name out.mkv "
       "cannot be written: cannot open the encoder libx264"},
      {R"("codec": "libvpx-vp9", "keyint": 5, "pixelFormat": "nosuchformat")", "out.webm",
       "output.codec libvpx-vp9, output.pixelFormat nosuchformat, output.keyint 5 in the container of the name out.webm "
       "cannot be written: unknown pixel format 'nosuchformat'"},
      {R"("codec": "rawvideo", "pixelFormat": "yuv420p")", "out.mov", "the mov container cannot hold rawvideo in yuv420p"},
      {R"("audioCodec": "pcm_s16le")", "out.mp4",
       "output.codec libx264, output.pixelFormat yuv420p, output.audioCodec pcm_s16le, output.sampleRate 48000 in the "
       "container of the name out.mp4 cannot be written: the mp4 container cannot hold pcm_s16le"},
      {R"("audioCodec": "flac")", "out.mov", "output.audioCodec flac, output.sampleRate 48000 in the container of the name out.mov cannot be written"},
      {R"("audioCodec": "libopus", "sampleRate": 44100, "channels": 1)", "out.mkv",
       "output.audioCodec libopus, output.sampleRate 44100, output.channels 1 in the container of the name out.mkv "
       "cannot be written: libopus does not take 44100 Hz"},
      {R"("codec": "libvpx-vp9", "audioCodec": "aac")", "out.webm", "the webm container cannot hold aac"},
      // Read with the scene: values the codec has no use for.
      {R"("audioCodec": "vorbis")", "out.mkv",
       "output.audioCodec: must be aac, libopus, flac, pcm_s16le, pcm_s24le, libmp3lame or none, not \"vorbis\""},
      {R"("audioCodec": "flac", "audioBitrate": 500)", "out.mkv", "output.audioBitrate: flac is written without loss"},
      {R"("audioCodec": "libmp3lame", "audioBitrate": 400)", "out.mkv", "output.audioBitrate: must be 8 to 320 kbit/s"},
      {R"("sampleRate": 88200)", "out.mp4", "output.sampleRate: must be 44100, 48000 or 96000, not 88200"},
      {R"("channels": 6)", "out.mp4", "output.channels: must be 1 to 2"},
      {R"("codec": "libx264", "crf": 52)", "out.mp4", "output.crf: must be"},
      {R"("codec": "libsvtav1", "crf": 0)", "out.mp4", "output.crf: must be"},
      {R"("codec": "prores_ks", "crf": 20)", "out.mov", "output.crf: prores_ks has no constant-quality mode"},
      {R"("codec": "ffv1", "bitrate": 2000)", "out.mkv", "output.bitrate: ffv1 takes no bit rate"},
      {R"("crf": 20, "bitrate": 2000)", "out.mp4", "output.bitrate: set either crf (a constant quality) or bitrate"},
      {R"("bitrate": 2000, "maxrate": 1000)", "out.mp4", "output.maxrate: 1000 kbit/s is below the bitrate"},
      {R"("preset": "quick")", "out.mp4", "output.preset: libx264 takes ultrafast, superfast"},
      {R"("codec": "libsvtav1", "preset": "veryfast")", "out.mp4", "output.preset: libsvtav1 takes 0, 1, 2"},
      {R"("codec": "libvpx-vp9", "preset": "fast")", "out.webm", "output.preset: libvpx-vp9 takes no preset"},
      {R"("codec": "prores_ks", "profile": "high")", "out.mov",
       "output.profile: prores_ks takes proxy, lt, standard, hq, 4444 or 4444xq, not \"high\""},
      {R"("profile": "hq")", "out.mp4", "output.profile: libx264 takes baseline, main, high"},
      {R"("keyint": 0)", "out.mp4", "output.keyint: must be"},
      {R"("passes": 2)", "out.mp4", "output.passes: two passes are for a bitrate with libx264"},
      {R"("codec": "libx265", "bitrate": 2000, "passes": 2)", "out.mp4", "output.passes: two passes are for a bitrate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " -> " + c.file);
    TempDir dir;
    const std::string output = c.output;
    const bool sound = output.find("audioCodec") != std::string::npos || output.find("channels") != std::string::npos ||
                       output.find("sampleRate") != std::string::npos;
    const ExportRun run = exportWith(dir, sound ? output : output + R"(, "audio": false)", c.file);
    EXPECT_EQ(run.status, 1) << run.console;
    EXPECT_NE(run.console.find(c.message), std::string::npos) << run.console;
    EXPECT_EQ(run.console.find("frames/s"), std::string::npos) << run.console;
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.insert(entry.path().filename());
    EXPECT_EQ(left, std::set<std::string>{"scene.json"}) << run.console;
  }
}

// An output preset sets the keys it is documented with, and each key given
// beside it overrides them: read back from the file.
TEST(HostExportSettings, OutputPresetsSetTheirKeysAndEveryKeyOverridesThem) {
  const struct {
    const char* output;
    const char* probed;  // video: codec_name|profile|width|height|pix_fmt; then the sound's codec_name, then the container
  } cases[] = {
      {R"("preset": "web-1080p")", "h264|High|1920|1080|yuv420p aac mov,mp4,m4a,3gp,3g2,mj2 isom"},
      {R"("preset": "web-4k")", "h264|High|3840|2160|yuv420p aac mov,mp4,m4a,3gp,3g2,mj2 isom"},
      {R"("preset": "vertical-1080x1920")", "h264|High|1080|1920|yuv420p aac mov,mp4,m4a,3gp,3g2,mj2 isom"},
      {R"("preset": "square-1080")", "h264|High|1080|1080|yuv420p aac mov,mp4,m4a,3gp,3g2,mj2 isom"},
      {R"("preset": "master-prores-hq")", "prores|HQ|1920|1080|yuv422p10le pcm_s24le mov,mp4,m4a,3gp,3g2,mj2 qt  "},
      {R"("preset": "lossless")", "ffv1|unknown|1920|1080|bgr0 flac matroska,webm"},
      // Overridden: the codec drops the preset's profile and CRF, the sound
      // codec its bit rate, the size and the container are the keys'.
      {R"("preset": "web-1080p", "codec": "libx265", "encoderPreset": "ultrafast", "audioCodec": "libopus",
          "width": 640, "height": 360, "format": "matroska")",
       "hevc|Main|640|360|yuv420p opus matroska,webm"},
      {R"("preset": "master-prores-hq", "profile": "4444", "pixelFormat": "yuv444p10le", "audioCodec": "pcm_s16le")",
       "prores|4444|1920|1080|yuv444p12le pcm_s16le mov,mp4,m4a,3gp,3g2,mj2 qt  "},
      {R"("preset": "vertical-1080x1920", "profile": "main", "bitrate": 2000, "width": 720, "height": 1280)",
       "h264|Main|720|1280|yuv420p aac mov,mp4,m4a,3gp,3g2,mj2 isom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    TempDir dir;
    const std::string scene = dir.file("scene.json"), out = dir.file("out.file");
    std::ofstream(scene) << R"({ "source": ")" << fixturePath("tiny.mp4") << R"(", "out": 3, "output": { )" << c.output
                         << R"( }, "layers": [ { "type": "video" } ] })";
    ASSERT_EQ(runCommand(ostrelCommand("export " + scene + " " + out) + " > /dev/null 2>&1"), 0);
    std::string video = probe(out, "v", "codec_name,profile,pix_fmt,width,height");
    for (const char* key : {"codec_name=", "profile=", "pix_fmt=", "width=", "height="})
      video.erase(video.find(key), std::string(key).size());
    std::string sound = probe(out, "a", "codec_name");
    sound.erase(0, sound.find('=') + 1);
    // The container, and for MP4 and MOV the brand that tells them apart.
    std::string container = commandOutput("ffprobe -v error -show_entries format=format_name:format_tags=major_brand "
                                          "-of default=nw=1:nk=1 '" + out + "'");
    while (!container.empty() && container.back() == '\n') container.pop_back();
    std::replace(container.begin(), container.end(), '\n', ' ');
    EXPECT_EQ(video + " " + sound + " " + container, c.probed);
  }
}

// "passes": 2 meets the bitrate: 10 s of a moving 1080p test card at
// 4000 kbit/s land within 5 % of it, and the encoder's statistics are gone
// afterwards.
TEST(HostExportSettings, TwoPassesLandOnTheBitrate) {
  TempDir dir;
  const std::string source = dir.file("card.mp4"), scene = dir.file("scene.json"), out = dir.file("out.mp4");
  ASSERT_EQ(runCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=1920x1080:r=25:d=10 -c:v libx264 "
                       "-preset ultrafast -crf 12 '" + source + "'"),
            0);
  std::ofstream(scene) << R"({ "source": ")" << source << R"(", "output": { "bitrate": 4000, "passes": 2,
      "preset": "veryfast", "audio": false }, "layers": [ { "type": "video" } ] })";
  // The statistics go in the temporary folder: this test's own, so that
  // other exports running beside it leave nothing there.
  const std::string tmp = dir.file("tmp");
  std::filesystem::create_directory(tmp);
  const std::string console =
      commandOutput("TMPDIR='" + tmp + "' " + ostrelCommand("export " + scene + " " + out) + " 2>&1");
  EXPECT_NE(console.find(out + ": 250 frames, 1920x1080 H.264 4000 kbit/s 2-pass, no sound, 10.0 s"), std::string::npos)
      << console;
  const std::string rate = commandOutput("ffprobe -v error -show_entries format=bit_rate -of csv=p=0 '" + out + "'");
  ASSERT_FALSE(rate.empty()) << console;
  EXPECT_NEAR(std::stod(rate), 4000e3, 200e3);
  for (const auto& entry : std::filesystem::directory_iterator(tmp)) ADD_FAILURE() << "left: " << entry.path();
}

// The summary line names what was written after the frames and the size.
TEST(HostExportSettings, TheSummaryNamesWhatWasWritten) {
  const struct {
    const char* output;
    const char* file;
    const char* said;  // after "out.X: 10 frames, 64x64"
  } cases[] = {
      {R"("profile": "high", "audioBitrate": 192)", "out.mp4", " H.264 high CRF 20, AAC 192 kbit/s 48 kHz stereo, 0.4 s, "},
      {R"("codec": "prores_ks", "profile": "hq", "audioCodec": "pcm_s24le", "sampleRate": 96000, "channels": 1)",
       "out.mov", " ProRes hq, PCM 24-bit 96 kHz mono, 0.4 s, "},
      {R"("codec": "libvpx-vp9", "bitrate": 500, "pixelFormat": "yuv444p", "audioCodec": "libopus", "sampleRate": 48000)",
       "out.webm", " VP9 yuv444p 500 kbit/s, Opus 128 kbit/s 48 kHz stereo, 0.4 s, "},
      {R"("codec": "ffv1", "audio": false)", "out.mkv", " FFV1, no sound, 0.4 s, "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    TempDir dir;
    const ExportRun run = exportWith(dir, c.output, c.file);
    ASSERT_EQ(run.status, 0) << run.console;
    const std::string line = dir.file(c.file) + ": 10 frames, 64x64" + c.said;
    const size_t at = run.console.find(line);
    ASSERT_NE(at, std::string::npos) << run.console;
    const std::string size = run.console.substr(at + line.size(), run.console.find('\n', at) - at - line.size());
    EXPECT_TRUE(size.size() > 3 && size.substr(size.size() - 3) == " kB") << size;
  }
}

// The PSNR (dB) of `path` against `reference`, as the ffmpeg program's psnr
// filter averages it over the frames.
double psnr(const std::string& path, const std::string& reference) {
  const std::string log = commandOutput("ffmpeg -nostdin -i '" + path + "' -i '" + reference +
                                        "' -lavfi '[0:v][1:v]psnr' -f null - 2>&1");
  const size_t at = log.find("average:");
  return at == std::string::npos ? 0 : std::stod(log.substr(at + 8));
}

// A lower CRF is a larger file closer to the source, for each encoder with
// a constant-quality mode: 2 s of moving noise over a test card, drawn one
// to one.
TEST(HostExportSettings, ALowerCrfGivesALargerFileWithAHigherPsnr) {
  TempDir dir;
  const std::string source = dir.file("source.mkv");
  ASSERT_EQ(runCommand("ffmpeg -nostdin -v error -y -f lavfi -i 'testsrc2=s=320x240:r=25:d=2,noise=alls=20:allf=t' "
                       "-c:v ffv1 '" + source + "'"),
            0);
  const struct {
    const char* codec;
    const char* extra;
    int low, high;
  } cases[] = {{"libx264", "", 18, 28}, {"libx265", R"(, "preset": "ultrafast")", 18, 28},
               {"libsvtav1", R"(, "preset": "12")", 20, 45}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codec);
    double quality[2] = {};
    uintmax_t bytes[2] = {};
    for (int i = 0; i < 2; ++i) {
      const std::string scene = dir.file("scene.json"), out = dir.file(std::string("crf") + std::to_string(i) + ".mkv");
      std::ofstream(scene) << R"({ "source": ")" << source << R"(", "canvas": { "width": 320, "height": 240 },
          "output": { "audio": false, "codec": ")" << c.codec << R"(", "crf": )" << (i ? c.high : c.low) << c.extra
                           << R"( }, "layers": [ { "type": "video" } ] })";
      ASSERT_EQ(runCommand(ostrelCommand("export " + scene + " " + out) + " > /dev/null 2>&1"), 0);
      bytes[i] = std::filesystem::file_size(out);
      quality[i] = psnr(out, source);
    }
    EXPECT_GT(bytes[0], bytes[1] * 3 / 2);
    EXPECT_GT(quality[0], quality[1] + 2) << quality[0] << " dB against " << quality[1] << " dB";
  }
}

}  // namespace
