// The pieces below the encoder pipe: command-line splitting, child processes
// with redirected descriptors, the pipe, SIGPIPE immunity, the Event, and the
// writer thread's stop rule and its frames given to the pipe by reference.
//
// The library exports nothing of these, so their sources are compiled into
// this test directly.
#include "render/encoder/encoder_writer.cpp"
#include "render/os/command_line.cpp"
#include "render/os/event.cpp"
#include "render/os/page_memory.cpp"
#include "render/os/process.cpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"
#include "support/text_file.h"

namespace ostrel::render {

// The writer's log lines, recorded here instead of the engine's render log.
std::mutex recordedLogMutex;
std::string recordedLog;

void WriteLog(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(recordedLogMutex);
  recordedLog += line;
}

namespace {

using namespace std::chrono_literals;
using Tokens = std::vector<std::string>;
using test::readFile;

struct SplitCase {
  const char* line;
  Tokens tokens;
};

TEST(SplitCommandLine, FollowsTheWindowsRuntimeRules) {
  const SplitCase cases[] = {
      {"", {}},
      {" \t ", {}},
      {"ffmpeg", {"ffmpeg"}},
      {"  ffmpeg  -y\t-i  - ", {"ffmpeg", "-y", "-i", "-"}},
      // The program knows quotes only; its backslashes stay as they are.
      {R"("C:\Program Files\enc.exe" -v)", {R"(C:\Program Files\enc.exe)", "-v"}},
      {R"(a\"b c)", {R"(a\b c)"}},
      {R"("a"b"c d" e)", {"abc d", "e"}},
      // Argument rules, with the runtime's documented examples.
      {R"(p "abc" d e)", {"p", "abc", "d", "e"}},
      {R"(p a\\b d"e f"g h)", {"p", R"(a\\b)", "de fg", "h"}},
      {R"(p a\\\"b c d)", {"p", R"(a\"b)", "c", "d"}},
      {R"(p a\\\\"b c" d e)", {"p", R"(a\\b c)", "d", "e"}},
      {R"(p a"b"" c d)", {"p", R"(ab" c d)"}},
      {R"(p \"quoted\")", {"p", R"("quoted")"}},
      {R"(p "" x)", {"p", "", "x"}},
      {R"(p "unterminated arg)", {"p", "unterminated arg"}},
      {R"(p trailing\)", {"p", R"(trailing\)"}},
      {R"(p "a\\" b)", {"p", R"(a\)", "b"}},
      // Shell metacharacters are ordinary characters.
      {R"(p $HOME;ls|wc>out `id` 'x' *)", {"p", "$HOME;ls|wc>out", "`id`", "'x'", "*"}},
  };
  for (const SplitCase& c : cases) EXPECT_EQ(splitCommandLine(c.line), c.tokens) << c.line;
}

UniqueFd openOutput(const std::string& path) {
  return UniqueFd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

int exitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

TEST(SpawnProcess, ArgumentsArriveLiterallyWithoutAShell) {
  test::TempDir dir;
  UniqueFd out = openOutput(dir.file("out.txt"));
  ASSERT_TRUE(out);
  const Tokens argv = splitCommandLine(
      R"(printf "[%s]\n" "two words" "$HOME;touch )" + dir.file("pwned") +
      R"(" "|cat" ">x" "*" "a\"b")");
  int error = -1;
  ChildProcess child = spawnProcess(argv, -1, out.get(), &error);
  ASSERT_TRUE(child) << error;
  EXPECT_EQ(exitCode(child.wait()), 0);
  EXPECT_EQ(readFile(dir.file("out.txt")),
            "[two words]\n[$HOME;touch " + dir.file("pwned") + "]\n[|cat]\n[>x]\n[*]\n[a\"b]\n");
  EXPECT_NE(access(dir.file("pwned").c_str(), F_OK), 0);
}

TEST(SpawnProcess, StandardInputIsThePipeAndOutputAndErrorGoToTheLog) {
  test::TempDir dir;
  UniqueFd log = openOutput(dir.file("log.txt"));
  Pipe pipe = createPipe();
  ASSERT_TRUE(log && pipe.readEnd && pipe.writeEnd);
  ChildProcess child =
      spawnProcess({"sh", "-c", "cat; echo to-stderr >&2"}, pipe.readEnd.get(), log.get(), nullptr);
  ASSERT_TRUE(child);
  pipe.readEnd.reset();
  const std::string text = "frame bytes\n";
  ASSERT_EQ(writeAll(pipe.writeEnd.get(), text.data(), text.size()).error, 0);
  pipe.writeEnd.reset();
  EXPECT_EQ(exitCode(child.wait()), 0);
  EXPECT_EQ(readFile(dir.file("log.txt")), "frame bytes\nto-stderr\n");
}

TEST(SpawnProcess, WithoutALogOutputGoesToDevNull) {
  ChildProcess child = spawnProcess(
      {"sh", "-c",
       R"sh([ "$(readlink /proc/$$/fd/1)" = /dev/null ] && [ "$(readlink /proc/$$/fd/2)" = /dev/null ])sh"},
      -1, -1, nullptr);
  ASSERT_TRUE(child);
  EXPECT_EQ(exitCode(child.wait()), 0);
}

TEST(SpawnProcess, NoOtherDescriptorReachesTheChild) {
  test::TempDir dir;
  UniqueFd log = openOutput(dir.file("fds.txt"));
  Pipe pipe = createPipe();
  // A descriptor opened without close-on-exec, as a careless library might.
  UniqueFd careless(open("/dev/null", O_RDONLY));
  ASSERT_TRUE(log && pipe.readEnd && careless);
  ChildProcess child = spawnProcess({"sh", "-c", "ls /proc/$$/fd"}, pipe.readEnd.get(), log.get(),
                                    nullptr);
  ASSERT_TRUE(child);
  pipe.writeEnd.reset();
  child.wait();
  // ls lists sh's descriptors; the shell itself may hold one more of its own
  // (the directory ls reads is ls's, not sh's).
  std::istringstream listed(readFile(dir.file("fds.txt")));
  std::vector<int> fds;
  for (int fd; listed >> fd;) fds.push_back(fd);
  ASSERT_GE(fds.size(), 3u);
  EXPECT_EQ(fds[0], 0);
  EXPECT_EQ(fds[1], 1);
  EXPECT_EQ(fds[2], 2);
  for (int fd : fds) {
    EXPECT_NE(fd, careless.get());
    EXPECT_NE(fd, pipe.readEnd.get());
    EXPECT_NE(fd, log.get());
  }
}

TEST(SpawnProcess, MissingProgramFailsWithEnoent) {
  int error = 0;
  ChildProcess child = spawnProcess({"ostrel-no-such-program-here"}, -1, -1, &error);
  EXPECT_FALSE(child);
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(spawnProcess({""}, -1, -1, &error));
  EXPECT_FALSE(spawnProcess({}, -1, -1, &error));
}

TEST(Pipe, BufferGrowsToTheRequestOrTheLargestAllowed) {
  Pipe pipe = createPipe();
  ASSERT_TRUE(pipe.writeEnd);
  EXPECT_GT(pipe.readEnd.get(), 2);
  EXPECT_GT(pipe.writeEnd.get(), 2);
  EXPECT_TRUE(fcntl(pipe.writeEnd.get(), F_GETFD) & FD_CLOEXEC);
  const long wanted = 16L * 1024 * 1024;
  const long got = setPipeBufferSize(pipe.writeEnd.get(), wanted);
  EXPECT_EQ(got, fcntl(pipe.readEnd.get(), F_GETPIPE_SZ));

  // What the system allows, found independently on a second pipe.
  Pipe probe = createPipe();
  long allowed = 0;
  for (long size = wanted; size >= 4096; size /= 2) {
    if (fcntl(probe.writeEnd.get(), F_SETPIPE_SZ, size) >= 0) {
      allowed = fcntl(probe.writeEnd.get(), F_GETPIPE_SZ);
      break;
    }
  }
  EXPECT_GE(got, allowed);
  EXPECT_LE(got, wanted);
}

TEST(BrokenPipe, WriteFailsWithEpipeAndNoSignalIsLeft) {
  Pipe pipe = createPipe();
  ChildProcess child = spawnProcess({"true"}, pipe.readEnd.get(), -1, nullptr);
  ASSERT_TRUE(child);
  pipe.readEnd.reset();
  child.wait();

  WriteResult result{};
  bool pending = true;
  std::thread writer([&] {
    blockBrokenPipeSignal();
    const std::vector<char> data(1 << 20, 'x');
    result = writeAll(pipe.writeEnd.get(), data.data(), data.size());
    sigset_t set;
    sigpending(&set);
    pending = sigismember(&set, SIGPIPE);
  });
  writer.join();
  EXPECT_EQ(result.error, EPIPE);
  EXPECT_EQ(result.written, 0u);
  EXPECT_FALSE(pending);
}

TEST(Event, ManualResetWakesEveryWaiterAndStaysSignalled) {
  Event event(Event::Reset::Manual, Event::Initial::Clear);
  EXPECT_FALSE(event.waitFor(10ms));
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) waiters.emplace_back([&] {
      event.wait();
      ++woken;
    });
  event.set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken, 3);
  EXPECT_TRUE(event.waitFor(0ms));
  event.reset();
  EXPECT_FALSE(event.waitFor(10ms));
  Event signalled(Event::Reset::Manual, Event::Initial::Signalled);
  EXPECT_TRUE(signalled.waitFor(0ms));
}

TEST(Event, AutoResetLetsOneWaiterThroughPerSet) {
  Event event(Event::Reset::Auto, Event::Initial::Signalled);
  EXPECT_TRUE(event.waitFor(0ms));
  EXPECT_FALSE(event.waitFor(10ms));

  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) waiters.emplace_back([&] {
      if (event.waitFor(2000ms)) ++woken;
    });
  event.set();
  // One set lets exactly one waiter through; the second set frees the other.
  while (woken.load() == 0) std::this_thread::yield();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(woken, 1);
  event.set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken, 2);
}

// A hand-over block with a pipe and both buffers; the frame about to be
// handed over (the spare buffer) holds `bytes` bytes of `fill`.
std::shared_ptr<EncoderHandOver> handOverWithPipe(size_t bytes, uint8_t fill, UniqueFd writeEnd) {
  auto h = std::make_shared<EncoderHandOver>();
  h->pipeWrite = std::move(writeEnd);
  h->frameBytes = bytes;
  h->frameBuffer = PageMemory(bytes);
  h->spareBuffer = PageMemory(bytes);
  std::memset(h->spareBuffer.get(), fill, bytes);
  return h;
}

std::string drain(int fd) {
  std::string data;
  char chunk[65536];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) data.append(chunk, size_t(n));
  return data;
}

TEST(EncoderWriter, AFrameHandedOverBeforeTheStopIsWrittenFirst) {
  {
    std::lock_guard<std::mutex> lock(recordedLogMutex);
    recordedLog.clear();
  }
  Pipe pipe = createPipe();
  auto h = handOverWithPipe(1000, 0xAB, std::move(pipe.writeEnd));
  // The worst order for the writer: frame and stop both there before it looks.
  h->frameHandedOver = true;
  h->frameReadyEvent.set();
  h->writerStop = true;
  std::thread writer(EncoderWriterThread, h);
  writer.join();
  EXPECT_TRUE(h->writerDone.waitFor(0ms));
  EXPECT_TRUE(h->bufferFreeEvent.waitFor(0ms));
  h.reset();  // the last reference closes the pipe
  EXPECT_EQ(drain(pipe.readEnd.get()), std::string(1000, char(0xAB)));
  std::lock_guard<std::mutex> lock(recordedLogMutex);
  EXPECT_EQ(recordedLog, "[WorkerThread] Write Success (1000 bytes)\n");
}

TEST(EncoderWriter, FramesGoOutInTurnAndAStopWithoutAFrameWritesNothing) {
  {
    std::lock_guard<std::mutex> lock(recordedLogMutex);
    recordedLog.clear();
  }
  Pipe pipe = createPipe();
  auto h = handOverWithPipe(300, 0, std::move(pipe.writeEnd));
  std::thread writer(EncoderWriterThread, h);
  // As SubmitFrame does it: fill the spare buffer, hand it over, wait until
  // the writer has taken it.
  for (uint8_t i = 1; i <= 3; ++i) {
    std::memset(h->spareBuffer.get(), i, h->frameBytes);
    h->frameHandedOver = true;
    h->frameReadyEvent.set();
    h->bufferFreeEvent.wait();
    h->bufferFreeEvent.reset();
  }
  h->writerStop = true;
  h->frameReadyEvent.set();
  writer.join();
  h.reset();
  EXPECT_EQ(drain(pipe.readEnd.get()),
            std::string(300, char(1)) + std::string(300, char(2)) + std::string(300, char(3)));
  std::lock_guard<std::mutex> lock(recordedLogMutex);
  EXPECT_EQ(recordedLog, "[WorkerThread] Write Success (300 bytes)\n"
                         "[WorkerThread] Write Success (300 bytes)\n"
                         "[WorkerThread] Write Success (300 bytes)\n");
}

TEST(EncoderWriter, SplicedFramesReachASlowReaderUnchanged) {
  // The producer refills each spare buffer at once, as SubmitFrame does; a
  // buffer handed back while the pipe still held its pages would change
  // bytes the reader has yet to read.
  struct Case {
    size_t frameBytes;
    size_t ring;  // buffers the pipe may still read from (0: copied)
  };
  const size_t page = pageBytes();
  const long pipeBytes = long(16 * page);
  for (const Case& c : {Case{25 * page + 100, 1}, Case{16 * page, 1}, Case{5 * page - 1, 4},
                        Case{2 * page, 8}, Case{page / 2, 0}}) {
    SCOPED_TRACE(std::to_string(c.frameBytes) + " bytes a frame");
    Pipe pipe = createPipe();
    ASSERT_EQ(setPipeBufferSize(pipe.writeEnd.get(), pipeBytes), pipeBytes);
    auto h = handOverWithPipe(c.frameBytes, 0, std::move(pipe.writeEnd));
    prepareSplicing(*h, pipeBytes);
    ASSERT_EQ(h->inPipe.size(), c.ring);
    auto byteOf = [](size_t frame, size_t i) { return char((frame * 131 + i * 7 + (i >> 12)) & 0xFF); };
    std::string received;
    std::thread reader([&] {
      char chunk[4096];
      for (ssize_t n; (n = read(pipe.readEnd.get(), chunk, sizeof chunk)) > 0;) {
        received.append(chunk, size_t(n));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    std::thread writer(EncoderWriterThread, h);
    constexpr size_t kFrames = 12;
    for (size_t f = 0; f < kFrames; ++f) {
      uint8_t* to = h->spareBuffer.get();
      for (size_t i = 0; i < c.frameBytes; ++i) to[i] = uint8_t(byteOf(f, i));
      h->frameHandedOver = true;
      h->frameReadyEvent.set();
      h->bufferFreeEvent.wait();
      h->bufferFreeEvent.reset();
    }
    // What the next frame would be drawn into is scribbled over too.
    std::memset(h->spareBuffer.get(), 0xEE, c.frameBytes);
    h->writerStop = true;
    h->frameReadyEvent.set();
    writer.join();
    h.reset();  // the pipe closes; the reader sees the end
    reader.join();
    ASSERT_EQ(received.size(), kFrames * c.frameBytes);
    for (size_t f = 0; f < kFrames; ++f) {
      for (size_t i = 0; i < c.frameBytes; ++i) {
        ASSERT_EQ(received[f * c.frameBytes + i], byteOf(f, i)) << "frame " << f << " byte " << i;
      }
    }
  }
}

}  // namespace
}  // namespace ostrel::render
