// The class registry and the class tests.
#include "platform/ui/runtime_class.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace kro::ui {
namespace {

// Maps class names to their descriptors and answers kinship questions by walking base-class links.
// Descriptors register themselves through AFX_CLASSINIT, and FromName reads the same map under the
// same mutex. The map stores bare pointers, so a descriptor has to live as long as the process.
struct Registry {
  std::mutex mutex;
  std::map<std::string, const CRuntimeClass*> classes;
};

Registry& Classes() {
  static Registry* registry = new Registry;  // static constructors of any file may register
  return *registry;
}

const CRuntimeClass* NoBase() { return nullptr; }

}  // namespace

CObject* CRuntimeClass::CreateObject() const {
  return m_pfnCreateObject != nullptr ? m_pfnCreateObject() : nullptr;
}

// Compares descriptor addresses, not names, and counts a class as derived from itself. A null base
// gives FALSE, since the walk stops before comparing null.
BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const {
  for (const CRuntimeClass* c = this; c != nullptr;
       c = c->m_pfnGetBaseClass != nullptr ? c->m_pfnGetBaseClass() : nullptr) {
    if (c == pBaseClass) return TRUE;
  }
  return FALSE;
}

const CRuntimeClass* CRuntimeClass::FromName(LPCSTR lpszClassName) {
  if (lpszClassName == nullptr) return nullptr;
  Registry& r = Classes();
  std::lock_guard lock(r.mutex);
  auto found = r.classes.find(lpszClassName);
  return found == r.classes.end() ? nullptr : found->second;
}

AFX_CLASSINIT::AFX_CLASSINIT(const CRuntimeClass* pNewClass) {
  Registry& r = Classes();
  std::lock_guard lock(r.mutex);
  // emplace keeps the first entry when a name is registered twice.
  r.classes.emplace(pNewClass->m_lpszClassName, pNewClass);
}

const CRuntimeClass* CObject::GetThisClass() {
  static const CRuntimeClass runtime_class = {"CObject", nullptr, &NoBase};
  return &runtime_class;
}
const CRuntimeClass* CObject::GetRuntimeClass() const { return GetThisClass(); }
BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const { return GetRuntimeClass()->IsDerivedFrom(pClass); }

}  // namespace kro::ui
