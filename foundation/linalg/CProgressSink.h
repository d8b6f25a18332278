#pragma once

#include <string>

// Where long numeric operations report their progress. Operations nest; every Begin is
// followed by exactly one End. A report must not start another model-training operation.
class CProgressSink {
  public:
    virtual ~CProgressSink() = default;
    // An operation of total steps starts.
    virtual void Begin(const std::string& name, int total) = 0;
    // The innermost operation reached step i.
    virtual void Step(int i) = 0;
    // The innermost operation ended.
    virtual void End() = 0;
    // A text to show or record.
    virtual void Message(const std::string& text) = 0;
};
