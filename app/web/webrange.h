// Range requests on the files the web server sends as they are stored: a
// resumed download or an audio element that seeks asks for pieces of a file
// and must get exactly those, each saying where it lies in the whole.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

constexpr size_t kWebMostRanges = 16;  // more pieces than this: the whole file

struct ByteRange {
  size_t first = 0, count = 0;
};

enum RangeOutcome {
  kRangeWhole,          // not a header to follow (another unit, bad syntax, too many): the whole file
  kRangeParts,          // the pieces, within the file
  kRangeUnsatisfiable,  // no piece lies within the file
};

// The pieces of a file of size bytes that a Range header value asks for,
// overlapping or touching ones joined.
RangeOutcome ParseByteRanges(const std::string& header, size_t size, std::vector<ByteRange>& parts);

// "bytes first-last/size".
std::string ContentRangeOf(const ByteRange& part, size_t size);

// A stretch of an answer body: text of its own, then count bytes of the file
// from offset from.
struct BodyPiece {
  std::string text;
  size_t from = 0, count = 0;
};
size_t PiecesLength(const std::vector<BodyPiece>& pieces);

// The body of a multipart/byteranges answer with the given boundary: one
// part per range, each with its type and its Content-Range.
std::vector<BodyPiece> MultipartPieces(const std::vector<ByteRange>& parts, const std::string& type, size_t size,
                                       const std::string& boundary);
