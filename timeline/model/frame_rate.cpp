#include "model/frame_rate.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace ostrel::host {
namespace {

using Wide = __int128;

// The largest part of a rate: the export writer's rates are 32-bit
// fractions.
constexpr int64_t kMostRatePart = std::numeric_limits<int32_t>::max();

// A decimal of fewer places is a whole number or a tenth, too coarse to
// stand for a rate it is not.
constexpr int kFewestNamingPlaces = 2;
// A decimal's places beyond these are rounded off: what a rate's fraction
// keeps below 2^31 up to 240 frames per second.
constexpr int kMostPlaces = 6;

constexpr int64_t kNtscRates[] = {24, 30, 48, 60, 120};  // each x 1000/1001

int64_t powerOfTen(int places) {
  int64_t p = 1;
  while (places-- > 0) p *= 10;
  return p;
}

// Whether `rate` rounds (halves up) to digits / 10^places at that many
// places: digits - 1/2 <= rate x 10^places < digits + 1/2.
bool roundsTo(Rational rate, int64_t digits, int places) {
  const Wide scaled = Wide(rate.num) * powerOfTen(places) * 2;
  return (Wide(digits) * 2 - 1) * rate.den <= scaled && scaled < (Wide(digits) * 2 + 1) * rate.den;
}

}  // namespace

bool writtenRateOfText(const std::string& text, WrittenRate& written) {
  Rational r;
  if (!parseRational(text, r) || r.num > kMostRatePart || r.den > kMostRatePart ||
      compare(r, Rational{int64_t(kMinFrameRate), 1}) < 0 || compare(r, Rational{int64_t(kMaxFrameRate), 1}) > 0)
    return false;
  written = WrittenRate{r, -1};
  return true;
}

bool writtenRateOfNumber(double d, WrittenRate& written) {
  if (!std::isfinite(d) || d < kMinFrameRate || d > kMaxFrameRate) return false;
  // The shortest decimal that reads back as the same number: as it was
  // written, less any zeros at its end.
  char text[64];
  const std::to_chars_result shortest = std::to_chars(text, text + sizeof text, d, std::chars_format::fixed);
  int64_t digits = 0;
  int places = -1;
  for (const char* c = text; c < shortest.ptr; ++c) {
    if (*c == '.') {
      places = 0;
      continue;
    }
    digits = digits * 10 + (*c - '0');
    if (places >= 0) ++places;
  }
  written.places = std::max(places, 0);
  written.value = makeRational(digits, powerOfTen(written.places));
  return true;
}

Rational outputRateOf(const WrittenRate& written, Rational defaultRate) {
  if (compare(written.value, defaultRate) == 0 || written.places < 0) return written.value;
  const int64_t digits = written.value.num * (powerOfTen(written.places) / written.value.den);
  if (written.places >= kFewestNamingPlaces) {
    for (const int64_t n : kNtscRates) {
      const Rational ntsc = makeRational(n * 1000, 1001);
      if (roundsTo(ntsc, digits, written.places)) return ntsc;
    }
    if (roundsTo(defaultRate, digits, written.places)) return defaultRate;
  }
  if (written.places <= kMostPlaces) return written.value;
  return rationalFromDecimal(written.value.toDouble());  // nearest to the typed number's own six places
}

Rational sourceRateOf(int32_t rateNum, int32_t rateDen, double fps) {
  if (rateNum > 0 && rateDen > 0) return makeRational(rateNum, rateDen);
  return fps > 0 ? rationalFromDecimal(fps) : Rational{25, 1};
}

}  // namespace ostrel::host
