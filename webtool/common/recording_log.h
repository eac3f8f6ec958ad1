// A job log for tests: keeps every message number and line it is given.
#ifndef WEBTOOL_COMMON_RECORDING_LOG_H_
#define WEBTOOL_COMMON_RECORDING_LOG_H_

#include <algorithm>
#include <string>
#include <vector>

#include "webtool/common/job_log.h"

namespace webtool::testing {

struct RecordingLog : JobLog {
  std::vector<int> ids;
  std::vector<std::string> lines;
  void Line(int id, const std::string& text) override {
    ids.push_back(id);
    lines.push_back(text);
  }
  bool Has(int id) const { return std::find(ids.begin(), ids.end(), id) != ids.end(); }
};

}  // namespace webtool::testing

#endif  // WEBTOOL_COMMON_RECORDING_LOG_H_
