// Every test program that shows windows has its QApplication before the first test.
#include <gtest/gtest.h>

#include "tests/support/QtTestApp.h"

namespace {

class QtApplicationEnvironment : public testing::Environment {
  public:
    void SetUp() override { QtTestApp(); }
};

[[maybe_unused]] testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace
