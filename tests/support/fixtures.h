// Paths of the generated test media and of the built programs.
#pragma once

#include <string>

namespace ostrel::test {

// Absolute path of a generated fixture file (see tests/fixtures/make_fixtures.sh).
// OSTREL_FIXTURE_DIR in the environment overrides the configured folder.
std::string fixturePath(const std::string& name);

// A test parameter name from a fixture's file name ("a.mp4" -> "a_mp4").
std::string caseName(std::string fixture);

// Absolute path of a program built into the build tree's bin/ folder.
std::string binPath(const std::string& name);

// A shell command line that runs the built ostrel host with `args`.
std::string ostrelCommand(const std::string& args);

// Runs a shell command line; returns its exit status (-1 if it could not run).
int runCommand(const std::string& commandLine);

// Runs a command and returns what it printed on stdout.
std::string commandOutput(const std::string& commandLine);

}  // namespace ostrel::test
