/*
 * The line is read once, left to right, through one index that the helpers advance by reference.
 * Each token reader stops on the blank that ended its token or at the end of the line, so
 * splitCommandLine can alternate between skipping blanks and taking tokens.
 */
#include "command_line.h"

namespace ostrel::render {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The program name: quotes toggle, nothing else is special.
std::string takeProgram(std::string_view line, size_t& i) {
  std::string program;
  bool quoted = false;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && isBlank(c)) {
      break;
    } else {
      program += c;
    }
  }
  return program;
}

std::string takeArgument(std::string_view line, size_t& i) {
  std::string argument;
  bool quoted = false;
  while (i < line.size()) {
    const char c = line[i];
    if (!quoted && isBlank(c)) break;
    if (c == '\\') {
      size_t end = i;
      while (end < line.size() && line[end] == '\\') ++end;
      const size_t count = end - i;
      if (end < line.size() && line[end] == '"') {
        // Three backslashes and a quote give one backslash and a literal quote; four give two
        // backslashes and leave the quote to delimit.
        argument.append(count / 2, '\\');
        if (count % 2 == 1) {
          argument += '"';
          i = end + 1;
        } else {
          i = end;  // the quote delimits; handled on the next round
        }
      } else {
        argument.append(count, '\\');
        i = end;
      }
      continue;
    }
    if (c == '"') {
      // The quoted part stays open after a doubled quote, so "a""b c" is the single argument a"b
      // c.
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        argument += '"';
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
      continue;
    }
    argument += c;
    ++i;
  }
  return argument;
}

void skipBlanks(std::string_view line, size_t& i) {
  while (i < line.size() && isBlank(line[i])) ++i;
}

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view commandLine) {
  std::vector<std::string> tokens;
  size_t i = 0;
  skipBlanks(commandLine, i);
  if (i == commandLine.size()) return tokens;
  tokens.push_back(takeProgram(commandLine, i));
  for (;;) {
    skipBlanks(commandLine, i);
    // Testing after the skip keeps trailing blanks from adding an empty argument.
    if (i == commandLine.size()) break;
    tokens.push_back(takeArgument(commandLine, i));
  }
  return tokens;
}

}  // namespace ostrel::render
