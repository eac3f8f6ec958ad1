#include "wordproc/dialogs/organiser_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wordproc/dialogs/testing/organiser_writer.h"

namespace scrivane::testing {
namespace {

std::vector<OrganiserAddress> Read(const std::string& bytes, bool* ok = nullptr) {
  std::vector<OrganiserAddress> out;
  const bool read = OrganiserReadBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &out);
  if (ok) *ok = read;
  return out;
}

std::string Sample() {
  return OrganiserArchive([](ArchiveWriter& w) {
    WriteAddress(w, {{{1, "Mr"},
                      {2, "John"},
                      {3, "Smith"},
                      {6, "1 Road\r\nLeeds"},
                      {128, "none"},
                      {129, "0113"},
                      {130, "0114"},
                      {134, "js@example.org"}},
                     3,
                     0,
                     ""});
    // A diary event in the address book is not an address.
    WriteDiaryEvent(w, "Lunch");
    WriteAddress(w, {{{2, "Ann"}, {3, "Bell"}}, 0, 0, ""});
    // A company, with bytes a later version added after its flags.
    WriteAddress(w, {{{5, "Acme Ltd"}, {2, "Cy"}, {99, "ignored"}}, 4, 2, ""});
  });
}

TEST(OrganiserFileTest, ReadsTheAddressSectionPlainAndCompound) {
  for (const std::string& file : {Sample(), CompoundFile(Sample())}) {
    bool ok = false;
    const std::vector<OrganiserAddress> a = Read(file, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].full_name, "Mr John Smith");
    EXPECT_EQ(a[0].address, "1 Road\r\nLeeds");
    // Kind 0 takes a slot but gives no phone; the rest keep their order.
    ASSERT_EQ(a[0].phones.size(), 3u);
    EXPECT_EQ(a[0].phones[0].kind, 1u);
    EXPECT_EQ(a[0].phones[1].kind, 2u);
    EXPECT_EQ(a[0].phones[1].text, "0114");
    EXPECT_EQ(a[0].phones[2].kind, 6u);
    EXPECT_EQ(a[1].full_name, "Ann Bell");
    EXPECT_EQ(a[1].name_format, 1u);
    EXPECT_EQ(a[1].flag, 0u);
    EXPECT_EQ(a[2].full_name, "Acme Ltd");
    EXPECT_EQ(a[2].name_format, 2u);
    EXPECT_EQ(a[2].first_name, "Cy");
  }
}

TEST(OrganiserFileTest, FivePhonesKeepTheFirstFour) {
  const std::string file = OrganiserArchive([](ArchiveWriter& w) {
    WriteAddress(w, {{{129, "a"}, {130, "b"}, {131, "c"}, {132, "d"}, {133, "e"}, {2, "Jo"}}, 1, 0, ""});
  });
  const std::vector<OrganiserAddress> a = Read(file);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(a[0].phones.size(), 4u);
  EXPECT_EQ(a[0].phones[3].text, "d");
  EXPECT_EQ(a[0].first_name, "Jo");
}

TEST(OrganiserFileTest, EmptyAndDamagedFiles) {
  bool ok = false;
  EXPECT_TRUE(Read("", &ok).empty());
  EXPECT_TRUE(ok);
  // Too many sections, an unknown class, a wrong schema: the file is unreadable.
  ArchiveWriter sections;
  sections.Word(0).Word(6);
  Read(sections.out, &ok);
  EXPECT_FALSE(ok);
  std::string unknown = Sample();
  const size_t at = unknown.find("CAddress");
  unknown[at] = 'X';
  EXPECT_TRUE(Read(unknown, &ok).empty());
  EXPECT_FALSE(ok);
  // Every prefix of a valid file gives all the addresses or none.
  const std::string file = Sample();
  for (size_t n = 0; n < file.size(); ++n) {
    const size_t got = Read(file.substr(0, n)).size();
    EXPECT_TRUE(got == 0 || got == 3) << n;
  }
  // A compound file without its stream.
  EXPECT_TRUE(Read(CompoundFile("").substr(0, 600), &ok).empty());
}

TEST(OrganiserFileTest, AddressSplitSlots) {
  const std::string packed = std::string(
      "\x02Jo\0\x01"
      "Dr\0\x02Jay\0\xFF",
      15);
  std::string name;
  AddressFields fields;
  AddressSplit(reinterpret_cast<const uint8_t*>(packed.data()), packed.size(), 1, 0, &name, &fields);
  EXPECT_EQ(name, "Dr Jay");  // a later entry of a code replaces the earlier
  // Unterminated text ends at the data's end.
  AddressSplit(reinterpret_cast<const uint8_t*>("\x03Smi"), 4, 1, 0, &name, &fields);
  EXPECT_EQ(name, "Smi");
}

}  // namespace
}  // namespace scrivane::testing
