/*
 * Compares the outputs with the inputs by stat's device and inode, and stops at the first match
 * with the message filled in.
 */
#include "scene/same_file.h"

#include <sys/stat.h>

namespace ostrel::host {

bool checkOutputsAreNotInputs(const std::vector<std::string>& outputs, const std::vector<CommandInput>& inputs,
                              std::string& error) {
  for (const std::string& output : outputs) {
    struct stat out {};
    // stat follows symbolic links: a link to the input is the input.
    if (stat(output.c_str(), &out) != 0) continue;
    for (const CommandInput& input : inputs) {
      struct stat in {};
      // An input that stat cannot find matches nothing and is passed over, not refused here.
      if (stat(input.path.c_str(), &in) != 0 || in.st_dev != out.st_dev || in.st_ino != out.st_ino) continue;
      error = output + " is the same file as " + input.role + " " + input.path +
              ": the output would overwrite its own input";
      return false;
    }
  }
  return true;
}

}  // namespace ostrel::host
