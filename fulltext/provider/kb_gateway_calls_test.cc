#include "fulltext/provider/kb_gateway_calls.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "fulltext/query/kb_files.h"
#include "fulltext/runtime/fio_test_util.h"

namespace {

class KbGatewayCallsTest : public FioTask {};

TEST_F(KbGatewayCallsTest, AttachGoesThroughTheGatewayClient) {
  KbGatewayCallsInstall();
  // No knowledge-base gateway serves ".skb" files yet: the session cannot be
  // had, and nothing stays attached.
  WriteFile("terms.skb", "");
  const std::string path = Path("terms.skb");
  int session = 0;
  KbLink* link = reinterpret_cast<KbLink*>(1);
  const KbAttachRequest request{0, path.c_str(), nullptr};
  EXPECT_NE(KbAttach(gsv, &session, &link, &request), 0);
  EXPECT_EQ(link, nullptr);
  KbLink** links = nullptr;
  EXPECT_EQ(KbSessionLinks(gsv, &session, &links), 0);
  KbSetGatewayOps(nullptr);
}

}  // namespace
