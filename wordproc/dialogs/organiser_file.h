// The organiser file (".pln"): the address book of the companion organiser
// program, read for mail merge and for Insert Organiser Address. The file
// is an OLE document whose archive holds five sections of records; only the
// addresses of the address section are used, the other records are read as
// far as needed to pass them.
#ifndef WORDPROC_DIALOGS_ORGANISER_FILE_H_
#define WORDPROC_DIALOGS_ORGANISER_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace scrivane {

// Phone kinds: 1 Tel, 2 Fax, 3 Home, 4 Work, 5 Mobile, 6 E-mail.
struct OrganiserPhone {
  uint32_t kind = 0;
  std::string text;
};

struct OrganiserAddress {
  std::string full_name;  // the display name
  std::string salutation;
  std::string first_name;
  std::string last_name;
  std::string company;
  std::string position;
  std::string address;       // lines separated by carriage return and line feed
  uint32_t name_format = 1;  // 1 a person, 2 a company
  uint32_t flag = 0;
  std::vector<OrganiserPhone> phones;
};

// The decoded view of an address's packed fields: eleven text slots (0
// first name, 1 last name, 2 address, 3 to 6 phones in the order met, 7
// company, 8 position, 9 code 7, 10 salutation) and the four phone kinds.
inline constexpr int kAddressSlots = 11;
inline constexpr int kAddressPhones = 4;
inline constexpr int kAddressNoSlot = 11;
struct AddressFields {
  std::string slot[kAddressSlots];
  uint32_t phone_kind[kAddressPhones] = {};
  uint32_t name_format = 1;
  uint32_t flag = 0;
};

// The packed fields: a one-byte code, a NUL-terminated text, …, code 255.
struct AddressCursor {
  const uint8_t* at;
  const uint8_t* end;
};
// The next text and its code; false at code 255 or the data's end.
bool AddressNextField(AddressCursor* cursor, uint8_t* code, std::string* text);
// The slot of a code, kAddressNoSlot for an ignored one.
int AddressCodeSlot(uint8_t code);
// Appends salutation, first and last name with single spaces between the
// non-empty ones: whether the name is non-empty.
bool AddressComposeName(const AddressFields& fields, std::string* name);
// Decodes packed fields (with the record's name format and flag).
void AddressSplit(const uint8_t* packed, size_t length, uint32_t name_format, uint32_t flag,
                  std::string* display, AddressFields* fields);

// Appends one entry per address of the address section, in file order.
// False when the file cannot be opened or read (a bad archive): nothing is
// appended then. An empty file holds no addresses.
bool OrganiserOpenFile(const char* path, std::vector<OrganiserAddress>* out);
// The same from the file's bytes.
bool OrganiserReadBytes(const uint8_t* data, size_t size, std::vector<OrganiserAddress>* out);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_ORGANISER_FILE_H_
