#include "export/staged_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace ostrel::host {

bool StagedOutput::stage(const std::string& outPath, bool writesNoFile, std::string& error) {
  namespace fs = std::filesystem;
  outPath_ = writePath_ = renamedTo_ = outPath;
  std::error_code ec;
  const fs::file_status status = fs::status(outPath, ec);
  existed_ = fs::exists(status);
  if (writesNoFile || (existed_ && !fs::is_regular_file(status))) return true;
  // Through a symbolic link the file it names is replaced (beside it, in
  // its folder), as writing through the link would have, not the link.
  if (fs::is_symlink(outPath, ec)) {
    const fs::path real = fs::canonical(outPath, ec);
    if (!ec) renamedTo_ = real.string();
  }
  const fs::path out(renamedTo_);
  const std::string extension = out.extension().string();
  const std::string name = (out.parent_path() / ("." + out.filename().string() + ".partial-XXXXXX" + extension)).string();
  std::vector<char> pattern(name.begin(), name.end());
  pattern.push_back('\0');
  const int fd = mkstemps(pattern.data(), int(extension.size()));
  if (fd < 0) {
    error = "cannot make a temporary file beside " + outPath + ": " + std::strerror(errno);
    return false;
  }
  // mkstemps makes the file for its owner alone; the output gets the mode
  // of the file it replaces, or what the user's umask gives a new file.
  mode_t mode = 0;
  struct stat old {};
  if (existed_ && stat(renamedTo_.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
  close(fd);
  writePath_ = pattern.data();
  staged_ = true;
  return true;
}

StagedOutput::~StagedOutput() {
  if (staged_) unlink(writePath_.c_str());
}

bool StagedOutput::commit(std::string& error) {
  if (!staged_) return true;
  if (std::rename(writePath_.c_str(), renamedTo_.c_str()) != 0) {
    error = "cannot give the written file the name " + outPath_ + ": " + std::strerror(errno);
    return false;
  }
  staged_ = false;
  return true;
}

std::string StagedOutput::named(std::string message) const {
  if (writePath_ == outPath_ || writePath_.empty()) return message;
  for (size_t at = message.find(writePath_); at != std::string::npos; at = message.find(writePath_, at + outPath_.size()))
    message.replace(at, writePath_.size(), outPath_);
  return message;
}

}  // namespace ostrel::host
