// An export is written to a hidden temporary file beside its output and
// takes the output's name only once it is complete and checked: an export
// that fails or is interrupted leaves a file that was at the output as it
// was, and never a file without its index under the output's name. Beside
// the output (the same folder, so the same file system) the rename is
// atomic: the name holds the old file or the new one, nothing between.
// The temporary name keeps the output's extension at its end
// (".out.mp4.partial-Ab12Cd.mp4"), so the container is chosen from it as
// it would be from the output's name.
#pragma once

#include <string>

namespace ostrel::host {

class StagedOutput {
 public:
  // For `outPath`: a temporary file made beside it, unless the output is
  // not a regular file (a device such as /dev/null, a pipe) or
  // `writesNoFile` (the null muxer), where the encoder writes the output
  // itself. False with a message when the temporary file cannot be made.
  bool stage(const std::string& outPath, bool writesNoFile, std::string& error);
  // Removes the temporary file unless it was committed.
  ~StagedOutput();

  // Where the encoder writes: the temporary file, or the output itself.
  const std::string& writePath() const { return writePath_; }
  bool staged() const { return staged_; }
  // A file lay at the output before the export.
  bool outputExisted() const { return existed_; }
  // Gives the temporary file the output's name. False with a message when
  // it cannot (the temporary file is then removed).
  bool commit(std::string& error);
  // `message` with the temporary file's name replaced by the output's, so
  // that what the encoder says names the file the user asked for.
  std::string named(std::string message) const;

 private:
  std::string outPath_, writePath_;
  std::string renamedTo_;  // outPath_, or the file a symbolic link there names
  bool staged_ = false, existed_ = false;
};

}  // namespace ostrel::host
