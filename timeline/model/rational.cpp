/*
 * Computes on fractions by widening 64-bit parts to 128 bits, so that a cross product of two parts
 * cannot overflow. Results that stay fractions go through narrow, which reduces them, puts the
 * sign on the numerator and throws when they no longer fit. Rounding to whole numbers rests on
 * floorDivide instead, which keeps halves going up for negative values too.
 */
#include "model/rational.h"

#include <cmath>
#include <numeric>
#include <stdexcept>

namespace ostrel::host {
namespace {

using Wide = __int128;

// Back to 64 bits after reducing by the greatest common divisor; a timeline
// whose numbers do not fit (hours of frames at microsecond bases fit many
// times over) is a fault of the scene's limits, not a value to wrap.
Rational narrow(Wide num, Wide den) {
  if (den == 0) throw std::domain_error("division by zero in a time");
  if (den < 0) num = -num, den = -den;
  // Euclid's algorithm: a ends as the common divisor. For a zero numerator that is den itself, so
  // 0/48 becomes 0/1.
  Wide a = num < 0 ? -num : num, b = den;
  while (b != 0) {
    const Wide t = a % b;
    a = b;
    b = t;
  }
  if (a > 1) num /= a, den /= a;
  constexpr Wide kMax = INT64_MAX;
  // INT64_MIN is refused as well, so a result's numerator can be negated, as subtract does.
  if (num > kMax || num < -kMax || den > kMax) throw std::overflow_error("a time is out of range");
  return Rational{static_cast<int64_t>(num), static_cast<int64_t>(den)};
}

Wide floorDivide(Wide num, Wide den) {  // den > 0
  // Division truncates towards zero: -7 / 2 gives -3 with rest -1, so q steps down to -4.
  Wide q = num / den;
  if (num % den != 0 && num < 0) --q;
  return q;
}

}  // namespace

Rational makeRational(int64_t num, int64_t den) { return narrow(num, den); }

Rational add(Rational a, Rational b) {
  return narrow(Wide(a.num) * b.den + Wide(b.num) * a.den, Wide(a.den) * b.den);
}

Rational subtract(Rational a, Rational b) { return add(a, Rational{-b.num, b.den}); }

Rational multiply(Rational a, Rational b) { return narrow(Wide(a.num) * b.num, Wide(a.den) * b.den); }

Rational divide(Rational a, Rational b) { return narrow(Wide(a.num) * b.den, Wide(a.den) * b.num); }

// Cross-multiplying keeps the order only while both denominators are positive.
int compare(Rational a, Rational b) {
  const Wide l = Wide(a.num) * b.den, r = Wide(b.num) * a.den;
  return l < r ? -1 : (l > r ? 1 : 0);
}

int64_t roundNearest(Rational r) {
  // floor(r + 1/2) = floor((2 num + den) / (2 den)).
  return static_cast<int64_t>(floorDivide(Wide(r.num) * 2 + r.den, Wide(r.den) * 2));
}

int64_t floorOf(Rational r) { return static_cast<int64_t>(floorDivide(r.num, r.den)); }

int64_t roundedProduct(std::initializer_list<Rational> factors) {
  Wide num = 1, den = 1;
  for (const Rational& f : factors) {
    if (__builtin_mul_overflow(num, Wide(f.num), &num) || __builtin_mul_overflow(den, Wide(f.den), &den))
      throw std::overflow_error("a time is out of range");
  }
  if (den == 0) throw std::domain_error("division by zero in a time");
  if (den < 0) num = -num, den = -den;
  // floor(num / den + 1/2): up when the rest is at least half of den.
  const Wide q = floorDivide(num, den), rest = num - q * den;
  // Comparing with den - rest avoids doubling rest, which could overflow. For -5/2, q is -3 and
  // rest 1, so the half goes up to -2.
  const Wide rounded = rest >= den - rest ? q + 1 : q;
  if (rounded > INT64_MAX || rounded < INT64_MIN) throw std::overflow_error("a time is out of range");
  return static_cast<int64_t>(rounded);
}

Rational inverse(Rational r) { return narrow(r.den, r.num); }

int64_t toTicks(Rational seconds, Rational timeBase) { return roundNearest(divide(seconds, timeBase)); }

Rational rationalFromDecimal(double value) {
  // 9e12 times the 10^6 below is 9e18, still under INT64_MAX.
  if (!std::isfinite(value) || std::fabs(value) > 9e12) throw std::domain_error("not a finite number");
  return makeRational(std::llround(value * 1e6), 1000000);
}

bool parseRational(const std::string& text, Rational& out) {
  const size_t slash = text.find('/');
  const std::string numText = text.substr(0, slash);
  const std::string denText = slash == std::string::npos ? "1" : text.substr(slash + 1);
  auto whole = [](const std::string& s, int64_t& v) {
    // Twelve digits at most keep v below 10^12, so the sum cannot overflow.
    if (s.empty() || s.size() > 12) return false;
    v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    // Refusing zero also keeps makeRational from throwing on a zero denominator.
    return v > 0;
  };
  int64_t num = 0, den = 0;
  if (!whole(numText, num) || !whole(denText, den)) return false;
  out = makeRational(num, den);
  return true;
}

}  // namespace ostrel::host
