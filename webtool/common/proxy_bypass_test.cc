/*
 * Runs the bypass matcher over a table of host, list and expected answer. The rows cover local
 * names, ports and the scheme, letter case, domain suffixes, patterns, several separators in one
 * list, and an empty host or list. Near misses such as "badexample.com" against ".example.com" pin
 * down that a suffix must begin at a dot.
 */
#include "webtool/common/proxy_bypass.h"

#include <gtest/gtest.h>

namespace webtool {
namespace {

TEST(ProxyBypass, WholeNamesAndDomainSuffixesOnly) {
  struct Case {
    const char* host;
    const char* list;
    bool direct;
  } cases[] = {
      {"intranet", "<local>", true},
      {"www.example.com", "<local>", false},
      {"intranet:8080", "<local>", true},
      {"www.example.com", "www.example.com", true},
      {"WWW.Example.COM:80", "www.example.com", true},
      {"http://www.example.com", "www.example.com", true},
      // No substring matches in either direction.
      {"example.com", "www.example.com", false},
      {"www.example.com", "example.com", false},
      {"ample.com", "example.com;other", false},
      {"www.example.com.evil.net", "www.example.com", false},
      {"a.example.com", ".example.com", true},
      {"example.com", ".example.com", true},
      {"badexample.com", ".example.com", false},
      {"a.b.example.com", "*.example.com", true},
      {"badexample.com", "*.example.com", false},
      {"10.0.1.2", "10.0.*", true},
      {"110.0.1.2", "10.0.*", false},
      {"host2", "host1; host2, host3", true},
      {"host4", "host1; host2, host3", false},
      {"", "<local>", false},
      {"anything", "", false},
  };
  // A failed row doesn't stop the loop, and the printed host and list tell which row it was.
  for (const auto& c : cases)
    EXPECT_EQ(proxy_bypass_matches(c.host, c.list), c.direct) << c.host << " / " << c.list;
}

}  // namespace
}  // namespace webtool
