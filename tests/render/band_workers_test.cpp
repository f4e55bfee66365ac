// The band workers: every row of a job is worked on once, with more or
// fewer bands than threads; the bands of a job run side by side (enough
// workers wake for them); a second caller waits, or with tryRun is turned
// away, while a job runs.
#include "common/band_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using ostrel::common::BandWorkers;

TEST(BandWorkers, WorkOnEveryRowOnceWhateverTheBands) {
  const struct {
    unsigned workers;
    int rows, bands;
  } cases[] = {{0, 10, 1}, {0, 10, 3}, {3, 10, 1}, {3, 10, 2}, {3, 10, 4}, {3, 10, 9}, {5, 3, 3}, {2, 1000, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.workers) + " workers, " + std::to_string(c.rows) + " rows in " +
                 std::to_string(c.bands) + " bands");
    BandWorkers workers(c.workers);
    EXPECT_EQ(workers.bandCount(), c.workers + 1);
    // Jobs one after the other, as a frame loop gives them.
    for (int job = 0; job < 50; ++job) {
      std::vector<std::atomic<int>> visits(size_t(c.rows));
      workers.run(c.rows, c.bands, [&](int first, int end) {
        for (int row = first; row < end; ++row) visits[size_t(row)].fetch_add(1);
      });
      for (int row = 0; row < c.rows; ++row)
        ASSERT_EQ(visits[size_t(row)].load(), 1) << "job " << job << ", row " << row;
    }
  }
}

// Each band waits (up to a bound) for all of them to have started: only
// bands that run side by side all see the others.
TEST(BandWorkers, RunTheBandsOfAJobSideBySide) {
  constexpr unsigned kWorkers = 5;
  BandWorkers workers(kWorkers);
  for (int bands : {2, 3, 6}) {
    for (int job = 0; job < 20; ++job) {
      std::mutex mutex;
      std::condition_variable arrived;
      int started = 0;
      std::atomic<int> sawAll{0};
      workers.run(bands, bands, [&](int, int) {
        std::unique_lock<std::mutex> lock(mutex);
        ++started;
        arrived.notify_all();
        if (arrived.wait_for(lock, std::chrono::seconds(5), [&] { return started == bands; })) sawAll.fetch_add(1);
      });
      ASSERT_EQ(sawAll.load(), bands) << bands << " bands, job " << job;
    }
  }
}

TEST(BandWorkers, TryRunTurnsAwayWhileAJobRuns) {
  BandWorkers workers(2);
  std::mutex mutex;
  std::condition_variable changed;
  bool running = false, release = false;
  std::thread first([&] {
    workers.run(1, 1, [&](int, int) {
      std::unique_lock<std::mutex> lock(mutex);
      running = true;
      changed.notify_all();
      changed.wait_for(lock, std::chrono::seconds(5), [&] { return release; });
    });
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return running; }));
  }
  bool ran = false;
  EXPECT_FALSE(workers.tryRun(4, 2, [&](int, int) { ran = true; }));
  EXPECT_FALSE(ran);
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  changed.notify_all();
  first.join();
  EXPECT_TRUE(workers.tryRun(4, 2, [&](int, int) { ran = true; }));
  EXPECT_TRUE(ran);
}

}  // namespace
