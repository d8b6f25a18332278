/*
 * Keeps the registry that finds classes by name, and follows base-class links to answer kind-of
 * checks. The registry stores bare pointers, so a registered description must stay alive as long
 * as lookups can happen.
 */
#include "platform/archive/CRuntimeClass.h"

#include <map>
#include <string>

#include "platform/archive/CObject.h"

namespace {

std::map<std::string, const CRuntimeClass*, std::less<>>& Registry() {
    // Built on first use, so registrars in other source files can run before this file's own
    // statics are initialised.
    static std::map<std::string, const CRuntimeClass*, std::less<>> registry;
    return registry;
}

}  // namespace

const CRuntimeClass CObject::classCObject = {"CObject", 0xFFFF, nullptr, nullptr};

void CObject::Serialize(CArchive&) {}

std::unique_ptr<CObject> CRuntimeClass::CreateObject() const {
    if (m_pfnCreateObject == nullptr)
        return nullptr;
    return std::unique_ptr<CObject>(m_pfnCreateObject());
}

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    // The walk starts at this class, so a class counts as derived from itself.
    for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass) {
        if (c == base)
            return true;
    }
    return false;
}

const CRuntimeClass* CRuntimeClass::FromName(std::string_view name) {
    const auto& registry = Registry();
    const auto it = registry.find(name);
    return it == registry.end() ? nullptr : it->second;
}

void CRuntimeClass::Register(const CRuntimeClass* runtimeClass) {
    Registry()[runtimeClass->m_lpszClassName] = runtimeClass;
}
