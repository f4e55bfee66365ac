#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

extern char** environ;

namespace ostrel::render {
namespace {

// The smallest buffer worth asking for when halving down from a refused size.
constexpr long kMinimumPipeBuffer = 64 * 1024;

// Moves a descriptor to 3 or above (close-on-exec), so that it cannot be
// confused with a standard descriptor while a child's are being set up.
UniqueFd aboveStandardDescriptors(UniqueFd fd) {
  if (!fd || fd.get() > STDERR_FILENO) return fd;
  return UniqueFd(fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
}

long systemPipeMaximum() {
  long maximum = -1;
  if (FILE* f = std::fopen("/proc/sys/fs/pipe-max-size", "re")) {
    if (std::fscanf(f, "%ld", &maximum) != 1) maximum = -1;
    std::fclose(f);
  }
  return maximum;
}

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
};

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

Pipe createPipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  Pipe p{aboveStandardDescriptors(UniqueFd(fds[0])), aboveStandardDescriptors(UniqueFd(fds[1]))};
  if (!p.readEnd || !p.writeEnd) return {};
  return p;
}

long setPipeBufferSize(int pipeFd, long wantedBytes) {
  if (fcntl(pipeFd, F_SETPIPE_SZ, wantedBytes) < 0 && errno == EPERM) {
    // Unprivileged callers are held to pipe-max-size, and a user over the
    // pipe-user-pages limits gets less still: halve until the system agrees.
    long size = systemPipeMaximum();
    if (size <= 0 || size > wantedBytes) size = wantedBytes / 2;
    while (size >= kMinimumPipeBuffer && fcntl(pipeFd, F_SETPIPE_SZ, size) < 0) size /= 2;
  }
  return fcntl(pipeFd, F_GETPIPE_SZ);
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    wait();
    pid_ = other.pid_;
    other.pid_ = 0;
  }
  return *this;
}

int ChildProcess::wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  pid_ = 0;
  return r < 0 ? -1 : status;
}

ChildProcess spawnProcess(const std::vector<std::string>& argv, int stdinFd, int outputFd,
                          int* error) {
  auto fail = [error](int code) {
    if (error) *error = code;
    return ChildProcess();
  };
  if (argv.empty() || argv[0].empty()) return fail(ENOENT);

  // A source that is itself 0, 1 or 2 would be overwritten by an earlier
  // dup2 of the child's set-up; copies above 2 avoid that.
  UniqueFd inputCopy, outputCopy;
  if (stdinFd >= 0 && stdinFd <= STDERR_FILENO) {
    inputCopy.reset(fcntl(stdinFd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (!inputCopy) return fail(errno);
    stdinFd = inputCopy.get();
  }
  if (outputFd >= 0 && outputFd <= STDERR_FILENO) {
    outputCopy.reset(fcntl(outputFd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (!outputCopy) return fail(errno);
    outputFd = outputCopy.get();
  }

  SpawnSetup setup;
  int rc = 0;
  if (stdinFd >= 0)
    rc = posix_spawn_file_actions_adddup2(&setup.actions, stdinFd, STDIN_FILENO);
  else
    rc = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0) {
    if (outputFd >= 0)
      rc = posix_spawn_file_actions_adddup2(&setup.actions, outputFd, STDOUT_FILENO);
    else
      rc = posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null",
                                            O_WRONLY, 0);
  }
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, STDOUT_FILENO, STDERR_FILENO);
  // Descriptors that some library opened without close-on-exec must not
  // reach the child either.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  if (rc != 0) return fail(rc);

  sigset_t noSignals, defaultSignals;
  sigemptyset(&noSignals);
  sigemptyset(&defaultSignals);
  sigaddset(&defaultSignals, SIGPIPE);
  posix_spawnattr_setsigmask(&setup.attributes, &noSignals);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaultSignals);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  rc = posix_spawnp(&pid, args[0], &setup.actions, &setup.attributes, args.data(), environ);
  if (rc != 0) return fail(rc);
  if (error) *error = 0;
  return ChildProcess(pid);
}

void blockBrokenPipeSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

namespace {

// A failed write to a broken pipe leaves SIGPIPE pending on a thread that
// blocks it; take it off so that it is never delivered later.
void consumePendingBrokenPipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  const timespec now{0, 0};
  while (sigtimedwait(&set, nullptr, &now) == SIGPIPE) {
  }
}

// Writes all `size` bytes, going on after short writes and interruptions:
// by reference while `splice` holds (it is cleared where the descriptor or
// the system cannot take pages, and the rest is copied), else by copy.
WriteResult pour(int fd, const void* data, size_t size, bool splice) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t n;
    if (splice) {
      iovec piece{const_cast<unsigned char*>(bytes + done), size - done};
      n = vmsplice(fd, &piece, 1, 0);
      if (n < 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)) {
        splice = false;
        continue;
      }
    } else {
      n = write(fd, bytes + done, size - done);
    }
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const int code = n < 0 ? errno : EIO;
    if (code == EPIPE) consumePendingBrokenPipe();
    return {done, code};
  }
  return {done, 0};
}

}  // namespace

WriteResult writeAll(int fd, const void* data, size_t size) { return pour(fd, data, size, false); }

WriteResult spliceAll(int pipeFd, const void* data, size_t size) { return pour(pipeFd, data, size, true); }

}  // namespace ostrel::render
