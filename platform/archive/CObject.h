/*
 * Gives serialisable classes a common root, whose virtual GetRuntimeClass lets IsKindOf test an
 * object's actual class.
 */
#pragma once

#include "platform/archive/CRuntimeClass.h"

class CArchive;

// Root of the serialisable classes.
class CObject {
  public:
    static const CRuntimeClass classCObject;

    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const { return &classCObject; }
    virtual void Serialize(CArchive& ar);

    bool IsKindOf(const CRuntimeClass* runtimeClass) const {
        return GetRuntimeClass()->IsDerivedFrom(runtimeClass);
    }

  protected:
    // Protected, so outside code can neither make a plain CObject nor slice an object into one.
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};
