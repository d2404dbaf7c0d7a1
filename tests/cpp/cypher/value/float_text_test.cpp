// The float text form of expression texts and value keys.
#include "cypher/value/float_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace dadavid::cypher {
namespace {

// Pins the text `float_text` gives a double: whole numbers lose their fraction, negative zero
// keeps its sign, and NaN and the infinities become words. A second test takes extreme values and
// reads their text back.
TEST(FloatText, Forms) {
  const struct {
    double in;
    const char* text;
  } cases[] = {
      {2.0, "2"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {1e20, "100000000000000000000"},
      {1e-7, "0.0000001"},
      {-0.0, "-0"},
      {-2.25, "-2.25"},
      {0.0, "0"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_text(c.in), c.text) << c.text;
}

TEST(FloatText, ExtremesArePositionalAndReadBack) {
  // The largest value takes 309 digits and the smallest over 320 zeros after the point, yet
  // reading either back must give the identical double.
  for (double d : {std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                   -std::numeric_limits<double>::min(), 123456789.123456789}) {
    std::string t = float_text(d);
    EXPECT_EQ(t.find('e'), std::string::npos) << t;
    EXPECT_EQ(std::strtod(t.c_str(), nullptr), d) << t;
  }
}

}  // namespace
}  // namespace dadavid::cypher
