// Builds the encoder's command line. The render library splits it by the
// Windows command-line rules (double quotes, backslashes before quotes) and
// starts the program without a shell, so each argument is quoted by those
// rules and reaches the program unchanged, whatever characters it holds.
#pragma once

#include <string>
#include <vector>

namespace ostrel::host {

std::string quoteArgument(const std::string& arg);
std::string joinCommandLine(const std::vector<std::string>& args);

}  // namespace ostrel::host
