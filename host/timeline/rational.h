// Exact time for the timeline: a rate or a time in seconds as a fraction of
// two 64-bit integers, with products and comparisons done in 128 bits, so
// that "output frame k of a clip at 0.75x speed from a 30000/1001 source"
// names one source instant and nothing accumulates floating-point error.
#pragma once

#include <cstdint>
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
