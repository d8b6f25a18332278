#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

class CArchive;
class CObject;

// The run-time description of a serialisable class: its name and schema as the archive
// stores them, a factory for loading, and its base for kind-of checks. Serialisable classes
// register themselves at start-up so that a loading archive can find them by name.
struct CRuntimeClass {
    const char* m_lpszClassName;
    uint16_t m_wSchema;
    CObject* (*m_pfnCreateObject)();  // null for classes that cannot be loaded
    const CRuntimeClass* m_pBaseClass;

    // A new default object, or null when the class has no factory.
    std::unique_ptr<CObject> CreateObject() const;
    bool IsDerivedFrom(const CRuntimeClass* base) const;

    // Registered class of that name, or null.
    static const CRuntimeClass* FromName(std::string_view name);
    // Adds a class to the registry (a class already registered under the name is replaced).
    static void Register(const CRuntimeClass* runtimeClass);
};

// Registers a class when the program starts (one static instance per serialisable class).
struct CRuntimeClassRegistrar {
    explicit CRuntimeClassRegistrar(const CRuntimeClass* runtimeClass) {
        CRuntimeClass::Register(runtimeClass);
    }
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

// In the class body: the run-time class, its query and factory.
#define DECLARE_SERIAL(class_name)                                         \
  public:                                                                  \
    static const CRuntimeClass class##class_name;                          \
    static const CRuntimeClass* GetThisClass() {                           \
        return &class##class_name;                                         \
    }                                                                      \
    const CRuntimeClass* GetRuntimeClass() const override;                 \
    static CObject* CreateObject();                                        \
    /* Extracts a class-tagged object: a new one belongs to the caller. */ \
    friend CArchive& operator>>(CArchive& ar, class_name*& object);

// In the class's source file: defines and registers the run-time class.
#define IMPLEMENT_SERIAL(class_name, base_class_name, schema)                                            \
    CObject* class_name::CreateObject() {                                                                \
        return new class_name;                                                                           \
    }                                                                                                    \
    const CRuntimeClass class_name::class##class_name = {#class_name, schema, &class_name::CreateObject, \
                                                         RUNTIME_CLASS(base_class_name)};                \
    const CRuntimeClass* class_name::GetRuntimeClass() const {                                           \
        return RUNTIME_CLASS(class_name);                                                                \
    }                                                                                                    \
    [[maybe_unused]] CArchive& operator>>(CArchive& ar, class_name*& object) {                           \
        object = static_cast<class_name*>(ar.ReadObject(RUNTIME_CLASS(class_name)));                     \
        return ar;                                                                                       \
    }                                                                                                    \
    static const CRuntimeClassRegistrar s_register##class_name(RUNTIME_CLASS(class_name));
