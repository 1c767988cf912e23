// The English text the language benchmarks run on: a built-in passage of news, review,
// e-mail and science prose repeated to the length asked for, or the UTF-8 file named by
// LEMVARA_BENCH_TEXT.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string>

#include "core/files.h"

namespace lemvara::bench {

inline std::string englishText(std::size_t minChars) {
  if (const char* path = std::getenv("LEMVARA_BENCH_TEXT")) return readBytes(path);
  static const char* kPassage =
    "The council met on Tuesday evening to discuss the new budget. Several members "
    "didn't agree with the mayor's plan, and one of them said it cannot work without "
    "more money for the schools. \"We've been waiting for years,\" she told reporters "
    "after the meeting. The mayor, who was elected in 2019, promised to publish the "
    "figures by the end of the month.\n\n"
    "I bought this laptop last week and I'm quite happy with it so far. The screen is "
    "bright, the keyboard feels solid and the battery lasts about nine hours. My only "
    "complaint: the fan gets loud when you run several programs at once. Would I buy it "
    "again? Probably yes, if the price stays under $800.\n\n"
    "Thanks for your email. Please send me the updated schedule when you can, and let "
    "me know if John's team needs anything else from us before Friday. We'll review the "
    "contract on Monday morning at 10 am.\n\n"
    "Scientists have found that some birds can remember the places where they hid food "
    "months earlier. In a study published this spring, researchers followed two hundred "
    "jays through a whole winter and recorded every visit to their hiding places.\n\n";
  std::string text;
  while (text.size() < minChars) text += kPassage;
  return text;
}

}  // namespace lemvara::bench
