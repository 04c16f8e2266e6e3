// Request heads as clients and proxies send them, well and badly formed,
// over raw loopback sockets to the real server: the status of each answer,
// and whether the connection stays open after it or is closed.
#include "app/web_fixture.h"
#include "app/web/raw_http.h"
#include "app/web/webconn.h"
#include "app/web/webhead.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Sends generated request heads to the server and compares each answer with the status a generator
// worked out beforehand. HeadCases builds one labelled kind of head per call, while CodingCases
// draws transfer codings, a chunked body and a method and derives the status from a small model of
// the rules. Both draw from the test's own seeded generator, and failure messages carry the seed
// and case number. The socket tests also check whether the connection stays open or closes; two
// others call AnswerRequestBytes and PrepareHead directly. Generated files must be written and the
// expected strings read before the requests go out, because the cases point at those strings.
class WebHeadTest : public WebFixture {};

// One request and what must come back. The defaults describe the good case: 200, connection kept,
// body not compared.
struct HeadCase {
  std::string request;
  int status = 200;
  bool closes = false;                 // the server closes after the answer
  // Points at a string owned by the test, which must outlive the case. When it is set, the socket
  // test also demands an answer without Content-Range; null leaves the body unchecked.
  const std::string* whole = nullptr;  // the body expected, when it matters
  std::string what;
};

// Flips about one character in three. Digits, '-' and other characters without case pass
// unchanged, so the result is still the same header name when case is ignored.
std::string MixedCase(std::mt19937& rng, const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (rng() % 3 == 0)
      c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
  return out;
}

// One header line, its name in any case and blanks of any kind around its
// value.
std::string HeaderLine(std::mt19937& rng, const std::string& name, const std::string& value, const std::string& eol) {
  static const char* const before[] = {"", " ", "\t", "  ", " \t"};
  static const char* const after[] = {"", " ", "\t", "  "};
  return MixedCase(rng, name) + ":" + before[rng() % 5] + value + after[rng() % 4] + eol;
}

// Zero to three harmless lines. Names and values are drawn separately, so odd pairs and repeats
// occur, but no name here bears on Host, body length or ranges, and the expected status is
// unaffected.
std::string Extras(std::mt19937& rng, const std::string& eol) {
  static const char* const names[] = {"Accept", "User-Agent", "Accept-Language", "X-Trace", "Cache-Control", "Dnt"};
  static const char* const values[] = {"*/*", "gen/1.0 (x; y)", "en-GB,en;q=0.8", "a=b; c=\"d e\"", "no-cache", "1"};
  std::string out;
  for (int k = static_cast<int>(rng() % 4); k > 0; --k)
    out += HeaderLine(rng, names[rng() % 6], values[rng() % 6], eol);
  return out;
}

class HeadCases {
 public:
  HeadCases(int port, const std::string& index, const std::string& file) : port_(port), index_(index), file_(file) {}

  // Draws the line ending first, because the host line and the request line built next already use
  // it. The case for the kind then goes through bad or good, and adjusts the fields afterwards
  // where neither fits exactly.
  HeadCase Make(std::mt19937& rng, int kind) {
    // One head in four ends its lines with a bare LF, which must be accepted like CRLF.
    eol_ = rng() % 4 == 0 ? "\n" : "\r\n";
    HeadCase c;
    const std::string host = HeaderLine(rng, "Host", rng() % 2 ? "127.0.0.1:" + std::to_string(port_) : "qel", eol_);
    const std::string get = "GET /server/index.html HTTP/1.1" + eol_;
    // A refusal always expects the connection to close, since the server can't tell where the next
    // request would begin after a head it rejected.
    auto bad = [&](const std::string& request, const std::string& what, int status = 400) {
      c.request = request;
      c.status = status;
      c.closes = true;
      c.what = what;
    };
    // Leaves status at 200 and the connection open. Without a file of its own, the case expects
    // the index page, so kinds with another outcome must reset status, closes or whole after this
    // call.
    auto good = [&](const std::string& request, const std::string& what, const std::string* whole = nullptr) {
      c.request = request;
      c.what = what;
      c.whole = whole ? whole : &index_;
    };
    switch (kind) {
      case 0: good(get + Extras(rng, eol_) + host + Extras(rng, eol_) + eol_, "plain"); break;
      case 1:
        // No Host line here: HTTP/1.0 does not require one, and its connections close by default.
        good("GET /server/index.html HTTP/1.0" + eol_ + Extras(rng, eol_) + eol_, "HTTP/1.0");
        c.closes = true;
        break;
      case 2: {
        static const char* const schemes[] = {"http", "HTTP", "Http", "https"};
        static const char* const hosts[] = {"127.0.0.1", "127.0.0.1:80", "qel", "localhost:4321"};
        // The scheme in any case and the host inside the target need not match the Host line; the
        // path alone picks the page.
        good("GET " + std::string(schemes[rng() % 4]) + "://" + hosts[rng() % 4] + "/server/index.html HTTP/1.1" +
                 eol_ + host + Extras(rng, eol_) + eol_,
             "absolute form");
        break;
      }
      case 3: bad(get + Extras(rng, eol_) + eol_, "no Host"); break;
      case 4: bad(get + host + Extras(rng, eol_) + HeaderLine(rng, "Host", "other", eol_) + eol_, "two Hosts"); break;
      case 5: {
        // b is always above a, so the lengths differ: a = 7 with a second draw of 12 gives b = 20.
        // The body has 20 bytes then, enough for either length, so a refusal can't come from a
        // short body.
        const int a = static_cast<int>(rng() % 50), b = a + 1 + static_cast<int>(rng() % 50);
        const std::string x = std::to_string(a), y = std::to_string(b);
        bad(get + host +
                (rng() % 2 ? HeaderLine(rng, "Content-Length", x, eol_) + HeaderLine(rng, "Content-Length", y, eol_)
                           : HeaderLine(rng, "Content-Length", x + ", " + y, eol_)) +
                eol_ + std::string(static_cast<size_t>(std::max(a, b)), 'b'),
            "two lengths");
        break;
      }
      case 6: {
        const int n = 1 + static_cast<int>(rng() % 30);
        // Repeated equal lengths count as one. The request is answered normally, yet the
        // connection closes because it carried a body.
        good(get + host + HeaderLine(rng, "Content-Length", std::to_string(n), eol_) +
                 HeaderLine(rng, "Content-Length", std::to_string(n), eol_) + eol_ +
                 std::string(static_cast<size_t>(n), 'b'),
             "the same length twice, with its body");
        c.closes = true;
        break;
      }
      case 7: {
        // Only plain decimal digits make a length. The entries cover signs, a trailing letter, an
        // empty value, a C prefix, an inner blank and a number too large for 64 bits.
        static const char* const lengths[] = {"-1", "-0", "+5", "5x", "", "0x10", "- 3", "-99999999999999999999"};
        bad(get + host + HeaderLine(rng, "Content-Length", lengths[rng() % 8], eol_) + eol_, "odd length");
        break;
      }
      case 8: {
        // With both headers present the end of the body would depend on which one is believed, so
        // either order is refused, even though the chunked body itself is complete.
        const std::string te = HeaderLine(rng, "Transfer-Encoding", rng() % 2 ? "chunked" : "Chunked", eol_);
        const std::string cl = HeaderLine(rng, "Content-Length", std::to_string(rng() % 20), eol_);
        bad(get + host + (rng() % 2 ? te + cl : cl + te) + eol_ + "0\r\n\r\n", "length beside chunked");
        break;
      }
      case 9: {
        std::string line = HeaderLine(rng, "X-Note", "some value here", eol_);
        // The position runs from 1 to the text's length less 1, without the line ending. The
        // shortest line has 22 characters, giving 1 to 21, so the NUL lands inside the text, in
        // name, blanks or value, and never at either end.
        line.insert(1 + rng() % (line.size() - eol_.size() - 1), 1, '\0');
        bad(get + host + line + eol_, "NUL in a header");
        break;
      }
      case 10: {
        static const char* const lines[] = {"X-Nocolon", "Hello world", "Host", "=value", "X-a = b"};
        bad(get + host + Extras(rng, eol_) + lines[rng() % 5] + eol_ + eol_, "no colon");
        break;
      }
      // A proper Host line follows, so the refusal is not for a missing Host.
      case 11: bad(get + (rng() % 2 ? "Host : qel" : "X-A\t: b") + eol_ + host + eol_, "blank before the colon"); break;
      case 12:
        bad(get + host + "X-A: b" + eol_ + (rng() % 2 ? " " : "\t") + "folded" + eol_ + eol_, "folded line");
        break;
      case 13: {
        // The value alone is already longer than the limit, whatever the name adds.
        const size_t n = kWebHeaderLineMax + 1 + rng() % 72000;
        bad(get + host + "X-Big: " + std::string(n, 'v') + eol_ + eol_, "one large header", 431);
        break;
      }
      case 14: {
        // At least one header above the limit before the Host line is counted. The names are
        // numbered, so none repeats.
        const int n = kWebHeadersMax + 1 + static_cast<int>(rng() % 2500);
        std::string many;
        for (int k = 0; k < n; ++k) many += "a" + std::to_string(k) + ":b" + eol_;
        bad(get + host + many + eol_, "many headers", 431);
        break;
      }
      case 15: {
        std::string near;
        if (rng() % 2) {
          // The longest value is kWebHeaderLineMax - 101 characters. With the 7 of "X-Big: " and
          // two for the line ending, the line still stays 92 below the limit.
          near = "X-Big: " + std::string(100 + rng() % (kWebHeaderLineMax - 200), 'v') + eol_;
        } else {
          // At most kWebHeadersMax - 2 lines, which the Host line brings to one below the limit. A
          // smaller margin than 30 here would let the sum reach it.
          const int n = kWebHeadersMax - 30 + static_cast<int>(rng() % 29);
          for (int k = 0; k < n; ++k) near += "a" + std::to_string(k) + ":b" + eol_;
        }
        good(get + host + near + eol_, "below the limits");
        break;
      }
      case 16:
        // The run of 'a' has at least kWebRequestLineMax characters, so the method, path prefix
        // and version push the line over the limit even at the smallest draw.
        bad("GET /server/" + std::string(kWebRequestLineMax + rng() % 12000, 'a') + " HTTP/1.1" + eol_ + host + eol_,
            "long request line", 414);
        break;
      case 17: {
        static const char* const paths[] = {"/", "/server/index.html", "/screen.jpg"};
        // A request line without a version is complete by itself, so no blank line follows and the
        // server must answer without waiting for one.
        bad("GET " + std::string(paths[rng() % 3]) + eol_, "HTTP/0.9");
        break;
      }
      case 18: {
        static const char* const versions[] = {"http/1.1", "HTTP/1.1x", "HTTP/11", "HTTP/1.", "HTTP 1.1", "HTTP/2.0"};
        const std::string v = versions[rng() % 6];
        // HTTP/2.0 is well formed but not supported, hence 505; the others do not parse as a
        // version at all and get 400.
        bad("GET /server/index.html " + v + eol_ + host + eol_, "version " + v, v == "HTTP/2.0" ? 505 : 400);
        break;
      }
      case 19: {
        static const char* const ranges[] = {
            "bytes=abc", "bytes=500-100", "items=0-5", "bytes=", "bytes=1-2-3", "bytes=-", "bytes=x-5", "bytes=0-5;x"};
        // A Range that can't be read is ignored rather than refused: the answer is 200 with the
        // whole file. "bytes=500-100" belongs here because its end lies before its start.
        good("GET /media/range.bin HTTP/1.1" + eol_ + host + HeaderLine(rng, "Range", ranges[rng() % 8], eol_) + eol_,
             "unreadable Range", &file_);
        break;
      }
      case 20: {
        static const char* const ranges[] = {"bytes=0-9 , 20-29", "bytes= 0-9,20-29", "bytes=0-9,  ,20-29",
                                             "bytes=0-9,\t20-29"};
        // Blanks and empty list elements are allowed between ranges, so each of these still asks
        // for bytes 0-9 and 20-29. The answer is partial, so there is no whole file to compare.
        good("GET /media/range.bin HTTP/1.1" + eol_ + host + HeaderLine(rng, "Range", ranges[rng() % 4], eol_) + eol_,
             "Range list with blanks");
        c.status = 206;
        c.whole = nullptr;
        break;
      }
      case 21: {
        static const char* const methods[] = {"get", "Get", "FOO", "G@T", "GE(T"};
        const int m = static_cast<int>(rng() % 5);
        // Method names are case-sensitive, so the first three are valid but unknown words and get
        // 501. '@' and '(' may not appear in a method name, which makes the last two malformed.
        bad(std::string(methods[m]) + " /server/index.html HTTP/1.1" + eol_ + host + eol_, "odd method",
            m < 3 ? 501 : 400);
        break;
      }
      case 22: bad(get + host + "X-A: b\rc" + eol_ + eol_, "CR inside a line"); break;
      case 23: {
        const char ctl = rng() % 2 ? '\x01' : '\x7F';
        bad(get + host + "X-A: b" + std::string(1, ctl) + "c" + eol_ + eol_, "control character in a value");
        break;
      }
      case 24: {
        static const char* const lines[] = {"GET  /server/index.html HTTP/1.1", "GET /server/index.html  HTTP/1.1",
                                            "GET /server/index.html HTTP/1.1 ", "GET\t/server/index.html HTTP/1.1",
                                            " GET /server/index.html HTTP/1.1"};
        bad(std::string(lines[rng() % 5]) + eol_ + host + eol_, "blanks in the request line");
        break;
      }
      // The good request behind the bad one must go unanswered; the tests look for a second answer
      // after the refusal.
      case 25: bad(get + "Bad line" + eol_ + host + eol_ + get + host + eol_, "a bad request, then a good one"); break;
      case 26:
        // A known method the page does not allow is no framing error, so the connection stays open
        // after the 405.
        good("PUT /server/index.html HTTP/1.1" + eol_ + host + eol_, "another method");
        c.status = 405;
        c.whole = nullptr;
        break;
    }
    // Empty lines before a request line are passed over.
    if (rng() % 3 == 0 && kind != 24) c.request.insert(0, rng() % 2 ? "\r\n" : "\n\r\n");
    return c;
  }
  // Must equal the number of cases in the switch, numbered from 0 without gaps. The tests take the
  // case number modulo this, so a kind added without raising it would not be run.
  static constexpr int kKinds = 27;

 private:
  int port_;
  // Held by reference, and handed out by address in HeadCase::whole: the strings passed to the
  // constructor must outlive both the maker and its cases.
  const std::string& index_;
  const std::string& file_;
  std::string eol_;
};

}  // namespace

TEST_F(WebHeadTest, GeneratedHeadsGetTheirStatusAndCloseAfterARefusal) {
  const unsigned kSeed = 53004;
  // Twenty rounds of the 27 kinds.
  const int kCount = 540;
  std::string file(1000, '\0');
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>('a' + i % 26);
  home.write("media/range.bin", file);
  const std::string index = home.read("server/index.html");
  HeadCases maker(port, index, file);
  std::mt19937 rng(kSeed);
  int failures = 0;
  main.Serve([&] {
    // Stops after ten failed cases, so that one broken rule does not flood the output.
    for (int i = 0; i < kCount && failures < 10; ++i) {
      const HeadCase c = maker.Make(rng, i % HeadCases::kKinds);
      const std::string where = "seed " + std::to_string(kSeed) + " case " + std::to_string(i) + " (" + c.what + ")";
      const int s = RawConnectFrom("127.0.4." + std::to_string(1 + i % 200), port);
      ASSERT_GE(s, 0) << where;
      RawSend(s, c.request);
      // Bytes received beyond the current answer. It is passed on to the next read, so the start
      // of a following answer is not lost.
      std::string carry;
      const RawAnswer a = RawReadAnswer(s, carry);
      // The EXPECT macros return nothing, so ok repeats their conditions to count failed cases.
      bool ok = a.status == c.status;
      EXPECT_EQ(a.status, c.status) << where << "\n" << a.head;
      if (c.whole) {
        EXPECT_TRUE(a.body == *c.whole) << where << ": not the whole file";
        EXPECT_EQ(a.Header("Content-Range"), "") << where;
        ok = ok && a.body == *c.whole;
      }
      if (c.closes) {
        // The end of the connection may arrive with the answer or later, so the second check waits
        // for it only when needed. carry is examined afterwards, when further bytes would have
        // shown up.
        const bool closed = a.closed || RawClosedAfter(s, carry);
        EXPECT_TRUE(closed) << where << ": left open";
        EXPECT_EQ(carry, "") << where << ": more after the answer";
        ok = ok && closed && carry.empty();
      } else {
        // Still open: the next request on it is answered.
        RawSend(s, "GET /server/index.html HTTP/1.1\r\nHost: qel\r\nConnection: close\r\n\r\n");
        const RawAnswer next = RawReadAnswer(s, carry);
        EXPECT_EQ(next.status, 200) << where << ": the connection did not stay open";
        ok = ok && next.status == 200;
      }
      close(s);
      if (!ok) ++failures;
    }
  });
  EXPECT_EQ(failures, 0);
}

// The same heads through the path the fuzz harness takes (no socket).
TEST_F(WebHeadTest, GeneratedHeadsGetTheSameStatusWithoutASocket) {
  const unsigned kSeed = 53005;
  const int kCount = 270;
  // Bodies are not compared here, so the content does not matter, but the file must be long enough
  // for the ranges up to byte 29.
  std::string file(1000, 'f');
  home.write("media/range.bin", file);
  const std::string index = home.read("server/index.html");
  HeadCases maker(port, index, file);
  std::mt19937 rng(kSeed);
  for (int i = 0; i < kCount; ++i) {
    const HeadCase c = maker.Make(rng, i % HeadCases::kKinds);
    const std::string out = AnswerRequestBytes(c.request, "127.0.0.9");
    // "HTTP/1.1 " takes 9 characters and the status 3 more, so 12 is the least that lets the next
    // line read a status at offset 9.
    ASSERT_GE(out.size(), 12u) << "seed " << kSeed << " case " << i << " (" << c.what << ")";
    EXPECT_EQ(std::atoi(out.c_str() + 9), c.status) << "seed " << kSeed << " case " << i << " (" << c.what << ")";
    if (c.closes && c.status >= 400) {
      // The search starts at 1 to pass over the answer's own status line; a later match would mean
      // a second answer after the refusal.
      EXPECT_EQ(out.find("HTTP/1.1", 1), std::string::npos) << "seed " << kSeed << " case " << i << ": answered on";
    }
  }
}

TEST(WebHeadPrepare, WhatTheLibraryIsGiven) {
  // Status 0 means the head is accepted and handed on; out and ranges are compared only then. The
  // rows show the rewriting: leading empty lines dropped, an absolute target cut to its path, line
  // ends made CRLF, 1.2 lowered to 1.1, Range lines moved out into ranges, and the bytes after the
  // head left alone.
  struct Case {
    std::string in;
    int status;
    std::string out;  // the head handed on
    std::vector<std::string> ranges;
  } cases[] = {
      {"\r\n\nGET http://127.0.0.1/server/index.html?a=1 HTTP/1.1\nHost: x\nRange: bytes=1-2\n\nNEXT",
       0,
       "GET /server/index.html?a=1 HTTP/1.1\r\nHost: x\r\n\r\nNEXT",
       {"bytes=1-2"}},
      {"GET http://qel HTTP/1.1\r\nHost:  x \r\n\r\n", 0, "GET / HTTP/1.1\r\nHost: x\r\n\r\n", {}},
      {"GET / HTTP/1.2\r\nHost: x\r\n\r\n", 0, "GET / HTTP/1.1\r\nHost: x\r\n\r\n", {}},
      {"GET / HTTP/1.0\r\nContent-Length: 3, 3\r\n\r\nabc", 0, "GET / HTTP/1.0\r\nContent-Length: 3, 3\r\n\r\nabc", {}},
      {"GET ftp://x/ HTTP/1.1\r\nHost: x\r\n\r\n", 400, "", {}},
      {"GET http:/// HTTP/1.1\r\nHost: x\r\n\r\n", 400, "", {}},
      {"GET / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", 400, "", {}},
      {"GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", 400, "", {}},
      {"GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 501, "", {}},
      {"GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, chunked\r\n\r\n0\r\n\r\n", 400, "", {}},
      {"GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n\r\n", 400, "", {}},
      {"GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3;a=b\r\nabc\r\n0\r\nX: y\r\n\r\n",
       0,
       "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3;a=b\r\nabc\r\n0\r\nX: y\r\n\r\n",
       {}},
      {"BREW / HTTP/1.1\r\nHost: x\r\n\r\n", 501, "", {}},
      {"GET / HTTP/1.1\r\nHost: a b\r\n\r\n", 400, "", {}},
      {"GET / HTTP/1.1", 400, "", {}},
  };
  for (const Case& c : cases) {
    // A copy, because PrepareHead rewrites its buffer in place and the messages still need the
    // original input.
    std::string buf = c.in;
    std::vector<std::string> ranges;
    EXPECT_EQ(PrepareHead(buf, ranges), c.status) << c.in;
    if (c.status == 0) {
      EXPECT_EQ(buf, c.out) << c.in;
      EXPECT_EQ(ranges, c.ranges) << c.in;
    }
  }
  // Without the blank line the head is unfinished. A request line without a version is ready as
  // soon as it ends, and HeadReady has by then removed the empty line before it from the buffer.
  std::string partial = "GET / HTTP/1.1\r\nHost: x\r\n";
  EXPECT_FALSE(HeadReady(partial));
  std::string nine = "\r\nGET /\r\n";
  EXPECT_TRUE(HeadReady(nine));
  EXPECT_EQ(nine, "GET /\r\n");
}

namespace {

// A request whose Transfer-Encoding lines, chunked body and method come
// from the generator, with the status a model of the framing rules gives.
struct CodingCase {
  std::string request, what;
  int status = 200;
};

class CodingCases {
 public:
  CodingCases() = default;

  // The parts are drawn before the verdict: Body reports whether it is intact and Method leaves
  // its own status in the case, and only then are the two combined with the codings.
  CodingCase Make(std::mt19937& rng) {
    CodingCase c;
    std::string head = "Host: qel\r\n";
    std::vector<std::string> codings;  // as the model reads them
    const bool framed = rng() % 5 != 0;
    if (framed) {
      // Codings from one or two header lines go into one list in order, as repeated header lines
      // are read as a single comma-separated value.
      for (int lines = 1 + static_cast<int>(rng() % 2); lines > 0; --lines) {
        std::string value;
        for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k) {
          static const char* const words[] = {"chunked", "Chunked", "CHUNKED", "gzip", "deflate", "x-odd", ""};
          const std::string w = words[rng() % 7];
          // Empty words leave stray commas or nothing, and the model skips them. Drawing "",
          // "gzip", "Chunked" may give "gzip, Chunked", which the model holds as gzip, chunked. If
          // every word is empty, the list is empty and the answer must be 400.
          if (!value.empty() || rng() % 4 == 0) value += rng() % 2 ? ", " : ",";
          value += w;
          if (!w.empty()) codings.push_back(LowerCase(w));
        }
        head += "Transfer-Encoding: " + value + "\r\n";
      }
      c.what = "codings";
      for (const std::string& w : codings) c.what += " " + w;
    }
    std::string body;
    bool bodyGood = true;
    // A request without a body would keep its connection open, so it asks for the close that the
    // test expects after each answer.
    if (framed) bodyGood = Body(rng, body, c.what);
    else head += "Connection: close\r\n";
    const std::string method = Method(rng, c);
    c.request = method + " /server/index.html HTTP/1.1\r\n" + head + "\r\n" + body;
    const int framing = framed ? Framing(codings, bodyGood) : 0;
    // Malformed beats unsupported, and both beat a method that is merely not allowed: POST (405)
    // with "gzip, chunked" (501) gives 501, while BREW (501) with a damaged chunked body (400)
    // gives 400. Otherwise the status Method set remains.
    if (c.status == 400 || framing == 400) c.status = 400;
    else if (c.status == 501 || framing == 501) c.status = 501;
    return c;
  }

 private:
  // The model of the framing rules: chunked once and last, nothing else.
  static int Framing(const std::vector<std::string>& codings, bool bodyGood) {
    // The order of these checks matters. "gzip, chunked, chunked" must give 400 for the repeat
    // before the unknown coding could give 501, and a coding refused with 501 is so even when the
    // body is damaged, since the body is looked at last.
    if (codings.empty() || codings.back() != "chunked") return 400;
    if (std::count(codings.begin(), codings.end(), "chunked") > 1) return 400;
    if (codings.size() > 1) return 501;
    return bodyGood ? 0 : 400;
  }

  // A chunked body, well formed or damaged so that the damage shows
  // before its end; false when damaged.
  static bool Body(std::mt19937& rng, std::string& body, std::string& what) {
    const int damage = rng() % 3 == 0 ? 1 + static_cast<int>(rng() % 5) : 0;
    const int chunks = static_cast<int>(rng() % 4);
    for (int k = 0; k < chunks; ++k) {
      const size_t n = 1 + rng() % 300;
      char size[16];
      // Sizes are hexadecimal with digits in either case: 300 becomes "12c" or "12C".
      std::snprintf(size, sizeof size, rng() % 2 ? "%zx" : "%zX", n);
      body += size;
      if (rng() % 4 == 0) body += ";ext=1";
      body += "\r\n" + std::string(n, 'd') + "\r\n";
    }
    // The damage follows the intact chunks, so the server must read past good data to find it. In
    // the third kind the size 3 covers "abc", and "def" stands where the line end belongs.
    switch (damage) {
      case 1: body += "zz\r\n"; break;           // no hexadecimal size
      case 2: body += "-5\r\nabcde\r\n"; break;  // a sign
      case 3: body += "3\r\nabcdef\r\n"; break;  // more data than its size
      case 4: body += "2\nab\r\n"; break;        // a bare LF after the size
      case 5: body += "0x4\r\nabcd\r\n"; break;  // a C prefix
    }
    // The closing chunk is written after damage too, so the body is refused for the damage and not
    // for being cut short.
    body += "0\r\n";
    if (rng() % 3 == 0) body += "X-Sum: 1\r\n";
    body += "\r\n";
    if (damage) what += " damaged body " + std::to_string(damage);
    return damage == 0;
  }

  static std::string Method(std::mt19937& rng, CodingCase& c) {
    static const char* const methods[] = {"GET",  "TRACE", "POST",   "PUT", "DELETE", "OPTIONS",
                                          "BREW", "get",   "SEARCH", "G@T", "GE(T"};
    // The bounds below follow the order of the table: 0 is served, 1 to 5 are known but not
    // allowed, 6 to 8 unknown, 9 and 10 malformed. A method added or moved must keep these groups
    // and the count of 11.
    const int m = static_cast<int>(rng() % 11);
    c.what += std::string(" method ") + methods[m];
    if (m >= 9) c.status = 400;
    else if (m >= 6) c.status = 501;
    else if (m >= 1) c.status = 405;
    return methods[m];
  }
};

}  // namespace

// Each case uses a fresh connection that must close after its answer, because the request carries
// a body, is refused, or asks for the close itself.
TEST_F(WebHeadTest, GeneratedTransferCodingsAndMethodsGetTheirStatus) {
  const unsigned kSeed = 61006;
  const int kCount = 400;
  CodingCases maker;
  std::mt19937 rng(kSeed);
  int failures = 0;
  main.Serve([&] {
    for (int i = 0; i < kCount && failures < 10; ++i) {
      const CodingCase c = maker.Make(rng);
      const std::string where = "seed " + std::to_string(kSeed) + " case " + std::to_string(i) + " (" + c.what + ")";
      const int s = RawConnectFrom("127.0.5." + std::to_string(1 + i % 200), port);
      ASSERT_GE(s, 0) << where;
      RawSend(s, c.request);
      std::string carry;
      const RawAnswer a = RawReadAnswer(s, carry);
      EXPECT_EQ(a.status, c.status) << where << "\n" << c.request << "\n" << a.head;
      // A body on a request, or a refusal: the connection closes after the answer.
      const bool closed = a.closed || RawClosedAfter(s, carry);
      EXPECT_TRUE(closed) << where << ": left open";
      close(s);
      if (a.status != c.status || !closed) ++failures;
    }
  });
  EXPECT_EQ(failures, 0);
}
