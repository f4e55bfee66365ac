// Keeps a command from writing over what it reads: an output that is one of
// the command's inputs would be truncated by the writer while the reader
// still decodes it.
#pragma once

#include <string>
#include <vector>

namespace ostrel::host {

// A file a command reads, with what it is to the command ("the source",
// "layers[2].path") for the message.
struct CommandInput {
  std::string role;
  std::string path;
};

// False, with a message that names both, when one of `outputs` is the same
// file as one of `inputs`: the same device and inode, however either is
// named (relative paths, ".", symbolic or hard links). Outputs that do not
// exist yet cannot be an input.
bool checkOutputsAreNotInputs(const std::vector<std::string>& outputs, const std::vector<CommandInput>& inputs,
                              std::string& error);

}  // namespace ostrel::host
