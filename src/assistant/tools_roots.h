#pragma once
// Where the tools' services are: the roots of the service table (app/services.h), each replaced by
// its QUARTZNOOK_<SERVICE>_URL override where one is set.
#include "app/services.h"
#include "assistant/tools_news.h"
#include "assistant/tools_quick.h"
#include "assistant/tools_translate.h"
#include "assistant/tools_web.h"

namespace qn::assistant {

struct ToolRoots {
  QuickAnswerRoots quick;
  TranslateRoots translate;
  SearchRoots search;
  NewsRoots news;
  bool plain_http = false;  // one of them was pointed at an http:// address
};

ToolRoots tool_roots(const platform::EnvLookup& env);

}  // namespace qn::assistant
