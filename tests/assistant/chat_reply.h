#pragma once
// The body of a chat-completions answer whose first choice says `content`.
#include <string>
#include <string_view>

#include "base/json/writer.h"

namespace qn::assistant::testing {

inline std::string reply_body(std::string_view content) {
  std::string body = R"({"id":"x","choices":[{"index":0,"message":{"role":"assistant","content":)";
  json::append_string(body, content);
  body += "}}]}";
  return body;
}

}  // namespace qn::assistant::testing
