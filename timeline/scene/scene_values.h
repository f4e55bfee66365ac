// Reading the values of a scene file. Every reader checks one value's type
// and range and names the value's key path when it refuses it
// ("layers[2].typewriter: must be 0 to 1000 characters per second"), so a
// wrong value never reaches the renderer or the encoder as something else:
// integers are read as 64 bits before their range is checked (nothing
// wraps), numbers must be finite, colours have exactly one spelling each.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/scene_model.h"

namespace ostrel::host {

using Json = nlohmann::json;

// A refused scene; the message starts with the key path of the value.
struct SceneError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Key paths: keyPath("layers[2]", "shadow") is "layers[2].shadow",
// keyPath("", "in") is "in"; indexPath("layers", 2) is "layers[2]".
std::string keyPath(const std::string& object, std::string_view key);
std::string indexPath(const std::string& array, size_t index);

// Parses a scene's JSON text (comments allowed). A key given twice in one
// object is refused with its path: the parser would keep the last one
// without a word. Syntax errors say where, without the library's codes.
Json parseSceneJson(std::istream& in);

// The readers of single values; `path` names the value in errors, `unit`
// follows the range in the message ("must be 0 to 1000 characters per second").
// Integers: a JSON integer, or a number with nothing after the point (2.0).
int64_t readInteger(const Json& v, const std::string& path, int64_t min, int64_t max, std::string_view unit = {});
// Numbers: finite, min to max.
double readNumber(const Json& v, const std::string& path, double min, double max, std::string_view unit = {});
bool readBool(const Json& v, const std::string& path);
std::string readString(const Json& v, const std::string& path);
// A string that must not be empty (a path, a font name).
std::string readName(const Json& v, const std::string& path);
// "#RRGGBB", "#RRGGBBAA" (hex digits), or a list of 3 or 4 numbers in 0..1.
Color readColor(const Json& v, const std::string& path);
// One of `names` as a string; returns its index ("must be auto, stretch or contain").
int readChoice(const Json& v, const std::string& path, std::initializer_list<std::string_view> names);
// A list of minSize to maxSize elements.
const Json& readList(const Json& v, const std::string& path, size_t minSize, size_t maxSize);

// One object of the scene: where it sits and the keys it may hold. The
// member readers read a key if it is there (leaving `out` as it was if not)
// and say whether it was.
class SceneObject {
 public:
  // Refuses `j` unless it is an object whose keys are all among `known`.
  SceneObject(const Json& j, std::string path, std::initializer_list<std::string_view> known);

  const std::string& path() const { return path_; }
  std::string pathOf(std::string_view key) const { return keyPath(path_, key); }
  bool has(std::string_view key) const;
  // A key that must be there: "PATH.key: missing".
  const Json& at(std::string_view key) const;

  template <typename Int>
  bool integer(std::string_view key, Int& out, int64_t min, int64_t max, std::string_view unit = {}) const {
    if (!has(key)) return false;
    out = static_cast<Int>(readInteger(at(key), pathOf(key), min, max, unit));
    return true;
  }
  template <typename Real>
  bool number(std::string_view key, Real& out, double min, double max, std::string_view unit = {}) const {
    if (!has(key)) return false;
    out = static_cast<Real>(readNumber(at(key), pathOf(key), min, max, unit));
    return true;
  }
  bool boolean(std::string_view key, bool& out) const;
  bool string(std::string_view key, std::string& out) const;
  bool name(std::string_view key, std::string& out) const;
  bool color(std::string_view key, Color& out) const;
  template <typename Choice>
  bool choice(std::string_view key, Choice& out, std::initializer_list<std::string_view> names) const {
    if (!has(key)) return false;
    out = static_cast<Choice>(readChoice(at(key), pathOf(key), names));
    return true;
  }

 private:
  const Json& json_;
  std::string path_;
};

}  // namespace ostrel::host
