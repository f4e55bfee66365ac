// Reading what a program or the library wrote: whole files and counts of a
// line or marker in them.
#pragma once

#include <cstddef>
#include <string>

namespace ostrel::test {

// The whole file as bytes; empty when it cannot be read.
std::string readFile(const std::string& path);

// How many times `needle` occurs in `text` (overlapping occurrences count).
size_t countOf(const std::string& text, const std::string& needle);

}  // namespace ostrel::test
