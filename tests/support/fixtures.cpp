/*
 * Joins folders and names into paths, and runs shell command lines for either their exit status or
 * their output.
 */
#include "support/fixtures.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

namespace ostrel::test {

std::string fixturePath(const std::string& name) {
  const char* dir = std::getenv("OSTREL_FIXTURE_DIR");
  // An empty variable counts as unset; otherwise the result would be "/name" at the filesystem
  // root.
  return std::string(dir && *dir ? dir : OSTREL_FIXTURE_DIR) + "/" + name;
}

std::string caseName(std::string fixture) {
  // The cast keeps bytes above 127 from reaching isalnum as negative values, which is undefined.
  for (char& ch : fixture)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return fixture;
}

std::string binPath(const std::string& name) { return std::string(OSTREL_BIN_DIR) + "/" + name; }

std::string ostrelCommand(const std::string& args) { return binPath("ostrel") + " " + args; }

int runCommand(const std::string& commandLine) {
  int status = std::system(commandLine.c_str());
  if (status == -1) return -1;
  // A shell ended by a signal has no exit code, so it also yields -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string commandOutput(const std::string& commandLine) {
  std::string out;
  FILE* pipe = popen(commandLine.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buf{};
  // Appending by count preserves NUL bytes in binary output.
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  pclose(pipe);
  return out;
}

}  // namespace ostrel::test
