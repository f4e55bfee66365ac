/*
 * Turns a scene's JSON into a Scene, refusing contradictory settings with a message that names the
 * key. The two load functions hand a stream to readScene, which reads the source, the canvas, the
 * output settings, the tracks and last the layers. That order matters: an output preset fills
 * fields that later keys override, and the canvas size gives layers and clips their default box.
 * Helpers report by throwing SceneError, which readScene turns into false and an error text. The
 * encoder, sound and preset tables hold the limits and defaults that the output readers apply.
 */
#include "scene/scene.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "model/timeline.h"
#include "scene/timeline_scene.h"

namespace ostrel::host {
namespace {

// The ranges of the scene's numbers. Wide enough for anything a scene means,
// narrow enough that no value overflows where the renderer or the encoder
// takes it (ints, floats, frame counts times rates).
constexpr int64_t kMaxFrame = 1'000'000'000'000;  // 130 years at 240 frames per second
constexpr double kMaxPosition = 100'000;           // canvas pixels either way
constexpr double kMaxLength = 100'000;             // box sizes, crop sizes, px
constexpr double kMaxTurn = 36'000;                // degrees either way (focus lines: wedges)
constexpr double kMaxScale = 100;
constexpr double kMaxLine = 1'000;                 // stroke, edge, border widths, px
constexpr double kMaxOffset = 10'000;              // shadow distance, plate radius and padding, px
constexpr double kMaxBlur = 500;                   // px; the shadow's cost grows with it
constexpr double kMaxShapeParam = 100'000;
constexpr double kMaxFontSize = 2'000;             // px
constexpr double kMaxTypewriter = 1'000;           // characters per second
constexpr size_t kMaxLayers = 10'000;              // layer i caches under key 1000 + i
constexpr size_t kMaxEdges = 5;
constexpr size_t kMaxColumns = 64, kMaxRows = 256;

// A list of numbers min to max, of minSize to maxSize elements.
template <typename Real>
std::vector<Real> readNumbers(const Json& v, const std::string& path, size_t minSize, size_t maxSize, double min,
                              double max, std::string_view unit) {
  std::vector<Real> numbers;
  // The count read so far is also the index of the element being read, so a bad third number is
  // reported under index 2.
  for (const Json& n : readList(v, path, minSize, maxSize))
    numbers.push_back(static_cast<Real>(readNumber(n, indexPath(path, numbers.size()), min, max, unit)));
  return numbers;
}

}  // namespace

// Keys that are absent leave p as the caller filled it, so the defaults must be set before this
// call; readLayer puts the whole canvas there first.
void readPlacement(const SceneObject& o, Placement& p) {
  o.number("x", p.x, -kMaxPosition, kMaxPosition, "px");
  o.number("y", p.y, -kMaxPosition, kMaxPosition, "px");
  o.number("width", p.width, 0, kMaxLength, "px");
  o.number("height", p.height, 0, kMaxLength, "px");
  o.number("rotation", p.rotation, -kMaxTurn, kMaxTurn, "degrees");
  o.number("scale", p.scale, 0, kMaxScale);
  o.number("opacity", p.opacity, 0, 1);
}

void readVideo(const SceneObject& o, VideoLayer& v) {
  readPlacement(o, v.place);
  if (o.has("crop")) {
    // Exactly four elements are asked for, so the four indexes below cannot run past the end.
    const std::vector<float> crop = readNumbers<float>(o.at("crop"), o.pathOf("crop"), 4, 4, 0, kMaxLength, "px");
    v.crop = std::array<float, 4>{crop[0], crop[1], crop[2], crop[3]};
  }
  o.boolean("upright", v.upright);
  o.choice("fit", v.fit, {"auto", "stretch", "contain", "cover"});
}

namespace {

// The keys of a layer with a Placement box, pasted into the key lists in readLayer. Text and table
// layers spell out their own lists because they have no width, height or scale. A key added to
// readPlacement belongs here too.
#define PLACEMENT_KEYS "type", "from", "to", "x", "y", "width", "height", "rotation", "scale", "opacity"

void readShape(const SceneObject& o, ShapeLayer& s) {
  if (o.has("kind")) {
    const Json& kind = o.at("kind");
    // A kind is given by name or by number, and both end up as the same number: the name's place
    // in the list. "star" and 5 mean the same shape, so the order of the names must not change,
    // and a tenth name needs the upper bound 8 raised.
    if (kind.is_string())
      s.kind = readChoice(kind, o.pathOf("kind"),
                          {"triangle", "rectangle", "ellipse", "arrow", "balloon", "star", "ring", "cross",
                           "focuslines"});
    else
      s.kind = static_cast<int>(readInteger(kind, o.pathOf("kind"), 0, 8));
  }
  o.color("fill", s.fill);
  o.color("stroke", s.stroke);
  o.number("strokeWidth", s.strokeWidth, 0, kMaxLine, "px");
  o.integer("lineJoin", s.lineJoin, 0, 3);
  readPlacement(o, s.place);
  o.number("param1", s.param1, -kMaxShapeParam, kMaxShapeParam);
  o.number("param2", s.param2, -kMaxShapeParam, kMaxShapeParam);
  o.number("param3", s.param3, -kMaxShapeParam, kMaxShapeParam);
  o.integer("seed", s.seed, INT32_MIN, INT32_MAX);
}

void readText(const SceneObject& o, TextLayer& t) {
  t.text = readString(o.at("text"), o.pathOf("text"));
  o.name("font", t.font);
  o.number("size", t.size, 1, kMaxFontSize, "px");
  o.integer("weight", t.weight, 1, 1000);
  o.integer("style", t.style, 0, 2);
  o.color("color", t.color);
  o.number("x", t.x, -kMaxPosition, kMaxPosition, "px");
  o.number("y", t.y, -kMaxPosition, kMaxPosition, "px");
  int align = 1;
  // TextLayer keeps the word, not the index, so the choice is turned back into text. Without the
  // key t.align keeps its own default and the 1 above is not used.
  if (o.choice("align", align, {"left", "center", "right"})) t.align = align == 0 ? "left" : align == 1 ? "center" : "right";
  o.number("rotation", t.rotation, -kMaxTurn, kMaxTurn, "degrees");
  o.number("opacity", t.opacity, 0, 1);
  o.number("letterSpacing", t.letterSpacing, -kMaxLine, kMaxLine, "px");
  if (o.has("edges")) {
    const std::string path = o.pathOf("edges");
    for (const Json& e : readList(o.at("edges"), path, 0, kMaxEdges)) {
      const SceneObject edge(e, indexPath(path, t.edges.size()), {"color", "width"});
      // A fresh TextEdge for each element: a key missing from one edge falls back to the type's
      // default, not to the previous edge's value.
      TextEdge read;
      edge.color("color", read.color);
      edge.number("width", read.width, 0, kMaxLine, "px");
      t.edges.push_back(read);
    }
  }
  if (o.has("shadow")) {
    const SceneObject s(o.at("shadow"), o.pathOf("shadow"), {"enabled", "color", "distance", "angle", "blur"});
    // Giving the object at all switches the shadow on; this must come before "enabled" is read.
    // {"blur": 4} shows a shadow, while {"enabled": false, "blur": 4} keeps the settings but hides
    // it. The plate below works the same way.
    t.shadow.enabled = true;
    s.boolean("enabled", t.shadow.enabled);
    s.color("color", t.shadow.color);
    s.number("distance", t.shadow.distance, 0, kMaxOffset, "px");
    s.number("angle", t.shadow.angle, -360, 360, "degrees");
    s.number("blur", t.shadow.blur, 0, kMaxBlur, "px");
  }
  if (o.has("plate")) {
    const SceneObject p(o.at("plate"), o.pathOf("plate"),
                        {"enabled", "style", "fill", "border", "borderWidth", "radius", "padding"});
    t.plate.enabled = true;
    p.boolean("enabled", t.plate.enabled);
    p.integer("style", t.plate.style, 0, 4);
    p.color("fill", t.plate.fill);
    p.color("border", t.plate.border);
    p.number("borderWidth", t.plate.borderWidth, 0, kMaxLine, "px");
    p.number("radius", t.plate.radius, 0, kMaxOffset, "px");
    p.number("padding", t.plate.padding, 0, kMaxOffset, "px");
  }
  o.number("typewriter", t.typewriterCharsPerSecond, 0, kMaxTypewriter, "characters per second");
}

void readTable(const SceneObject& o, TableLayer& t) {
  o.number("x", t.x, -kMaxPosition, kMaxPosition, "px");
  o.number("y", t.y, -kMaxPosition, kMaxPosition, "px");
  // The widths and heights define the grid, so both lists are read without a has test and need at
  // least one element; cells may be left out.
  t.columnWidths = readNumbers<float>(o.at("columnWidths"), o.pathOf("columnWidths"), 1, kMaxColumns, 0, kMaxLength, "px");
  t.rowHeights = readNumbers<float>(o.at("rowHeights"), o.pathOf("rowHeights"), 1, kMaxRows, 0, kMaxLength, "px");
  if (o.has("cells")) {
    const std::string path = o.pathOf("cells");
    // Only upper limits apply to the cells here: a row may be empty, and rows may differ in
    // length.
    for (const Json& row : readList(o.at("cells"), path, 0, kMaxRows)) {
      const std::string rowPath = indexPath(path, t.cells.size());
      std::vector<std::string> texts;
      for (const Json& cell : readList(row, rowPath, 0, kMaxColumns))
        texts.push_back(readString(cell, indexPath(rowPath, texts.size())));
      t.cells.push_back(std::move(texts));
    }
  }
  o.name("font", t.font);
  o.number("fontSize", t.fontSize, 1, kMaxFontSize, "px");
  o.color("text", t.text);
  o.color("back", t.back);
  o.color("header", t.header);
  o.color("grid", t.grid);
  o.number("gridWidth", t.gridWidth, 0, kMaxLine, "px");
  o.number("opacity", t.opacity, 0, 1);
  o.string("caption", t.caption);
}

// Builds one layer in steps that depend on each other: canvas-sized defaults, then the type, then
// the key list that goes with the type, then the frame range, and last the reader for that type.
// The canvas must be final before the call.
Layer readLayer(const Json& j, const std::string& path, const std::filesystem::path& base, const Scene& scene) {
  // These two checks work on the raw JSON because the SceneObject below cannot be made until the
  // type has told which keys belong to it.
  if (!j.is_object()) throw SceneError(path + ": a layer must be an object");
  if (!j.contains("type")) throw SceneError(path + ".type: missing");
  Layer layer;
  // What means "the whole frame" is the canvas: a layer's box and centre,
  // a title's anchor.
  const float width = static_cast<float>(scene.canvasWidth), height = static_cast<float>(scene.canvasHeight);
  // Centre first, then size: a 1920 by 1080 canvas gives 960, 540, 1920, 1080. Each kind with a
  // box starts from it, since the type is not known yet.
  const Placement whole{width / 2, height / 2, width, height};
  layer.video.place = layer.image.place = layer.rect.place = layer.shape.place = whole;
  layer.text.x = whole.x;
  layer.text.y = whole.y;
  // The index of the name is cast straight to Layer::Kind, so this list and the enum must keep the
  // same order.
  layer.kind = static_cast<Layer::Kind>(
      readChoice(j.at("type"), keyPath(path, "type"), {"video", "image", "rect", "shape", "text", "table"}));
  // The keys each kind of layer reads.
  const auto object = [&]() -> SceneObject {
    switch (layer.kind) {
      case Layer::Kind::Video: return {j, path, {PLACEMENT_KEYS, "crop", "upright", "fit"}};
      case Layer::Kind::Image: return {j, path, {PLACEMENT_KEYS, "path"}};
      case Layer::Kind::Rect: return {j, path, {PLACEMENT_KEYS, "color"}};
      case Layer::Kind::Shape:
        return {j, path, {PLACEMENT_KEYS, "kind", "fill", "stroke", "strokeWidth", "lineJoin", "param1", "param2",
                          "param3", "seed"}};
      case Layer::Kind::Text:
        return {j, path, {"type", "from", "to", "text", "font", "size", "weight", "style", "color", "x", "y",
                          "align", "rotation", "opacity", "letterSpacing", "edges", "shadow", "plate", "typewriter"}};
      case Layer::Kind::Table:
        return {j, path, {"type", "from", "to", "x", "y", "columnWidths", "rowHeights", "cells", "font", "fontSize",
                          "text", "back", "header", "grid", "gridWidth", "opacity", "caption"}};
    }
    // No listed kind gets here; it gives the lambda a value on the path after the switch.
    return {j, path, {}};
  }();
  object.integer("from", layer.visible.from, 0, kMaxFrame);
  // A "to" of -1 skips the comparison. With from 10, a to of 10 is refused and 11 is the smallest
  // accepted, so a bounded layer covers at least one frame.
  if (object.integer("to", layer.visible.to, -1, kMaxFrame) && layer.visible.to >= 0 &&
      layer.visible.to <= layer.visible.from)
    throw SceneError(object.pathOf("to") + ": must be greater than from (or -1: to the end)");
  switch (layer.kind) {
    case Layer::Kind::Video: readVideo(object, layer.video); break;
    case Layer::Kind::Image:
      // The path operator drops base when the name is absolute, so both relative and absolute
      // picture names work.
      layer.image.path = (base / readName(object.at("path"), object.pathOf("path"))).string();
      readPlacement(object, layer.image.place);
      break;
    case Layer::Kind::Rect:
      readPlacement(object, layer.rect.place);
      object.color("color", layer.rect.color);
      break;
    case Layer::Kind::Shape: readShape(object, layer.shape); break;
    case Layer::Kind::Text: readText(object, layer.text); break;
    case Layer::Kind::Table: readTable(object, layer.table); break;
  }
  return layer;
}

#undef PLACEMENT_KEYS

// Sets the output size along with the canvas, so it must run before readOutput, which may replace
// that size. With canvas 1280 by 720 and the preset "web-1080p", the canvas stays 1280 by 720 and
// the output becomes 1920 by 1080.
void readCanvas(const SceneObject& o, Scene& scene) {
  o.integer("width", scene.canvasWidth, 16, 7680, "px");
  o.integer("height", scene.canvasHeight, 16, 4320, "px");
  // The output is the canvas's size unless it says otherwise; encoders take
  // even sizes only.
  scene.outputWidth = scene.canvasWidth & ~1;
  // Clearing the lowest bit rounds down to even: 1081 becomes 1080. The minimum of 16 keeps the
  // result above zero.
  scene.outputHeight = scene.canvasHeight & ~1;
}

// What the scene may ask of the encoders it knows: the constant-quality
// range, the presets and profiles by the encoder's own names, whether a bit
// rate steers it, and whether it takes 4:2:0. An encoder not listed takes
// what it takes: its own options check the settings when the writer opens
// it, before the first frame.
struct EncoderRules {
  std::string_view codec;
  int crfMin, crfMax;  // crfMax 0: no constant-quality mode
  // An empty list means that the encoder has no such setting, and naming one is then an error.
  std::vector<std::string_view> presets, profiles;
  bool bitrate;  // a bit rate steers its size
  bool yuv420;   // 4:2:0 is its default format
};

// Must stay above kEncoderRules: both are filled at start-up in the order written, and two rows of
// that table copy this list.
const std::vector<std::string_view> kX26xPresets = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                                    "medium",    "slow",      "slower",   "veryslow", "placebo"};

// A new encoder needs a row only if its settings should be checked here. The test for a missing
// constant-quality mode is crfMax 0, not crfMin 0, which is a valid lowest value for libx264.
const EncoderRules kEncoderRules[] = {
    {"libx264", 0, 51, kX26xPresets, {"baseline", "main", "high", "high10", "high422", "high444"}, true, true},
    {"libx265", 0, 51, kX26xPresets, {"main", "main10", "main12", "main422-10", "main444-8", "main444-10"}, true, true},
    {"libvpx-vp9", 0, 63, {}, {}, true, true},
    {"libsvtav1", 1, 63, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"}, {}, true, true},
    {"libaom-av1", 0, 63, {}, {}, true, true},
    {"prores_ks", 0, 0, {}, {"proxy", "lt", "standard", "hq", "4444", "4444xq"}, false, false},
    {"dnxhd", 0, 0, {}, {"dnxhd", "dnxhr_lb", "dnxhr_sq", "dnxhr_hq", "dnxhr_hqx", "dnxhr_444"}, true, false},
    {"ffv1", 0, 0, {}, {}, false, true},
    {"rawvideo", 0, 0, {}, {}, false, false},
    {"gif", 0, 0, {}, {}, false, false},
    {"png", 0, 0, {}, {}, false, false},
};

// Null means an encoder that is not listed, and callers must then skip the checks that need a row.
// The pointer is into the static table and stays valid.
const EncoderRules* rulesOf(const std::string& codec) {
  for (const EncoderRules& rules : kEncoderRules)
    if (rules.codec == codec) return &rules;
  return nullptr;
}

std::string listOf(const std::vector<std::string_view>& names) {
  std::string text;
  // Joins for a message: three names give "a, b or c", two give "a or b", one stands alone.
  for (size_t i = 0; i < names.size(); ++i) text += (i ? (i + 1 == names.size() ? " or " : ", ") : "") + std::string(names[i]);
  return text;
}

// "preset" and "profile": a name the encoder has, when it is one the scene
// knows.
void readEncoderName(const SceneObject& o, std::string_view key, std::string& out, const EncoderRules* rules,
                     const std::vector<std::string_view> EncoderRules::*names, const std::string& codec) {
  // Without the key, out keeps what it had, such as an output preset's profile, and nothing is
  // checked.
  if (!o.string(key, out)) return;
  if (!rules) return;
  // The member pointer picks the list, presets or profiles, so one function serves both keys.
  const std::vector<std::string_view>& known = rules->*names;
  if (known.empty()) throw SceneError(o.pathOf(key) + ": " + codec + " takes no " + std::string(key));
  if (std::find(known.begin(), known.end(), out) == known.end())
    throw SceneError(o.pathOf(key) + ": " + codec + " takes " + listOf(known) + ", not \"" + out + "\"");
}

// "output": {"preset"} names where the video goes: each sets the keys of
// its row, and a key given beside it overrides it (a codec other than its
// own drops its profile, CRF and pixel format, a sound codec other than its
// own its sound bit rate, a bitrate its CRF). The encoder's own preset is
// then "encoderPreset".
struct OutputPreset {
  std::string_view name;
  // Zeros in a row mean "leave the scene's value alone"; applyDestination and readScene test for
  // them before copying.
  int canvasWidth, canvasHeight;  // 0: the canvas the scene says
  int width, height;              // 0: the canvas's size
  const char *codec, *profile;
  int crf;  // 0: none
  const char *pixelFormat, *audioCodec;
  int audioKbps;  // 0: none
  const char* format;
};

// The vertical and square rows also set the canvas; the other rows keep the scene's own and change
// at most the output size.
const OutputPreset kOutputPresets[] = {
    {"web-1080p", 0, 0, 1920, 1080, "libx264", "high", 20, "yuv420p", "aac", 192, "mp4"},
    {"web-4k", 0, 0, 3840, 2160, "libx264", "high", 20, "yuv420p", "aac", 192, "mp4"},
    {"vertical-1080x1920", 1080, 1920, 1080, 1920, "libx264", "high", 20, "yuv420p", "aac", 192, "mp4"},
    {"square-1080", 1080, 1080, 1080, 1080, "libx264", "high", 20, "yuv420p", "aac", 192, "mp4"},
    {"master-prores-hq", 0, 0, 0, 0, "prores_ks", "hq", 0, "yuv422p10le", "pcm_s24le", 0, "mov"},
    {"lossless", 0, 0, 0, 0, "ffv1", "", 0, "bgr0", "flac", 0, "matroska"},
};

// The output preset the output's "preset" names, or null when it names
// none (it is then the encoder's preset).
const OutputPreset* destinationOf(const SceneObject& o) {
  // One key has two meanings, and this table is asked first: "web-4k" finds a row, while "slow"
  // returns null and is read again in readVideoSettings as the encoder's preset. A row must
  // therefore not share a name with an encoder preset.
  std::string name;
  if (!o.string("preset", name)) return nullptr;
  for (const OutputPreset& preset : kOutputPresets)
    if (preset.name == name) return &preset;
  return nullptr;
}

// Copies the row before any output key is read, so that those keys can override it. Zero sizes and
// rates are skipped; width alone is tested because width and height are set together.
void applyDestination(const OutputPreset& d, Scene& scene) {
  if (d.width) scene.outputWidth = d.width, scene.outputHeight = d.height;
  scene.videoCodec = d.codec;
  scene.profile = d.profile;
  if (d.crf) scene.crf = d.crf;
  scene.pixelFormat = d.pixelFormat;
  scene.audioCodec = d.audioCodec;
  if (d.audioKbps) scene.audioBitrateKbps = d.audioKbps;
  scene.format = d.format;
}

// Needs the final codec, so readOutput reads "codec" first. Preset values that no longer fit are
// dropped, then the scene's keys are read, and the checks that combine several keys follow.
void readVideoSettings(const SceneObject& o, Scene& scene, const OutputPreset* destination) {
  const std::string& codec = scene.videoCodec;
  const EncoderRules* rules = rulesOf(codec);
  // With "web-1080p" and the codec libx265, the preset's CRF 20, profile "high" and yuv420p all
  // go. Keys given beside it are read afterwards and survive, and readScene fills in a pixel
  // format if none is given.
  if (destination && codec != destination->codec) {
    scene.crf.reset();
    scene.profile.clear();
    scene.pixelFormat.clear();
  }
  // Otherwise a preset's CRF would clash with the scene's bitrate in the check below. When the
  // scene itself writes both keys, the CRF is not dropped and that check refuses the pair.
  if (o.has("bitrate") && !o.has("crf")) scene.crf.reset();
  if (o.has("crf")) {
    if (rules && rules->crfMax == 0)
      throw SceneError(o.pathOf("crf") + ": " + codec + " has no constant-quality mode" +
                       (rules->bitrate ? " (its size is set by bitrate)" : ""));
    int crf = 0;
    // An encoder without a row gets the range 0 to 63, the widest in the table.
    o.integer("crf", crf, rules ? rules->crfMin : 0, rules ? rules->crfMax : 63);
    scene.crf = crf;
  }
  for (const char* key : {"bitrate", "maxrate"}) {
    // The first letter tells the two keys apart. The reference lets one loop body read and check
    // either field.
    int64_t& kbps = key[0] == 'b' ? scene.bitrateKbps : scene.maxrateKbps;
    if (!o.integer(key, kbps, 1, 1000000, "kbit/s")) continue;
    if (rules && !rules->bitrate) throw SceneError(o.pathOf(key) + ": " + codec + " takes no bit rate");
  }
  if (scene.crf && scene.bitrateKbps)
    throw SceneError(o.pathOf("bitrate") + ": set either crf (a constant quality) or bitrate (a size), not both");
  // Relies on the bitrate having been read above. One pass is accepted with any encoder.
  if (o.integer("passes", scene.passes, 1, 2) && scene.passes == 2 && (codec != "libx264" || !scene.bitrateKbps))
    throw SceneError(o.pathOf("passes") + ": two passes are for a bitrate with libx264");
  // A bitrate of 0 means none, so a maxrate alone passes. Equal rates pass as well; bitrate 8000
  // with maxrate 6000 is refused.
  if (scene.maxrateKbps && scene.bitrateKbps > scene.maxrateKbps)
    throw SceneError(o.pathOf("maxrate") + ": " + std::to_string(scene.maxrateKbps) +
                     " kbit/s is below the bitrate (" + std::to_string(scene.bitrateKbps) + " kbit/s)");
  // With an output preset in use, "preset" is already spent on its name and must not be checked
  // against the encoder's list. Without one, both keys write the same field and "encoderPreset",
  // read second, wins.
  if (!destination) readEncoderName(o, "preset", scene.preset, rules, &EncoderRules::presets, codec);
  readEncoderName(o, "encoderPreset", scene.preset, rules, &EncoderRules::presets, codec);
  readEncoderName(o, "profile", scene.profile, rules, &EncoderRules::profiles, codec);
  o.integer("keyint", scene.keyint, 1, 100000, "frames");
  if (o.string("pixelFormat", scene.pixelFormat)) {
    // Checks the characters only, not whether the format exists. The cast is needed because
    // isalnum is undefined for negative char values.
    for (char c : scene.pixelFormat)
      if (!isalnum(static_cast<unsigned char>(c)) && c != '_')
        throw SceneError(o.pathOf("pixelFormat") + ": must be a pixel format's name (yuv420p, yuv422p10le, ...)");
  }
}

// The sound's encoders and the bit rates each takes (kbit/s; none for the
// lossless ones), with the default written when the scene names none.
struct SoundRules {
  std::string_view codec;
  int64_t minKbps, maxKbps, defaultKbps;
};

// A maxKbps of 0 marks a codec without a bit rate; readSoundSettings refuses "audioBitrate" for
// it.
const SoundRules kSoundRules[] = {
    {"aac", 16, 512, 160},       {"libopus", 6, 510, 128}, {"libmp3lame", 8, 320, 192},
    {"flac", 0, 0, 0},           {"pcm_s16le", 0, 0, 0},   {"pcm_s24le", 0, 0, 0},
};

void readSoundSettings(const SceneObject& o, Scene& scene, const OutputPreset* destination) {
  // "none" has no row in the table, so it must return before the lookup. It also overrides
  // "audio": true, which was read earlier, and the remaining sound keys are left unread.
  if (o.string("audioCodec", scene.audioCodec) && scene.audioCodec == "none") {
    scene.audio = false;
    return;
  }
  const SoundRules* rules = nullptr;
  // The lookup runs even when the key is absent, so the codec that Scene starts with needs a row
  // too.
  for (const SoundRules& r : kSoundRules)
    if (r.codec == scene.audioCodec) rules = &r;
  if (!rules)
    throw SceneError(o.pathOf("audioCodec") +
                     ": must be aac, libopus, flac, pcm_s16le, pcm_s24le, libmp3lame or none, not \"" +
                     scene.audioCodec + "\"");
  if (o.has("audioBitrate")) {
    if (rules->maxKbps == 0)
      throw SceneError(o.pathOf("audioBitrate") + ": " + scene.audioCodec + " is written without loss, at no set bit rate");
    o.integer("audioBitrate", scene.audioBitrateKbps, rules->minKbps, rules->maxKbps, "kbit/s");
  } else if (!destination || !destination->audioKbps || scene.audioCodec != destination->audioCodec) {
    // Reached without "audioBitrate" when no preset rate applies. "web-1080p" alone keeps its 192
    // for aac; with libopus beside it the rate becomes 128, and aac without an output preset gets
    // 160. Lossless codecs get 0.
    scene.audioBitrateKbps = rules->defaultKbps;
  }
  // The range catches gross errors and the comparisons leave three rates: 50000 is within the
  // range but still refused.
  if (o.integer("sampleRate", scene.sampleRate, 44100, 96000, "Hz") && scene.sampleRate != 44100 &&
      scene.sampleRate != 48000 && scene.sampleRate != 96000)
    throw SceneError(o.pathOf("sampleRate") + ": must be 44100, 48000 or 96000, not " + std::to_string(scene.sampleRate));
  o.integer("channels", scene.channels, 1, 2);
}

// The order is the rule for overriding: preset row first, then the size, codec and format keys,
// then the video and sound settings that depend on the codec.
void readOutput(const SceneObject& o, Scene& scene, const OutputPreset* destination) {
  if (destination) applyDestination(*destination, scene);
  o.integer("width", scene.outputWidth, 16, 7680, "px");
  o.integer("height", scene.outputHeight, 16, 4320, "px");
  // Checks the final size, wherever it came from. If both are odd, the message names the width.
  if (scene.outputWidth % 2 || scene.outputHeight % 2)
    throw SceneError(o.pathOf(scene.outputWidth % 2 ? "width" : "height") + ": must be even");
  o.choice("fit", scene.fitMode, {"stretch", "height", "width"});
  o.name("codec", scene.videoCodec);
  o.string("format", scene.format);
  // Codec names need the dash, as in libvpx-vp9, which pixel format names are not allowed.
  for (const char* key : {"codec", "format"}) {
    const std::string& name = key[0] == 'c' ? scene.videoCodec : scene.format;
    for (char c : name)
      if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
        throw SceneError(o.pathOf(key) + ": must be a plain name (letters, digits, _ and -)");
  }
  readVideoSettings(o, scene, destination);
  o.boolean("audio", scene.audio);
  readSoundSettings(o, scene, destination);
  if (o.has("fps")) scene.fps = readWrittenRate(o.at("fps"), o.pathOf("fps"));
}

}  // namespace

// Lists the files the scene reads, each with a role for the message of checkOutputsAreNotInputs.
// Call it on a loaded scene, since it uses the resolved paths.
std::vector<CommandInput> sceneInputs(const std::string& scenePath, const Scene& scene) {
  std::vector<CommandInput> inputs = {{"the scene", scenePath}};
  if (!scene.timeline) inputs.push_back({"the source", scene.source});
  // The timeline pointer is tested first in the condition, so a scene without tracks never
  // dereferences it.
  for (size_t t = 0; scene.timeline && t < scene.timeline->tracks.size(); ++t) {
    const Track& track = scene.timeline->tracks[t];
    // Clips without a path name no file and are skipped.
    for (const Clip& clip : track.clips)
      if (!clip.path.empty()) inputs.push_back({clip.where, clip.path});
    for (const AudioPiece& piece : track.audio) inputs.push_back({piece.where, piece.path});
  }
  for (size_t i = 0; i < scene.layers.size(); ++i)
    if (scene.layers[i].kind == Layer::Kind::Image)
      inputs.push_back({"the picture of " + indexPath("layers", i), scene.layers[i].image.path});
  return inputs;
}

namespace {

// Reads the scene in `in`; relative names are resolved against `base`, and
// messages start with `name`.
bool readScene(std::istream& in, const std::filesystem::path& base, const std::string& name, Scene& scene,
               std::string& error) {
  try {
    const Json j = parseSceneJson(in);
    // Reset only after parsing, so text that fails to parse leaves the caller's scene untouched. A
    // later error leaves it partly filled: use it only when the result is true.
    scene = Scene{};
    const SceneObject top(j, "", {"source", "in", "out", "canvas", "output", "background", "layers", "tracks"});
    const bool tracks = top.has("tracks");
    if (tracks) {
      for (const char* key : {"source", "in", "out"})
        if (top.has(key)) throw SceneError(std::string(key) + ": a scene of tracks names its sources in its clips");
    } else {
      const std::string source = readName(top.at("source"), "source");
      scene.source = std::filesystem::path(source).is_absolute() ? source : (base / source).string();
      top.integer("in", scene.inFrame, 0, kMaxFrame);
      // An out of -1 skips the comparison. With in 10, the smallest accepted out is 11.
      if (top.integer("out", scene.outFrame, -1, kMaxFrame) && scene.outFrame >= 0 && scene.outFrame <= scene.inFrame)
        throw SceneError("out: must be greater than in");
    }
    std::optional<SceneObject> output;
    // The list type is spelled out because emplace cannot deduce one from bare braces.
    if (top.has("output"))
      output.emplace(top.at("output"), "output",
                     std::initializer_list<std::string_view>{
                         "width", "height", "fit", "codec", "crf", "bitrate", "maxrate", "passes", "preset", "encoderPreset",
                         "profile", "keyint", "format", "audio", "audioCodec", "audioBitrate", "sampleRate", "channels",
                         "fps", "pixelFormat", "loudness", "truePeak"});
    // An output preset may size the canvas; "canvas" overrides it.
    const OutputPreset* destination = output ? destinationOf(*output) : nullptr;
    // The preset's canvas goes in before "canvas" is read. With "vertical-1080x1920" and a 720 by
    // 1280 canvas, the canvas is 720 by 1280, and readOutput sets the output back to 1080 by 1920.
    if (destination && destination->canvasWidth) {
      scene.canvasWidth = scene.outputWidth = destination->canvasWidth;
      scene.canvasHeight = scene.outputHeight = destination->canvasHeight;
    }
    if (top.has("canvas")) readCanvas(SceneObject(top.at("canvas"), "canvas", {"width", "height"}), scene);
    if (output) {
      readOutput(*output, scene, destination);
      // Read into a local so that scene.loudness is set only when the key is given.
      double lufs = 0;
      if (output->number("loudness", lufs, -70, -5, "LUFS")) {
        if (!tracks) throw SceneError(output->pathOf("loudness") + ": only a scene of tracks has a mix to normalise");
        scene.loudness = lufs;
      }
      if (output->number("truePeak", scene.truePeakDb, -20, 0, "dBTP") && !tracks)
        throw SceneError(output->pathOf("truePeak") + ": only a scene of tracks has a mix to limit");
    }
    if (tracks) {
      const float width = static_cast<float>(scene.canvasWidth), height = static_cast<float>(scene.canvasHeight);
      // Built after the canvas and the preset are settled, because this box is the one clips start
      // from.
      scene.timeline = std::make_shared<Timeline>(readTimeline(top, base, Placement{width / 2, height / 2, width, height}));
    }
    // Comes after the codec is final, and also runs without an "output" object. Encoders without a
    // row get yuv420p; prores_ks, dnxhd, gif and png keep an empty format unless one was given.
    if (scene.pixelFormat.empty()) {
      const EncoderRules* rules = rulesOf(scene.videoCodec);
      if (scene.videoCodec == "rawvideo") scene.pixelFormat = "bgra";
      else if (!rules || rules->yuv420) scene.pixelFormat = "yuv420p";
    }
    top.color("background", scene.background);
    if (top.has("layers")) {
      // The layers read so far give the next one's index for messages.
      for (const Json& l : readList(top.at("layers"), "layers", 0, kMaxLayers))
        scene.layers.push_back(readLayer(l, indexPath("layers", scene.layers.size()), base, scene));
      for (size_t i = 0; tracks && i < scene.layers.size(); ++i)
        if (scene.layers[i].kind == Layer::Kind::Video)
          throw SceneError(indexPath("layers", i) + ": a scene of tracks shows its video in clips, not in video layers");
    }
    return true;
  } catch (const SceneError& e) {
    // The name already ends in a colon and a space for a file and is empty for text, so it is
    // simply put in front.
    error = name + e.what();
    // The second handler takes what is not a SceneError, such as a standard library exception, so
    // that neither load function lets it out.
    return false;
  } catch (const std::exception& e) {
    error = name + "cannot be read (" + std::string(e.what()) + ")";
    return false;
  }
}

}  // namespace

bool loadScene(const std::string& path, Scene& scene, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot open the scene file";
    return false;
  }
  // For a bare file name parent_path is empty, and relative names then resolve against the working
  // directory.
  return readScene(in, std::filesystem::path(path).parent_path(), path + ": ", scene, error);
}

bool loadSceneText(const std::string& json, const std::string& baseDir, Scene& scene, std::string& error) {
  std::istringstream in(json);
  return readScene(in, baseDir, "", scene, error);
}

WrittenRate readWrittenRate(const Json& v, const std::string& path) {
  WrittenRate written;
  // The type is tested before get is called, so a value of another type, such as a list, falls
  // through to the message below instead of raising the JSON library's own type error.
  if ((v.is_string() && writtenRateOfText(v.get<std::string>(), written)) ||
      (v.is_number() && writtenRateOfNumber(v.get<double>(), written)))
    return written;
  throw SceneError(path + ": must be 1 to 240 frames per second, as a number (29.97) or a fraction (\"30000/1001\")");
}

}  // namespace ostrel::host
