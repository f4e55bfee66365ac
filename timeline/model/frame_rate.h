// The output rate a scene's "fps" names. People type a rate as a camera or
// an editor shows it (29.97, 23.976, 59.94: rounded names of 30000/1001,
// 24000/1001 and 60000/1001), or the fraction itself ("30000/1001"). One
// rule turns either into the exact rate the output runs at, for a scene of
// one source and a scene of tracks alike.
#pragma once

#include <cstdint>
#include <string>

#include "model/rational.h"

namespace ostrel::host {

// Rates a scene may name, in frames per second.
constexpr double kMinFrameRate = 1, kMaxFrameRate = 240;

// "fps" as the scene writes it.
struct WrittenRate {
  // A fraction as given; a decimal as it reads (29.970 reads as 29.97:
  // 2997/100).
  Rational value;
  // The decimal's places as it reads (29.970: 2; 30: 0); -1: a fraction.
  int places = -1;
};

// "fps" written as a string "N/D" (or "N") of whole numbers up to
// 2147483647 each, 1 to 240 frames per second; false for anything else.
bool writtenRateOfText(const std::string& text, WrittenRate& written);
// "fps" written as a number, 1 to 240 frames per second; false otherwise.
bool writtenRateOfNumber(double number, WrittenRate& written);

// The rate the output runs at when the scene names `written`, where it would
// run at `defaultRate` without (the source's rate, or a timeline's first
// source clip's):
// - a fraction is that rate exactly;
// - a decimal of two places or more that rounds, at its places, to
//   24000/1001, 30000/1001, 48000/1001, 60000/1001 or 120000/1001 is that
//   rate (23.976, 23.98, 29.97, 29.970, 29.97003, 47.952, 59.94, 119.88);
//   else one that rounds to `defaultRate` is `defaultRate` (14.985 for a
//   15000/1001 source; 29.97 names 30000/1001 even for a variable-rate
//   source averaging 29.970021);
// - any other decimal is itself, to six places (a whole number is always
//   itself: 30 is 30, not 30000/1001).
// The parts of the result are at most 2147483647 when those of
// `defaultRate` are.
Rational outputRateOf(const WrittenRate& written, Rational defaultRate);

// The rate a source's frame numbers count at, from the media library's
// fraction (rateNum / rateDen), else its decimal `fps`, else 25.
Rational sourceRateOf(int32_t rateNum, int32_t rateDen, double fps);

}  // namespace ostrel::host
