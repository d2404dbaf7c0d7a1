// The runtime value of a JSON text, the way the value tests write their
// tables; a text that does not parse fails the test and gives null.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "cypher/value/runtime_value.h"
#include "json/reader.h"

namespace dadavid::cypher::testing {

inline Value js(std::string_view text) {
  auto v = json::read_json(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : Value();
}

}  // namespace dadavid::cypher::testing
