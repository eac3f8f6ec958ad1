/*
 * Tests program_image_reply against real files in the images folder and in a work folder made for
 * the test. Tables of request URLs go through the function one by one; its return value tells
 * whether the request was taken, and the reply file is read back for status, type and body. The
 * cases cover the three sources of files and the names that must be refused in each.
 */
#include "webtool/pagekeep/program_images.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "webtool/pagekeep/pagekeep_testutil.h"

namespace pagekeep {
namespace {

using ProgramImagesTest = WorkFolderTest;

TEST_F(ProgramImagesTest, OnlyPicturesOfTheImagesFolderAreAnswered) {
  ServerState state;
  const std::string reply = work_ + "/reply";
  const std::string picture = Read(program_folder() + "/images/deldb.gif");
  // An empty picture would let the body comparison below pass without proving anything.
  ASSERT_FALSE(picture.empty());
  EXPECT_EQ(program_image_url(state.aliases), "http://db.pagekeep.invalid/~pagekeep");
  // A false "ours" means that the function leaves the request alone; such a case has no status,
  // and the loop skips the reply checks for it. The escaped path stays 404 because percent signs
  // are not decoded, only refused. The hidden name fails on its leading dot, whether or not such a
  // file exists.
  const struct {
    const char* request;
    bool ours;
    const char* status;
  } cases[] = {
      {"GET http://[wx]/~pagekeep/images/deldb.gif HTTP/1.1\r\n\r\n", true, "HTTP/1.0 200 OK"},
      {"GET http://[wx]/~pagekeep/images/deldb.gif?x=1 HTTP/1.1\r\n\r\n", true, "HTTP/1.0 200 OK"},
      {"GET http://[wx]/~pagekeep/images/../pagekeep HTTP/1.1\r\n\r\n", true, "HTTP/1.0 404 Not Found"},
      {"GET http://[wx]/~pagekeep/images/%2e%2e%2fimages%2fdeldb.gif HTTP/1.1\r\n\r\n", true,
       "HTTP/1.0 404 Not Found"},
      {"GET http://[wx]/~pagekeep/htmdata/tag.pro HTTP/1.1\r\n\r\n", true, "HTTP/1.0 404 Not Found"},
      {"GET http://[wx]/~pagekeep/images/missing.gif HTTP/1.1\r\n\r\n", true, "HTTP/1.0 404 Not Found"},
      {"GET http://[wx]/~pagekeep/images/.hidden.gif HTTP/1.1\r\n\r\n", true, "HTTP/1.0 404 Not Found"},
      {"POST http://[wx]/~pagekeep/images/deldb.gif HTTP/1.1\r\n\r\n", true, "HTTP/1.0 404 Not Found"},
      {"GET http://[wx]/Local:/wxhelp.sto:/ HTTP/1.1\r\n\r\n", false, nullptr},
      {"GET http://[wx]/~pagekeepx/images/deldb.gif HTTP/1.1\r\n\r\n", false, nullptr},
  };
  for (const auto& c : cases) {
    // Without this a case that wrote nothing could pass on the reply of the case before.
    std::remove(reply.c_str());
    EXPECT_EQ(program_image_reply(reply.c_str(), c.request, &state), c.ours) << c.request;
    if (!c.ours) continue;
    const std::string text = Read(reply);
    EXPECT_EQ(text.substr(0, text.find("\r\n")), c.status) << c.request;
    if (std::string(c.status).find("200") != std::string::npos) {
      EXPECT_NE(text.find("Content-Type: image/gif\r\n"), std::string::npos);
      // The body starts four characters after the start of the blank line's "\r\n\r\n" and must
      // equal the file byte for byte.
      EXPECT_EQ(text.substr(text.find("\r\n\r\n") + 4), picture);
    }
  }
}

TEST_F(ProgramImagesTest, TemporaryGifsAreAnsweredAndNothingElseOfTheFolder) {
  ServerState state;
  // The temporary folder is looked up below program_dir, so it must point at the test's work
  // folder.
  state.program_dir = work_;
  const std::string folder = work_ + "/wtemp";
  std::filesystem::create_directories(folder);
  const std::string gif = "GIF89a tiny";
  Write(folder + "/CD12.GIF", gif);
  Write(folder + "/CD13", "a CD file");
  Write(folder + "/reply.png", "not ours to show");
  Write(work_ + "/secret.gif", "outside");
  // The link has an acceptable GIF name and a target that exists, so its refusal comes from being
  // a link.
  std::filesystem::create_symlink(work_ + "/secret.gif", folder + "/link.gif");
  const std::string reply = work_ + "/reply";
  // CD13 lacks the suffix, and a PNG is refused here although the images folder may serve one.
  // "wtempx" shows that the folder name must be followed by a slash.
  const struct {
    const char* url;
    bool served;
  } cases[] = {
      {"wtemp/CD12.GIF", true},       {"wtemp/CD13", false},
      {"wtemp/reply.png", false},     {"wtemp/link.gif", false},
      {"wtemp/../secret.gif", false}, {"wtemp/%2e%2e/secret.gif", false},
      {"wtempx/CD12.GIF", false},     {"wtemp/", false},
  };
  for (const auto& c : cases) {
    std::remove(reply.c_str());
    const std::string request = std::string("GET http://[wx]/~pagekeep/") + c.url + " HTTP/1.1\r\n\r\n";
    // Refused names must return true as well, since a 404 is also a complete answer.
    ASSERT_TRUE(program_image_reply(reply.c_str(), request, &state)) << c.url;
    const std::string text = Read(reply);
    EXPECT_EQ(text.starts_with("HTTP/1.0 200 OK"), c.served) << c.url;
    if (c.served) {
      EXPECT_EQ(text.substr(text.find("\r\n\r\n") + 4), gif);
    }
  }
}

TEST_F(ProgramImagesTest, TheStartPageIsAnsweredAndNoOtherPageOfItsFolder) {
  ServerState state;
  state.program_dir = work_;
  std::filesystem::create_directories(work_ + "/htmdata");
  Write(work_ + "/htmdata/splash.htm", "<html>Welcome</html>");
  Write(work_ + "/htmdata/wbstatus.dat", "status");
  const std::string reply = work_ + "/reply";
  // The page is matched by its whole path, so neither a neighbour in its folder nor a longer path
  // that begins with it is served.
  for (const char* url : {"htmdata/splash.htm", "htmdata/wbstatus.dat", "htmdata/splash.htm/x"}) {
    std::remove(reply.c_str());
    const std::string request = std::string("GET http://[wx]/~pagekeep/") + url + " HTTP/1.1\r\n\r\n";
    ASSERT_TRUE(program_image_reply(reply.c_str(), request, &state)) << url;
    const std::string text = Read(reply);
    const bool splash = std::string_view(url) == "htmdata/splash.htm";
    EXPECT_EQ(text.starts_with("HTTP/1.0 200 OK\r\nContent-Type: text/html"), splash) << url;
    if (splash) {
      EXPECT_EQ(text.substr(text.find("\r\n\r\n") + 4), "<html>Welcome</html>");
    }
  }
}

}  // namespace
}  // namespace pagekeep
