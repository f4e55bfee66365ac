// Reading what a program or the library wrote (whole files and counts of a
// line or marker in them), and writing a test's own text files.
#pragma once

#include <cstddef>
#include <string>

namespace ostrel::test {

// The whole file as bytes; empty when it cannot be read.
std::string readFile(const std::string& path);

// Writes `text` as the whole file at `path`.
void writeText(const std::string& path, const std::string& text);

// How many times `needle` occurs in `text` (overlapping occurrences count).
size_t countOf(const std::string& text, const std::string& needle);

}  // namespace ostrel::test
