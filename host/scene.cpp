/*
 * Reads a JSON scene file, comments allowed, into a Scene. loadScene checks and reads the top
 * level and the output settings, then hands each layer to readLayer, which picks the fields by the
 * layer's type. Optional keys go through readIf and leave the default in place when absent, while
 * required ones are read with at(), which throws. Every failure travels as an exception up to
 * loadScene, which turns it into one message that starts with the file's path.
 */
#include "scene.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace ostrel::host {
namespace {

using nlohmann::json;

// A message that is already complete: within lets it pass unchanged, so whoever throws it must
// name the place in full. KeyError below is the kind that gets prefixes.
struct SceneError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An error about one key, named from the object it sits in; each enclosing
// object puts its own name in front on the way out (see within).
struct KeyError : SceneError {
  using SceneError::SceneError;
};

// Runs `read` on the object named `name`, so that key errors in it name
// their full path ("layers[2].shadow.blur").
template <typename Read>
void within(const std::string& name, Read&& read) {
  // For a bad `width` in the first edge of the third layer, the text grows from "width: ..." to
  // "edges[0].width: ..." to "layers[2].edges[0].width: ...".
  try {
    read();
  } catch (const KeyError& e) {
    throw KeyError(name + "." + e.what());
  }
}

using Keys = std::vector<std::string_view>;

// Refuses any key of object `j` that is not one of `known` or `alsoKnown`: a
// misspelt key would otherwise be ignored without a word.
void checkKeys(const json& j, const Keys& known, const Keys& alsoKnown = {}) {
  if (!j.is_object()) throw SceneError("must be an object");
  // Stops at the first unknown key. The json type keeps its keys sorted, so that is the first by
  // name, not by position in the file.
  for (const auto& item : j.items()) {
    if (std::find(known.begin(), known.end(), item.key()) == known.end() &&
        std::find(alsoKnown.begin(), alsoKnown.end(), item.key()) == alsoKnown.end())
      throw KeyError(item.key() + ": unknown key");
  }
}

// nlohmann's message without its "[json.exception...] " prefix.
std::string plainMessage(const json::exception& e) {
  const std::string text = e.what();
  // "[json.exception.type_error.302] type must be number, but is string" becomes "type must be
  // number, but is string"; a text without the bracket is kept whole.
  const size_t end = text.find("] ");
  return end == std::string::npos ? text : text.substr(end + 2);
}

// A JSON value as T. Whole numbers only for integer fields (frame numbers
// above all): the reader would cut 12.5 down to 12 without a word.
template <typename T>
T readValue(const json& v) {
  // bool counts as an integral type in C++ and is left out here; get<bool> refuses numbers by
  // itself.
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    if (v.is_number_float()) {
      const double d = v.get<double>();
      // 12.0 passes as 12, and 12.5 is refused. The size bound lies below 2^53, so a double that
      // passes holds its whole number exactly.
      if (d != std::floor(d) || !(std::fabs(d) < 9.0e15)) throw SceneError("must be a whole number, not " + v.dump());
    }
  }
  return v.get<T>();
}

// Colours: "#RRGGBB", "#RRGGBBAA", or an array [r, g, b] / [r, g, b, a] in 0..1.
Color readColor(const json& j, const std::string& where) {
  // Alpha starts at 1, so "#RRGGBB" and three-number arrays come out opaque.
  Color c{0, 0, 0, 1};
  if (j.is_string()) {
    std::string s = j.get<std::string>();
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#')
      throw SceneError(where + ": colour must be #RRGGBB or #RRGGBBAA");
    // Takes two digits per channel after the '#': three rounds for 7 characters, four for 9.
    // "#FF8000" gives about 1, 0.502, 0, 1.
    for (size_t i = 0; i * 2 + 1 < s.size(); ++i) {
      size_t used = 0;
      int v = std::stoi(s.substr(1 + i * 2, 2), &used, 16);
      // stoi stops quietly at the first character that is not a hex digit: "1g" would read as 1
      // with `used` at 1.
      if (used != 2) throw SceneError(where + ": bad hex colour");
      c[i] = v / 255.0f;
    }
    return c;
  }
  if (j.is_array() && (j.size() == 3 || j.size() == 4)) {
    for (size_t i = 0; i < j.size(); ++i) c[i] = j[i].get<float>();
    return c;
  }
  throw SceneError(where + ": colour must be a string or an array of 3 or 4 numbers");
}

template <typename T>
void readIf(const json& j, const char* key, T& out) {
  // An absent key is no error and leaves `out` as it was. A key that is present with null is an
  // error, since get cannot turn null into a value.
  if (!j.contains(key)) return;
  try {
    out = readValue<T>(j.at(key));
  } catch (const json::exception& e) {
    throw KeyError(std::string(key) + ": " + plainMessage(e));
  } catch (const KeyError&) {
    // This handler has to come before the one for SceneError, its base class, which would put the
    // key in front of a message that already names one.
    throw;
  } catch (const SceneError& e) {
    throw KeyError(std::string(key) + ": " + e.what());
  }
}

// Takes the full path in `where` because readColor throws plain SceneErrors, to which within adds
// nothing.
void readColorIf(const json& j, const char* key, Color& out, const std::string& where) {
  if (j.contains(key)) out = readColor(j.at(key), where + "." + key);
}

void readPlacement(const json& j, Placement& p) {
  readIf(j, "x", p.x);
  readIf(j, "y", p.y);
  readIf(j, "width", p.width);
  readIf(j, "height", p.height);
  readIf(j, "rotation", p.rotation);
  readIf(j, "scale", p.scale);
  readIf(j, "opacity", p.opacity);
}

// A name becomes its position in the list, "triangle" 0 and "ellipse" 2, while a whole number is
// taken as it stands. Putting a name in the middle would therefore shift the numbers of those
// after it.
int shapeKind(const json& j, const std::string& where) {
  if (j.is_number_integer()) return j.get<int>();
  static const char* names[] = {"triangle", "rectangle", "ellipse", "arrow", "balloon",
                                "star", "ring", "cross", "focuslines"};
  std::string name = j.get<std::string>();
  // The bound must follow the length of `names`.
  for (int i = 0; i < 9; ++i)
    if (name == names[i]) return i;
  throw SceneError(where + ": unknown shape kind '" + name + "'");
}

// The keys each kind of layer reads, besides "type", "from" and "to" (and
// those of readPlacement where it reads them).
void checkLayerKeys(const json& j, const std::string& type) {
  // A key that readLayer learns to read must be added here too, or scenes using it are refused.
  // Text and table layers have full lists of their own because they take no `scale`, `width` or
  // `height`. An unknown type falls through unchecked and is refused at the end of readLayer.
  const Keys placement = {"type", "from", "to", "x", "y", "width", "height", "rotation", "scale", "opacity"};
  if (type == "video") checkKeys(j, placement, {"crop", "upright", "fit"});
  else if (type == "image") checkKeys(j, placement, {"path"});
  else if (type == "rect") checkKeys(j, placement, {"color"});
  else if (type == "shape")
    checkKeys(j, placement, {"kind", "fill", "stroke", "strokeWidth", "lineJoin", "param1", "param2", "param3", "seed"});
  else if (type == "text")
    checkKeys(j, {"type", "from", "to", "text", "font", "size", "weight", "style", "color", "x", "y", "align",
                  "rotation", "opacity", "letterSpacing", "edges", "shadow", "plate", "typewriter"});
  else if (type == "table")
    checkKeys(j, {"type", "from", "to", "x", "y", "columnWidths", "rowHeights", "cells", "font", "fontSize", "text",
                  "back", "header", "grid", "gridWidth", "opacity", "caption"});
}

Layer readLayer(const json& j, const std::string& where, const std::filesystem::path& base) {
  Layer layer;
  // Comes before at("type"), which would fail on a non-object with the library's message instead
  // of this one.
  if (!j.is_object()) throw SceneError(where + ": a layer must be an object");
  const std::string type = j.at("type").get<std::string>();
  checkLayerKeys(j, type);
  readIf(j, "from", layer.visible.from);
  readIf(j, "to", layer.visible.to);
  if (type == "video") {
    layer.kind = Layer::Kind::Video;
    readPlacement(j, layer.video.place);
    if (j.contains("crop")) layer.video.crop = j.at("crop").get<std::array<float, 4>>();
    readIf(j, "upright", layer.video.upright);
    if (j.contains("fit")) {
      const std::string fit = j.at("fit").get<std::string>();
      if (fit == "auto") layer.video.fit = VideoLayer::Fit::Auto;
      else if (fit == "stretch") layer.video.fit = VideoLayer::Fit::Stretch;
      else if (fit == "contain") layer.video.fit = VideoLayer::Fit::Contain;
      else throw SceneError(where + ".fit: must be auto, stretch or contain");
    }
  } else if (type == "image") {
    layer.kind = Layer::Kind::Image;
    // Relative paths count from the scene file's directory: "logo.png" in /s/a.json becomes
    // /s/logo.png. An absolute path replaces `base` altogether, as the filesystem's / operator
    // defines.
    layer.image.path = (base / j.at("path").get<std::string>()).string();
    readPlacement(j, layer.image.place);
  } else if (type == "rect") {
    layer.kind = Layer::Kind::Rect;
    readPlacement(j, layer.rect.place);
    readColorIf(j, "color", layer.rect.color, where);
  } else if (type == "shape") {
    layer.kind = Layer::Kind::Shape;
    ShapeLayer& s = layer.shape;
    if (j.contains("kind")) s.kind = shapeKind(j.at("kind"), where + ".kind");
    readColorIf(j, "fill", s.fill, where);
    readColorIf(j, "stroke", s.stroke, where);
    readIf(j, "strokeWidth", s.strokeWidth);
    readIf(j, "lineJoin", s.lineJoin);
    readPlacement(j, s.place);
    readIf(j, "param1", s.param1);
    readIf(j, "param2", s.param2);
    readIf(j, "param3", s.param3);
    readIf(j, "seed", s.seed);
  } else if (type == "text") {
    layer.kind = Layer::Kind::Text;
    TextLayer& t = layer.text;
    t.text = j.at("text").get<std::string>();
    readIf(j, "font", t.font);
    readIf(j, "size", t.size);
    readIf(j, "weight", t.weight);
    readIf(j, "style", t.style);
    readColorIf(j, "color", t.color, where);
    readIf(j, "x", t.x);
    readIf(j, "y", t.y);
    readIf(j, "align", t.align);
    // Runs whether or not the key was given, so the default alignment must be one of the three as
    // well.
    if (t.align != "left" && t.align != "center" && t.align != "right")
      throw SceneError(where + ".align: must be left, center or right");
    readIf(j, "rotation", t.rotation);
    readIf(j, "opacity", t.opacity);
    readIf(j, "letterSpacing", t.letterSpacing);
    if (j.contains("edges")) {
      for (const json& e : j.at("edges")) {
        TextEdge edge;
        // The edge is appended only after it is read, so the size is the index of the current one
        // and the first is named edges[0].
        within("edges[" + std::to_string(t.edges.size()) + "]", [&] {
          checkKeys(e, {"color", "width"});
          readColorIf(e, "color", edge.color, where + ".edges");
          readIf(e, "width", edge.width);
        });
        t.edges.push_back(edge);
      }
      // Counted after all edges are read, so a bad key in any edge is reported before the excess.
      if (t.edges.size() > 5) throw SceneError(where + ".edges: at most 5 edges");
    }
    if (j.contains("shadow")) {
      const json& s = j.at("shadow");
      // Set before the keys are read: an empty `shadow` object turns the shadow on, and "enabled":
      // false can still turn it off while its other settings stay in the file.
      t.shadow.enabled = true;
      within("shadow", [&] {
        checkKeys(s, {"enabled", "color", "distance", "angle", "blur"});
        readIf(s, "enabled", t.shadow.enabled);
        readColorIf(s, "color", t.shadow.color, where + ".shadow");
        readIf(s, "distance", t.shadow.distance);
        readIf(s, "angle", t.shadow.angle);
        readIf(s, "blur", t.shadow.blur);
      });
    }
    if (j.contains("plate")) {
      const json& p = j.at("plate");
      // Naming a plate turns it on in the same way as a shadow.
      t.plate.enabled = true;
      within("plate", [&] {
        checkKeys(p, {"enabled", "style", "fill", "border", "borderWidth", "radius", "padding"});
        readIf(p, "enabled", t.plate.enabled);
        readIf(p, "style", t.plate.style);
        readColorIf(p, "fill", t.plate.fill, where + ".plate");
        readColorIf(p, "border", t.plate.border, where + ".plate");
        readIf(p, "borderWidth", t.plate.borderWidth);
        readIf(p, "radius", t.plate.radius);
        readIf(p, "padding", t.plate.padding);
      });
    }
    if (j.contains("typewriter")) t.typewriterCharsPerSecond = j.at("typewriter").get<float>();
  } else if (type == "table") {
    layer.kind = Layer::Kind::Table;
    TableLayer& t = layer.table;
    readIf(j, "x", t.x);
    readIf(j, "y", t.y);
    // Both lists are required, since they alone give the table's number of columns and rows; the
    // limits are checked below.
    t.columnWidths = j.at("columnWidths").get<std::vector<float>>();
    t.rowHeights = j.at("rowHeights").get<std::vector<float>>();
    readIf(j, "cells", t.cells);
    readIf(j, "font", t.font);
    readIf(j, "fontSize", t.fontSize);
    readColorIf(j, "text", t.text, where);
    readColorIf(j, "back", t.back, where);
    readColorIf(j, "header", t.header, where);
    readColorIf(j, "grid", t.grid, where);
    readIf(j, "gridWidth", t.gridWidth);
    readIf(j, "opacity", t.opacity);
    readIf(j, "caption", t.caption);
    if (t.columnWidths.empty() || t.rowHeights.empty() || t.columnWidths.size() > 64 ||
        t.rowHeights.size() > 256)
      throw SceneError(where + ": a table needs 1 to 64 columns and 1 to 256 rows");
  } else {
    throw SceneError(where + ".type: unknown layer type '" + type + "'");
  }
  return layer;
}

}  // namespace

// On false, `error` holds the path and the reason. `scene` is untouched if the file could not be
// opened or parsed, but may be partly filled if a later check failed, so it must not be used then.
bool loadScene(const std::string& path, Scene& scene, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot open the scene file";
    return false;
  }
  try {
    // Comments are allowed, so a scene can explain itself.
    const json j = json::parse(in, nullptr, true, true);
    const std::filesystem::path base = std::filesystem::path(path).parent_path();
    // Clears what an earlier load left; otherwise keys absent from this file would keep the old
    // values, and its layers would be added to the old ones.
    scene = Scene{};
    checkKeys(j, {"source", "in", "out", "output", "background", "layers"});
    std::string source = j.at("source").get<std::string>();
    scene.source = std::filesystem::path(source).is_absolute() ? source : (base / source).string();
    readIf(j, "in", scene.inFrame);
    readIf(j, "out", scene.outFrame);
    if (scene.inFrame < 0) throw SceneError("in: must not be negative");
    // With `in` 10 the smallest `out` is 11. A negative `out` is exempt from the check.
    if (scene.outFrame >= 0 && scene.outFrame <= scene.inFrame)
      throw SceneError("out: must be greater than in");
    if (j.contains("output")) within("output", [&] {
      const json& o = j.at("output");
      checkKeys(o, {"width", "height", "fit", "codec", "crf", "format", "audio", "fps", "pixelFormat"});
      readIf(o, "width", scene.outputWidth);
      readIf(o, "height", scene.outputHeight);
      // Read into a local name first, as the scene stores the mode as a number. An `output` object
      // without `fit` sets mode 0.
      std::string fit = "stretch";
      readIf(o, "fit", fit);
      if (fit == "stretch") scene.fitMode = 0;
      else if (fit == "height") scene.fitMode = 1;
      else if (fit == "width") scene.fitMode = 2;
      else throw SceneError("output.fit: must be stretch, height or width");
      readIf(o, "codec", scene.videoCodec);
      readIf(o, "crf", scene.crf);
      readIf(o, "format", scene.format);
      readIf(o, "audio", scene.audio);
      readIf(o, "fps", scene.outputFps);
      readIf(o, "pixelFormat", scene.pixelFormat);
      // The codec has to be read before this, because bgra is allowed with rawvideo alone. Without
      // the key the format may still be empty here and is filled in after this block.
      if (o.contains("pixelFormat") && scene.pixelFormat != "yuv420p" &&
          !(scene.pixelFormat == "bgra" && scene.videoCodec == "rawvideo"))
        throw SceneError("output.pixelFormat: must be yuv420p, or bgra with codec rawvideo");
      // Checked only when given, so the default may lie outside 1 to 240.
      if (o.contains("fps") && !(scene.outputFps >= 1 && scene.outputFps <= 240))
        throw SceneError("output.fps: must be 1 to 240");
      // Sizes must be even because 4:2:0 chroma has half the width and height. Defaults are
      // checked too when `output` gives only one of the two.
      if (scene.outputWidth < 16 || scene.outputHeight < 16 || scene.outputWidth > 7680 ||
          scene.outputHeight > 4320 || scene.outputWidth % 2 || scene.outputHeight % 2)
        throw SceneError("output: width and height must be even, 16 to 7680 x 4320");
      // "libx264" passes, while a space, comma or colon is refused. The cast matters because
      // isalnum is undefined for negative char values.
      for (const std::string* name : {&scene.videoCodec, &scene.format})
        for (char c : *name)
          if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
            throw SceneError("output: codec and format must be plain names");
    });
    // Stands outside the `output` block so that a scene without one gets a format too, and after
    // it because the choice depends on the codec.
    if (scene.pixelFormat.empty()) scene.pixelFormat = scene.videoCodec == "rawvideo" ? "bgra" : "yuv420p";
    readColorIf(j, "background", scene.background, "background");
    if (j.contains("layers")) {
      int i = 0;
      for (const json& l : j.at("layers")) {
        const std::string where = "layers[" + std::to_string(i) + "]";
        // The path is given twice for the two kinds of error: within puts it before KeyErrors, and
        // readLayer writes `where` into its SceneErrors itself. Neither message gets it doubled.
        within(where, [&] { scene.layers.push_back(readLayer(l, where, base)); });
        ++i;
      }
    }
    return true;
  } catch (const std::exception& e) {
    // Catching the common base also covers errors from the JSON library, stoi and the filesystem,
    // so bad input ends as a message instead of leaving this function as an exception.
    error = path + ": " + e.what();
    return false;
  }
}

}  // namespace ostrel::host
