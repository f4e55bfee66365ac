// Splits a command line into program and arguments by the rules that the
// Windows C runtime applies to its command line, so that a host written for
// that platform gets the same arguments here. Nothing is expanded or
// interpreted beyond these rules: no shell ever sees the string.
//
// - Tokens are separated by spaces and tabs outside double quotes.
// - The program (first token) only knows quotes: they are removed and keep
//   spaces inside the name; backslashes are ordinary characters.
// - In later arguments, 2n backslashes before a quote give n backslashes and
//   the quote opens or closes a quoted part; 2n+1 backslashes before a quote
//   give n backslashes and a literal quote; backslashes elsewhere are literal.
//   Inside a quoted part, "" is one literal quote. A quote left open runs to
//   the end of the line. "" on its own is an empty argument.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrel::render {

// Empty when the line holds no program (empty or only blanks). Leading
// blanks before the program are skipped.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

}  // namespace ostrel::render
