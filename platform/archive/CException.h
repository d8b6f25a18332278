#pragma once

#include <stdexcept>
#include <string>

// Base of the class library's exceptions (file, archive) that callers catch around file and
// socket input and output.
class CException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;

    // The text the class library shows for the exception; false when there is none.
    virtual bool GetErrorMessage(std::string& message) const {
        message = what();
        return !message.empty();
    }
};
