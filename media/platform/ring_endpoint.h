// The shared part of every audio back end: format check, the ring buffer of
// the endpoint's size, the block hand-over of GetBuffer/ReleaseBuffer, the
// start/stop/reset states and the period event. A back end supplies the
// consuming side: it calls consume() at the device's pace and
// signalPeriod() once per period.
#pragma once

#include <mutex>
#include <vector>

#include "platform/audio_endpoint.h"

namespace ostrel::media {

class RingEndpoint : public AudioClient,
                     public AudioRenderClient,
                     public std::enable_shared_from_this<RingEndpoint> {
 public:
  ~RingEndpoint() override = default;

  // Checks the format, sizes the ring, then opens the back end's device.
  HResult initialize(const WaveFormat& format, uint32_t streamFlags, int64_t bufferDuration);

  HResult GetBufferSize(uint32_t* frames) override;
  HResult GetCurrentPadding(uint32_t* frames) override;
  // The queued frames plus those the device holds (heldByDevice).
  HResult GetUnplayedFrames(uint32_t* frames) override;
  HResult SetEventHandle(std::shared_ptr<AutoResetEvent> event) override;
  HResult Start() override;
  HResult Stop() override;
  HResult Reset() override;
  HResult GetService(std::shared_ptr<AudioRenderClient>* renderClient) override;

  HResult GetBuffer(uint32_t frames, uint8_t** data) override;
  HResult ReleaseBuffer(uint32_t frames, uint32_t flags) override;

 protected:
  // The device: opened once by initialize(); started and stopped with the
  // stream. Called without the ring lock held.
  virtual HResult openDevice(const WaveFormat& format) = 0;
  virtual void startDevice() = 0;
  virtual void stopDevice() = 0;
  // Every block handed over by ReleaseBuffer (silence already applied), in
  // order, before it is queued. Called with the ring lock held.
  virtual void onBlockQueued(const uint8_t* data, uint32_t frames) {}
  // Frames the device took from the ring and has not played yet, at this
  // instant. Called without the ring lock held.
  virtual uint32_t heldByDevice() { return 0; }

  // Takes up to `frames` frames from the ring into `out` (may be null to
  // drop them); the rest of `out` is filled with silence. Returns the frames
  // taken. Safe from any thread.
  uint32_t consume(uint8_t* out, uint32_t frames);
  void signalPeriod();

  const WaveFormat& format() const { return format_; }

 private:
  WaveFormat format_;
  uint32_t bufferFrames_ = 0;
  uint32_t blockAlign_ = 0;
  bool initialized_ = false;

  // The producer's block between GetBuffer and ReleaseBuffer; producer only.
  std::vector<uint8_t> staging_;
  uint32_t pendingFrames_ = 0;
  bool blockOut_ = false;

  // Guarded by ringMutex_.
  std::mutex ringMutex_;
  std::vector<uint8_t> ring_;
  uint32_t readFrame_ = 0;  // index of the oldest queued frame
  uint32_t padding_ = 0;    // frames queued
  bool started_ = false;
  std::shared_ptr<AutoResetEvent> event_;
};

// Minimum and maximum of the ring, in milliseconds of audio: below one
// period a producer could never keep up; above two seconds the latency is of
// no use to playback.
inline constexpr int64_t kMinBufferMs = 10;
inline constexpr int64_t kMaxBufferMs = 2000;

}  // namespace ostrel::media
