// A small argument reader for the host's subcommands: options anywhere,
// "--name value" pairs, the rest positional.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace ostrel::host {

class Args {
 public:
  Args(int argc, char** argv) : items_(argv, argv + argc) {}

  bool wantsHelp() const {
    for (const std::string& a : items_)
      if (a == "--help" || a == "-h") return true;
    return false;
  }
  bool takeFlag(const std::string& name);
  bool takeString(const std::string& name, std::string& value, std::string& error);
  bool takeLong(const std::string& name, long& value, long min, long max, std::string& error);
  // After every option was taken: exactly `count` positional arguments remain.
  bool expectPositional(size_t count, std::string& error) const;
  const std::string& positional(size_t i) const { return items_[i]; }

 private:
  std::vector<std::string> items_;
};

inline int printUsage(const char* usage, FILE* out, int status) {
  std::fputs(usage, out);
  return status;
}

}  // namespace ostrel::host
