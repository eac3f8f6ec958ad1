// Objects whose class can be named and created at run time: a document
// template creates its document, frame and view from their classes, and a
// class can be found by its name.
#ifndef PLATFORM_UI_RUNTIME_CLASS_H_
#define PLATFORM_UI_RUNTIME_CLASS_H_

#include "platform/win/win32.h"

namespace kro::ui {

class CObject;

struct CRuntimeClass {
  LPCSTR m_lpszClassName;
  CObject* (*m_pfnCreateObject)();  // null: the class cannot be created dynamically
  const CRuntimeClass* (*m_pfnGetBaseClass)();

  // A new object of the class (the caller owns it); null when it cannot be created.
  CObject* CreateObject() const;
  BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;
  // The class registered under `lpszClassName` (exact case); null when none is.
  static const CRuntimeClass* FromName(LPCSTR lpszClassName);
};

// Adds a class to the name registry (done by IMPLEMENT_DYNAMIC and IMPLEMENT_DYNCREATE).
struct AFX_CLASSINIT {
  explicit AFX_CLASSINIT(const CRuntimeClass* pNewClass);
};

class CObject {
 public:
  virtual ~CObject() = default;
  virtual const CRuntimeClass* GetRuntimeClass() const;
  BOOL IsKindOf(const CRuntimeClass* pClass) const;
  static const CRuntimeClass* GetThisClass();
};

}  // namespace kro::ui

#define RUNTIME_CLASS(class_name) (class_name::GetThisClass())

#define DECLARE_DYNAMIC(class_name)                      \
 public:                                                 \
  static const ::kro::ui::CRuntimeClass* GetThisClass(); \
  const ::kro::ui::CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name) \
  DECLARE_DYNAMIC(class_name)         \
  static ::kro::ui::CObject* CreateObject();

#define KRO_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, pfnNew)                          \
  const ::kro::ui::CRuntimeClass* class_name::GetThisClass() {                                   \
    static const ::kro::ui::CRuntimeClass runtime_class = {#class_name, pfnNew,                  \
                                                           &base_class_name::GetThisClass};      \
    return &runtime_class;                                                                       \
  }                                                                                              \
  const ::kro::ui::CRuntimeClass* class_name::GetRuntimeClass() const { return GetThisClass(); } \
  static const ::kro::ui::AFX_CLASSINIT _init_##class_name(class_name::GetThisClass());

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
  KRO_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                    \
  ::kro::ui::CObject* class_name::CreateObject() { return new class_name; } \
  KRO_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, &class_name::CreateObject)

#endif  // PLATFORM_UI_RUNTIME_CLASS_H_
