#pragma once

#include <stdexcept>
#include <string>

// Base of the class library's exceptions (file, archive) that callers catch around file and
// socket input and output.
class CException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
