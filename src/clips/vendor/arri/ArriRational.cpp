// The image library's rational numbers (compared, reduced, multiplied, divided) and picture coding names.

#include "clips/vendor/arri/ArriImageTypes.h"

#include <numeric>

namespace ArriImageSdk {

namespace {

// An overflowing product is no ratio (denominator 0), never a wrong one.
Rational Product(int64_t n1, int64_t d1, int64_t n2, int64_t d2)
{
    Rational result;
    // A zero denominator or an int64 overflow in either product answers {0, 0}; 2^62/1 times 4/1
    // overflows the numerator and gives no ratio.
    if (d1 == 0 || d2 == 0 || __builtin_mul_overflow(n1, n2, &result.numerator) ||
        __builtin_mul_overflow(d1, d2, &result.denominator)) {
        return Rational{0, 0};
    }
    // Results are reduced, so 2/4 times 3/1 gives 6/4, then 3/2.
    return result.reduced();
}

} // namespace

bool Rational::equals(const Rational& other) const
{
    if (!isValid() || !other.isValid())
        return false;
    // Cross-multiplies in 128 bits, where no product of two int64 values overflows; 1/2 and 2/4
    // compare as 4 and 4.
    const __int128 left = static_cast<__int128>(numerator) * other.denominator;
    const __int128 right = static_cast<__int128>(other.numerator) * denominator;
    return left == right;
}

Rational Rational::reduced() const
{
    if (!isValid())
        return *this;
    int64_t n = numerator;
    int64_t d = denominator;
    // std::gcd works on absolute values, so the divisor is never negative; 0/5 reduces to 0/1.
    const int64_t divisor = std::gcd(n, d);
    if (divisor > 1) {
        n /= divisor;
        d /= divisor;
    }
    // Moves a negative sign to the numerator, 3/-6 becoming -1/2, except where negating INT64_MIN
    // would overflow and the signs stay.
    if (d < 0 && n != INT64_MIN && d != INT64_MIN) {
        n = -n;
        d = -d;
    }
    return Rational{n, d};
}

Rational Rational::multipliedBy(const Rational& other) const
{
    return Product(numerator, denominator, other.numerator, other.denominator);
}

Rational Rational::dividedBy(const Rational& other) const
{
    // Dividing by zero gives no ratio; otherwise multiplies by the reciprocal.
    if (other.numerator == 0)
        return Rational{0, 0};
    return Product(numerator, denominator, other.denominator, other.numerator);
}

const char* PictureEssenceCodingText(PictureEssenceCoding coding)
{
    switch (coding) {
    case PictureEssenceCoding::arriraw_uncompressed_12bit:
        return "arriraw_uncompressed_12bit";
    case PictureEssenceCoding::arriraw_uncompressed_12bit_reverse:
        return "arriraw_uncompressed_12bit_reverse";
    case PictureEssenceCoding::arriraw_uncompressed_13bit:
        return "arriraw_uncompressed_13bit";
    case PictureEssenceCoding::arriraw_hde_12bit:
        return "ARRIRAW HDE Compressed Picture Coding 12bit";
    case PictureEssenceCoding::arriraw_hde_13bit:
        return "ARRIRAW HDE Compressed Picture Coding 13bit";
    }
    return "";
}

} // namespace ArriImageSdk
