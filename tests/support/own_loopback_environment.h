// Test helper: a GoogleTest environment that gives the test program a loopback of its own
// (own_loopback.h) before its tests run, and says so when the system does not allow one.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "own_loopback.h"

namespace velmora::testing {

class OwnLoopbackEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string why;
    if (!use_own_loopback(&why)) {
      std::fprintf(stderr, "sharing the machine's loopback (%s)\n", why.c_str());
    }
  }
};

}  // namespace velmora::testing
