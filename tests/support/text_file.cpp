/*
 * Reads, writes and searches whole texts held in memory.
 */
#include "support/text_file.h"

#include <fstream>
#include <sstream>

namespace ostrel::test {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

size_t countOf(const std::string& text, const std::string& needle) {
  size_t n = 0;
  // Going on one character after each find, not after the whole needle, counts "aa" twice in
  // "aaa".
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace ostrel::test
