// Application profile settings kept in the registry, as MFC keeps them once an
// application has named its registry key: under HKEY_CURRENT_USER
// "Software\<registry key>\<profile name>\<section>", numbers as REG_DWORD
// and texts as REG_SZ.
//
// The application's object (the UI layer's CWinApp) owns one of these. Reads
// never create keys; writes create what they need. Until a registry key is
// set, reads answer their defaults and writes fail.
#ifndef PLATFORM_WIN_PROFILE_H_
#define PLATFORM_WIN_PROFILE_H_

#include <string>
#include <string_view>

#include "platform/win/win32.h"

namespace kro::win {

class ProfileSettings {
 public:
  // The company key (e.g. "Tarrow International"); empty drops it.
  void SetRegistryKey(std::string_view company) { company_ = company; }
  // The profile (application) name under the company key.
  void SetProfileName(std::string_view profile) { profile_ = profile; }
  const std::string& registry_key() const { return company_; }
  const std::string& profile_name() const { return profile_; }

  // The number stored under section\entry; `default_value` when it is
  // missing or is not a REG_DWORD.
  UINT GetProfileInt(std::string_view section, std::string_view entry, int default_value) const;
  // The text stored under section\entry; `default_value` (null: empty) when it
  // is missing or is not a REG_SZ.
  std::string GetProfileString(std::string_view section, std::string_view entry,
                               const char* default_value = nullptr) const;
  // Write the entry; FALSE when it could not be written.
  BOOL WriteProfileInt(std::string_view section, std::string_view entry, int value);
  // `entry` null deletes the whole section (with its sub-keys); `value` null
  // deletes the entry.
  BOOL WriteProfileString(std::string_view section, const char* entry, const char* value);

 private:
  // "Software\company\profile\section".
  std::string SectionPath(std::string_view section) const;

  std::string company_;
  std::string profile_;
};

}  // namespace kro::win

#endif  // PLATFORM_WIN_PROFILE_H_
