// Exact time for the timeline: a rate or a time in seconds as a fraction of
// two 64-bit integers, with products and comparisons done in 128 bits, so
// that "output frame k of a clip at 0.75x speed from a 30000/1001 source"
// names one source instant and nothing accumulates floating-point error.
//
// Source instants are whole ticks of 1/705600000 s (kTicksPerSecond). The
// exact sum of a file's start, an in point at the file's rate and frames at
// the output's rate over a speed has a denominator that multiplies theirs:
// a variable-rate file's 674805/22516 with an output at 2997003/100000 and
// 1.5x passes 2^63 about a minute in. A tick divides every period in use
// exactly (1/24 to 1/120 s, 1001/24000, 1001/30000 and 1001/60000 s,
// 1/48000, 1/44100 and 1/90000 s), and rounds any other part of an instant
// by at most half a tick (0.71 ns), far below the microsecond within which
// frame times are compared. Counts of frames and samples are rounded once
// from the whole product in 128 bits (roundedProduct), with nothing reduced
// or rounded on the way.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace ostrel::host {

struct Rational {
  int64_t num = 0;
  int64_t den = 1;  // > 0 once made by makeRational
  double toDouble() const { return static_cast<double>(num) / static_cast<double>(den); }
};

// num / den reduced, with the sign on the numerator. den must not be 0.
Rational makeRational(int64_t num, int64_t den);
Rational add(Rational a, Rational b);
Rational subtract(Rational a, Rational b);
Rational multiply(Rational a, Rational b);
Rational divide(Rational a, Rational b);  // b must not be 0
// -1, 0 or 1 as a is less than, equal to or greater than b.
int compare(Rational a, Rational b);

// The whole number nearest to r, halves going up (towards +infinity), as a
// time exactly between two frames goes to the later frame.
int64_t roundNearest(Rational r);
// The largest whole number not above r.
int64_t floorOf(Rational r);

// Ticks per second of source instants.
constexpr int64_t kTicksPerSecond = 705'600'000;

// The whole number nearest to the product of `factors` (halves up),
// computed in 128 bits without an intermediate rounding or reduction.
// Within the scene's ranges it always fits: up to four factors whose parts
// are below 2^31, and kTicksPerSecond (which is below 2^30). Throws
// std::overflow_error when a product or the result leaves its range.
int64_t roundedProduct(std::initializer_list<Rational> factors);

// 1 / r; r must not be 0.
Rational inverse(Rational r);

// The timestamp nearest to `seconds` in `timeBase` (seconds per tick), the
// way av_rescale_q rounds (halves away from zero, here: up).
int64_t toTicks(Rational seconds, Rational timeBase);

// The fraction a decimal number means when written with at most six places
// (29.97 -> 2997/100, 0.75 -> 3/4): how a rate or a speed typed into a
// scene is taken exactly. `value` must be finite and within +-9e12.
Rational rationalFromDecimal(double value);

// "30000/1001" or "25": the rate of a scene written as a fraction. False
// when the text is not one positive fraction of whole numbers.
bool parseRational(const std::string& text, Rational& out);

}  // namespace ostrel::host
