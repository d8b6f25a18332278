#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace corvel::test {

// Switches the whole process locale to German (decimal comma) for one scope and restores it.
// scripts/setup.sh generates de_DE.UTF-8, so a missing locale fails the test instead of hiding it.
class DecimalCommaLocale {
  public:
    DecimalCommaLocale() {
        const char* previous = std::setlocale(LC_ALL, nullptr);
        saved = previous != nullptr ? previous : "C";
        active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        if (!active)
            ADD_FAILURE() << "locale de_DE.UTF-8 is not installed (scripts/setup.sh generates it)";
        else
            EXPECT_EQ(*std::localeconv()->decimal_point, ',');
    }
    ~DecimalCommaLocale() { std::setlocale(LC_ALL, saved.c_str()); }
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    bool Active() const { return active; }

  private:
    std::string saved;
    bool active = false;
};

}  // namespace corvel::test
