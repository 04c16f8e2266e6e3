// Request heads as the waiting room reads them, checked before the library
// parses them. The library lets through or stalls on heads that clients and
// proxies in front of the server read another way (no Host, two lengths, a
// length beside chunked, a header line without a colon), answers an
// absolute-form target as a path of its own, refuses a Range it cannot read
// instead of ignoring it, and closes nothing after a refusal. So every head
// is judged here first: a refused one gets its status and the connection
// closes; an accepted one is handed on in the form the library reads well.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

constexpr size_t kWebHeadMax = 16384;        // a longer head: 431
constexpr size_t kWebRequestLineMax = 8192;  // a longer request line: 414
constexpr size_t kWebHeaderLineMax = 8192;   // a longer header line: 431
constexpr int kWebHeadersMax = 100;          // more header lines: 431

constexpr size_t kWebBodyMax = 65536;  // a larger chunked body: 413

enum ChunkedState { kChunkedWhole, kChunkedMore, kChunkedBad, kChunkedTooLarge };
// Reads the chunked body that begins at from; with kChunkedWhole, end is
// just after its last trailer line.
ChunkedState ChunkedBodyEnd(const std::string& buf, size_t from, size_t& end);

// Where the head at offset from ends: just after the empty line that closes
// it. Lines may end in CR LF or in a bare LF. npos while it is incomplete.
size_t HeadEnd(const std::string& buf, size_t from = 0);

// Whether the head that ends at end has a header line of the lower-case
// name (in any case).
bool HeadNames(const std::string& buf, size_t end, const char* name);

// Drops the empty lines a client may send before a request line, then tells
// whether what the buffer holds can be answered now: a whole head with the
// whole of its body (a stated length up to kWebBodyMax, or chunked), a
// request line without an HTTP version (which no further line can mend), or
// more than the limits allow.
bool HeadReady(std::string& buf);

// Judges the head at the start of buf. 0: it goes to the library, rewritten
// in place with CR LF line ends, an absolute-form target as its path, and its
// Range lines taken out into ranges (the library would refuse those it
// cannot read). Otherwise the status to refuse it with: 400, 413 (a chunked
// body too large), 414, 431, 501 (a method or a transfer coding we do not
// implement), 505. A chunked body is judged whole with its head.
int PrepareHead(std::string& buf, std::vector<std::string>& ranges);

// The whole answer of a refusal, closing the connection.
std::string RefusalAnswer(int status);
