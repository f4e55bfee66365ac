/*
 * Turns the text of a scene into a checked JSON tree and then into plain C++ values, stopping at
 * the first thing it refuses. parseSceneJson builds the tree and follows the key paths while the
 * parser runs. A SceneObject then wraps one object of that tree; its member readers look a key up,
 * build its path and hand both to the free read functions. A refused value throws a SceneError
 * through refuse(), so a reader that returns has accepted its value. SceneObject holds a reference
 * to its JSON, so the tree must outlive it.
 */
#include "scene/scene_values.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

namespace ostrel::host {
namespace {

// A value shown in a message: strings in quotes, long ones cut, so a
// mistaken paste of a whole object stays readable.
std::string shown(const Json& v) {
  std::string text = v.dump();
  constexpr size_t kMostShown = 40;
  if (text.size() > kMostShown) text = text.substr(0, kMostShown) + "...";
  return text;
}

// A range bound as people write it: 1000, 0.5, -360.
std::string boundText(double v) {
  // %g drops trailing zeros, so 0.1 prints as "0.1" and not "0.100000". Ten significant digits
  // keep a bound such as 1000000 from turning into 1e+06.
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

std::string rangeText(const std::string& min, const std::string& max, std::string_view unit) {
  std::string text = "must be " + min + " to " + max;
  if (!unit.empty()) text += " " + std::string(unit);
  return text;
}

std::string joinedChoices(std::initializer_list<std::string_view> names) {
  std::string text;
  size_t i = 0;
  for (std::string_view name : names) {
    // With three names, i is 1 before the second (", ") and 2 before the last (" or "), as in
    // "auto, stretch or contain". A single name gets no separator.
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += name;
    ++i;
  }
  return text;
}

// Gives 0 to 15, or -1 for any other character; a caller must test for -1 before it combines two
// digits.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// [[noreturn]] lets a reader that returns a value, such as readInteger, end in this call with no
// return after it. An empty path, the top level of the scene, leaves out the "path: " prefix.
[[noreturn]] void refuse(const std::string& path, const std::string& why) {
  throw SceneError(path.empty() ? why : path + ": " + why);
}

// Lists and objects inside one another: a scene needs a handful (a table's
// cells are four deep); the parser keeps state for each level open.
constexpr size_t kMostNesting = 64;

const char* const kColorForms = "must be #RRGGBB, #RRGGBBAA or a list of 3 or 4 numbers 0 to 1";

}  // namespace

std::string keyPath(const std::string& object, std::string_view key) {
  return object.empty() ? std::string(key) : object + "." + std::string(key);
}

std::string indexPath(const std::string& array, size_t index) { return array + "[" + std::to_string(index) + "]"; }

Json parseSceneJson(std::istream& in) {
  // The objects and lists open at the parser's position, to name a key given
  // twice by its path.
  struct Open {
    bool list = false;
    std::string path;
    size_t nextIndex = 0;  // lists: the index of the next element
    std::string key;       // objects: the key whose value comes next
    std::set<std::string> keys;
  };
  // A stack whose back() is the innermost object or list. In {"layers": [{"x": 1}]} three entries
  // are open when x is read, the last one with the path "layers[0]".
  std::vector<Open> open;
  // In a list this also advances nextIndex, so call it once per nested element. Plain values are
  // counted at the value event instead: in "tracks": [5, {}] the 5 moves the index to 1 and the
  // object becomes "tracks[1]".
  auto nextPath = [&]() -> std::string {
    if (open.empty()) return "";
    Open& o = open.back();
    return o.list ? indexPath(o.path, o.nextIndex++) : keyPath(o.path, o.key);
  };
  const Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start: {
        // Refused as soon as it is met, so a deep file costs no more than
        // the levels allowed.
        if (open.size() >= kMostNesting)
          refuse(nextPath(), "nested more than " + std::to_string(kMostNesting) + " levels deep");
        Open o;
        o.list = event == Json::parse_event_t::array_start;
        // Must come before the push, while back() is still the parent that names this element.
        o.path = nextPath();
        open.push_back(std::move(o));
        break;
      }
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!open.empty()) open.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!open.empty() && parsed.is_string()) {
          Open& o = open.back();
          o.key = parsed.get<std::string>();
          // The set belongs to one object, so the same key in two sibling objects is fine.
          if (!o.keys.insert(o.key).second) refuse(keyPath(o.path, o.key), "given twice");
        }
        break;
      case Json::parse_event_t::value:
        if (!open.empty() && open.back().list) ++open.back().nextIndex;
        break;
    }
    // True keeps the parsed element in the tree; this callback filters nothing.
    return true;
  };
  try {
    // The two flags make the parser throw on bad syntax and skip comments. A SceneError from watch
    // is not a Json::exception, so it passes the catch below unchanged, with its key path.
    return Json::parse(in, watch, true, true);
  } catch (const Json::exception& e) {
    // Without the library's "[json.exception.parse_error.101] " prefix.
    const std::string text = e.what();
    const size_t end = text.find("] ");
    throw SceneError(end == std::string::npos ? text : text.substr(end + 2));
  }
}

int64_t readInteger(const Json& v, const std::string& path, int64_t min, int64_t max, std::string_view unit) {
  const std::string range = rangeText(std::to_string(min), std::to_string(max), unit);
  if (v.is_number_integer()) {
    // The parser keeps non-negative integers unsigned, up to 2^64 - 1.
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) refuse(path, range);
    // Reached only once the value is known to fit: without the check above, 2^64 - 1 would become
    // -1 and could pass a range that holds -1.
    const int64_t i = v.get<int64_t>();
    if (i < min || i > max) refuse(path, range);
    return i;
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // 2.0 passes, 2.5 does not. Infinity equals its own floor, hence the separate test for finite
    // values.
    if (!std::isfinite(d) || d != std::floor(d)) refuse(path, "must be a whole number, not " + shown(v));
    // Compared as doubles first: a cast of a double beyond 64 bits is undefined.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    // INT64_MAX as a double rounds up to 2^63, so with that max a d of 2^63 is not "greater than
    // max"; the last test keeps it from the cast. -2^63 itself fits, hence < on one side and >= on
    // the other.
    if (d < static_cast<double>(min) || d > static_cast<double>(max) || d < -kTwoTo63 || d >= kTwoTo63)
      refuse(path, range);
    // A bound beyond 2^53 may be rounded as a double and let a d just past it through; clamping as
    // integers brings the result back within min and max.
    return std::clamp(static_cast<int64_t>(d), min, max);
  }
  refuse(path, "must be a whole number, not " + shown(v));
}

double readNumber(const Json& v, const std::string& path, double min, double max, std::string_view unit) {
  if (!v.is_number()) refuse(path, "must be a number, not " + shown(v));
  const double d = v.get<double>();
  // Comes before the range test because comparisons with NaN are false, so NaN would pass that
  // test.
  if (!std::isfinite(d)) refuse(path, "must be a finite number");
  if (d < min || d > max) refuse(path, rangeText(boundText(min), boundText(max), unit));
  return d;
}

bool readBool(const Json& v, const std::string& path) {
  if (!v.is_boolean()) refuse(path, "must be true or false, not " + shown(v));
  return v.get<bool>();
}

std::string readString(const Json& v, const std::string& path) {
  if (!v.is_string()) refuse(path, "must be a string, not " + shown(v));
  return v.get<std::string>();
}

std::string readName(const Json& v, const std::string& path) {
  std::string s = readString(v, path);
  if (s.empty()) refuse(path, "must not be empty");
  return s;
}

Color readColor(const Json& v, const std::string& path) {
  // Alpha starts at 1, so #RRGGBB and a list of three numbers give an opaque colour.
  Color c{0, 0, 0, 1};
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') refuse(path, kColorForms);
    // One pass per pair of digits: 7 characters give i = 0 to 2, 9 give 0 to 3. "#FF8000" becomes
    // 1, 128 / 255 (about 0.502) and 0.
    for (size_t i = 0; i * 2 + 1 < s.size(); ++i) {
      const int high = hexDigit(s[1 + i * 2]), low = hexDigit(s[2 + i * 2]);
      if (high < 0 || low < 0) refuse(path, kColorForms);
      c[i] = static_cast<float>(high * 16 + low) / 255.0f;
    }
    return c;
  }
  if (!v.is_array() || (v.size() != 3 && v.size() != 4)) refuse(path, kColorForms);
  for (size_t i = 0; i < v.size(); ++i) {
    const Json& part = v[i];
    // is_number() must come first: get<double>() on a string would throw the library's own
    // exception, which carries no key path.
    if (!part.is_number() || !std::isfinite(part.get<double>()) || part.get<double>() < 0 || part.get<double>() > 1)
      refuse(path, kColorForms);
    c[i] = part.get<float>();
  }
  return c;
}

int readChoice(const Json& v, const std::string& path, std::initializer_list<std::string_view> names) {
  const std::string why = "must be " + joinedChoices(names);
  if (!v.is_string()) refuse(path, why + ", not " + shown(v));
  const std::string s = v.get<std::string>();
  int i = 0;
  for (std::string_view name : names) {
    // SceneObject::choice casts this position to an enum, so the order of `names` must match the
    // enumerators, counted from 0. The match is exact, including case.
    if (s == name) return i;
    ++i;
  }
  refuse(path, why + ", not " + shown(v));
}

// Returns v itself and not a copy, so callers can loop over the result for as long as the tree
// lives.
const Json& readList(const Json& v, const std::string& path, size_t minSize, size_t maxSize) {
  const std::string size = minSize == maxSize ? std::to_string(minSize) : std::to_string(minSize) + " to " +
                                                                             std::to_string(maxSize);
  if (!v.is_array()) refuse(path, "must be a list of " + size + ", not " + shown(v));
  if (v.size() < minSize || v.size() > maxSize)
    refuse(path, "must be a list of " + size + ", not of " + std::to_string(v.size()));
  return v;
}

SceneObject::SceneObject(const Json& j, std::string path, std::initializer_list<std::string_view> known)
    : json_(j), path_(std::move(path)) {
  // Uses path_ because path has already been moved from.
  if (!j.is_object()) refuse(path_, "must be an object, not " + shown(j));
  // A misspelt key would otherwise be ignored without a word.
  for (const auto& item : j.items())
    if (std::find(known.begin(), known.end(), item.key()) == known.end()) refuse(pathOf(item.key()), "unknown key");
}

bool SceneObject::has(std::string_view key) const { return json_.contains(key); }

// The reference points into the JSON tree, not into this object, so it stays valid after a
// temporary SceneObject is gone.
const Json& SceneObject::at(std::string_view key) const {
  const auto found = json_.find(key);
  if (found == json_.end()) refuse(pathOf(key), "missing");
  return *found;
}

// A key set to null counts as present, so "mute": null is refused by readBool and not taken as
// absent. The member readers below treat null the same way.
bool SceneObject::boolean(std::string_view key, bool& out) const {
  if (!has(key)) return false;
  out = readBool(at(key), pathOf(key));
  return true;
}

bool SceneObject::string(std::string_view key, std::string& out) const {
  if (!has(key)) return false;
  out = readString(at(key), pathOf(key));
  return true;
}

bool SceneObject::name(std::string_view key, std::string& out) const {
  if (!has(key)) return false;
  out = readName(at(key), pathOf(key));
  return true;
}

bool SceneObject::color(std::string_view key, Color& out) const {
  if (!has(key)) return false;
  out = readColor(at(key), pathOf(key));
  return true;
}

}  // namespace ostrel::host
