/*
 * Turns an argument list into one command line string, quoting just the arguments that need it.
 */
#include "export/command_line.h"

namespace ostrel::host {

std::string quoteArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Backslashes count as escapes only in front of a quote, so the run is doubled and one more
      // escapes the quote: one backslash before a quote becomes three.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // Backslashes before the closing quote are doubled so they stay literal.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string joinCommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) {
    // An empty argument comes back as two quotes, so line is empty only before the first argument.
    if (!line.empty()) line += ' ';
    line += quoteArgument(a);
  }
  return line;
}

}  // namespace ostrel::host
