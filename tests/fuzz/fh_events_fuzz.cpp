// The Fieldhub event codec: any 'E' reply body is read without reading past
// it, and every event it gave encodes to a record that, as the node gives it
// back, reads to the same event (encode, decode, encode is stable).
#include "fuzz_support.h"

#include <cstdio>

#include "events/events.h"
#include "events/fh_codec.h"
#include "nodes/nodetable.h"

namespace {

// A written record as the node's 'E' reply carries it: without "eLLLnnnD",
// a set of a STATE port as 'C' 'S', a Serial effect with 'S' for 'X'.
std::string ReplyForm(const std::string& record) {
  const std::string r = record.substr(8);  // 'N', length, name, 'C', length, causes, 'E', ...
  size_t e = 4 + std::stoul(r.substr(1, 3));
  e += 4 + std::stoul(r.substr(e + 1, 3));
  const size_t length = std::stoul(r.substr(e + 1, 3));
  const std::string items = r.substr(e + 4, length);
  std::string out;
  for (size_t at = 0; at + 4 <= items.size();) {
    size_t d = std::stoul(items.substr(at, 3));
    const char letter = items[at + 3];
    // The EnDis and Cam Posn lengths are one short, in both directions.
    const size_t taken = d + (letter == 'A' || letter == 'G' ? 1 : 0);
    std::string item = items.substr(at + 3, taken);
    at += 3 + taken;
    if (letter == 'S') {
      item = "CS" + item.substr(1);
      d = item.size();
    } else if (letter == 'X') {
      item[0] = 'S';
    }
    char head[4];
    std::snprintf(head, sizeof head, "%03zu", d);
    out += head + item;
  }
  char head[4];
  std::snprintf(head, sizeof head, "%03zu", out.size());
  return r.substr(0, e + 1) + head + out + r.substr(e + 4 + length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHome();
  static const bool once = [] {
    InstallFieldhubEventCodec();
    InitEvents();
    return true;
  }();
  (void)once;
  if (size < 1) return 0;
  const int first = data[0] % 33;
  const std::string body = FuzzBytes(data + 1, size - 1);
  const int end = DecodeFieldhubEvents(1, body, first);
  FUZZ_CHECK(end >= first && end <= 32);
  for (int n = first; n < end; ++n) {
    const std::string record = EncodeFieldhubEvent(1, n);
    FUZZ_CHECK(record.size() > 8 && record.compare(0, 4, "eLLL") == 0);
    FUZZ_CHECK(DecodeFieldhubEvents(1, ReplyForm(record), n) == n + 1);
    // An event whose every part writes nothing (a time cause without a
    // timer, say) comes back as no event at all.
    const bool empty = record.compare(8, 12, "N000C000E000") == 0;
    FUZZ_CHECK(EncodeFieldhubEvent(1, n) == (empty ? record.substr(0, 8) + "N000C000E000S0" : record));
  }
  ForgetFieldhubEvents(1);
  return 0;
}
