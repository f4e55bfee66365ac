/*
 * Reads options by removing them from the argument list, so that what remains is the positional
 * arguments. Each take method erases only the first match, which lets options stand anywhere.
 * expectPositional must therefore run after them: an option still in the list is refused there as
 * unknown.
 */
#include "cli/args.h"

#include <cerrno>
#include <cstdlib>

namespace ostrel::host {

bool Args::takeFlag(const std::string& name) {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i] == name) {
      items_.erase(items_.begin() + i);
      return true;
    }
  }
  return false;
}

bool Args::takeString(const std::string& name, std::string& value, std::string& error) {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i] != name) continue;
    if (i + 1 >= items_.size()) {
      error = name + " needs a value";
      return false;
    }
    value = items_[i + 1];
    items_.erase(items_.begin() + i, items_.begin() + i + 2);
    return true;
  }
  return true;
}

// An absent option leaves value alone, so the caller's default stands. Presence is checked first
// because takeString also returns true when the name is missing.
bool Args::takeLong(const std::string& name, long& value, long min, long max, std::string& error) {
  std::string text;
  bool present = false;
  for (const std::string& a : items_) present = present || a == name;
  if (!present) return true;
  if (!takeString(name, text, error)) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // errno catches a number too big for long, the end tests catch "abc" and "12x".
  if (errno || end == text.c_str() || *end || v < min || v > max) {
    error = name + " must be a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    return false;
  }
  value = v;
  return true;
}

bool Args::expectPositional(size_t count, std::string& error) const {
  for (const std::string& a : items_) {
    if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      error = "unknown option " + a;
      return false;
    }
  }
  if (items_.size() != count) {
    error = "expected " + std::to_string(count) + " argument" + (count == 1 ? "" : "s");
    return false;
  }
  return true;
}

}  // namespace ostrel::host
